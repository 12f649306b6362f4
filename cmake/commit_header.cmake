# Writes OUTPUT with ORBIT565_COMMIT: the first 10 hex digits of the commit
# SOURCE_DIR is checked out at, or "" when it is not a git checkout of its own
# (a source tarball, or a tree inside some other repository). The file is
# rewritten only when its text changes, so a build without a new commit
# recompiles nothing. A fixed length, not git's shortest unique prefix, which
# depends on what else the clone holds.
set(commit "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --show-toplevel HEAD
    OUTPUT_VARIABLE lines RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0)
    string(REPLACE "\n" ";" lines "${lines}")
    list(GET lines 0 top)
    list(GET lines 1 head)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
    if(top STREQUAL source)
      string(SUBSTRING "${head}" 0 10 commit)
    endif()
  endif()
endif()
set(text "// orbit565_commit.h — generated at build time by cmake/commit_header.cmake.\n#pragma once\n\n#define ORBIT565_COMMIT \"${commit}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE ${OUTPUT} "${text}")
endif()
