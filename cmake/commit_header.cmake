# Writes OUTPUT with ORBIT565_COMMIT: the first 10 hex digits of the commit
# SOURCE_DIR comes from, with "-dirty" when tracked files differ from it, or
# "" when that is not known. A git checkout of its own asks git; any other
# tree (a source tarball from git archive, even unpacked inside some other
# repository) reads cmake/source_commit.txt, which git archive fills in with
# the commit and its time. The file is rewritten only when its text changes,
# so a build without a new commit recompiles nothing. A fixed length, not
# git's shortest unique prefix, which depends on what else the clone holds.
set(commit "")
set(checkout OFF)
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
      set(checkout ON)
      string(SUBSTRING "${head}" 0 10 commit)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
        OUTPUT_VARIABLE changes RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT status EQUAL 0 OR NOT changes STREQUAL "")
        string(APPEND commit "-dirty")
      endif()
    endif()
  endif()
endif()
if(NOT checkout AND EXISTS ${SOURCE_DIR}/cmake/source_commit.txt)
  file(READ ${SOURCE_DIR}/cmake/source_commit.txt recorded)
  if(recorded MATCHES "^([0-9a-f]+) [0-9]+")
    string(SUBSTRING "${CMAKE_MATCH_1}" 0 10 commit)
  endif()
endif()
set(text "// orbit565_commit.h — generated at build time by cmake/commit_header.cmake.\n#pragma once\n\n#define ORBIT565_COMMIT \"${commit}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE ${OUTPUT} "${text}")
endif()
