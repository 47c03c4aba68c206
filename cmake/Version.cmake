# What `--version` of every program prints beside the project's version: the
# git description of the sources (`git describe --always --dirty`, or, in a
# tree exported without .git, the one scripts/build-deb.sh wrote into
# packaging/build-description) and the build date, taken from
# SOURCE_DATE_EPOCH (which dpkg-buildpackage sets from debian/changelog) or
# else from the time of the last commit, so that two builds of one tree print
# the same. Both are read when configuring: a build directory configured
# before a commit describes the commit it was configured at.
# The header goes to BUILD/generated/platform/BuildInfo.h (`#include
# "platform/BuildInfo.h"`); only the programs' version code includes it.
set(vs_description "")
find_program(VS_GIT git)
if(VS_GIT AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  execute_process(COMMAND ${VS_GIT} describe --always --dirty
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE vs_description OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE vs_git_failed)
  if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT vs_git_failed)
    execute_process(COMMAND ${VS_GIT} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE vs_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(vs_commit_time MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} ${vs_commit_time})
    endif()
  endif()
  if(vs_git_failed)
    set(vs_description "")
  endif()
endif()
if(vs_description STREQUAL "" AND EXISTS ${PROJECT_SOURCE_DIR}/packaging/build-description)
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/build-description vs_description LIMIT_COUNT 1)
endif()
if(vs_description STREQUAL "")
  set(vs_description "nieznany")
endif()
# string(TIMESTAMP) takes SOURCE_DATE_EPOCH when it is set.
string(TIMESTAMP vs_build_date "%Y-%m-%d" UTC)
# The windows show the version as "v" and four numbers (a missing part is 0).
set(vs_parts "")
foreach(part MAJOR MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    list(APPEND vs_parts 0)
  else()
    list(APPEND vs_parts ${PROJECT_VERSION_${part}})
  endif()
endforeach()
list(JOIN vs_parts "." VS_VERSION_TEXT)
set(VS_GIT_DESCRIPTION "${vs_description}" CACHE INTERNAL "git description of the sources")
set(VS_BUILD_DATE "${vs_build_date}" CACHE INTERNAL "Build date (SOURCE_DATE_EPOCH)")
configure_file(${PROJECT_SOURCE_DIR}/src/platform/BuildInfo.h.in
               ${PROJECT_BINARY_DIR}/generated/platform/BuildInfo.h @ONLY)
message(STATUS "Version ${PROJECT_VERSION}, git ${VS_GIT_DESCRIPTION}, built ${VS_BUILD_DATE}")
