# Cross-compiling for 64-bit Windows with Debian's mingw-w64. The -posix
# compilers use winpthreads, which gives the standard library its std::mutex
# and std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORBIT_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORBIT_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORBIT_MINGW_TRIPLET}-g++-posix)
set(CMAKE_ASM_COMPILER ${ORBIT_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_RC_COMPILER ${ORBIT_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${ORBIT_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${ORBIT_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${ORBIT_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained executable: the C and C++ runtimes and winpthreads are
# linked in, so nothing has to be installed beside it. No link time in the PE
# header, so one source gives one executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")

# The library built for this target by scripts/windows-deps.sh (PortAudio):
# searched like a second system root.
if(ORBIT_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ORBIT_WINDOWS_DEPS})
endif()
