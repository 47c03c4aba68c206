# Debian's hardening flags for every target: -DVS_HARDENING=ON builds with
# what `dpkg-buildflags` gives under DEB_BUILD_MAINT_OPTIONS=hardening=+all
# (stack protector strong, _FORTIFY_SOURCE=2, format checks, full RELRO and
# immediate binding; PIE is the compiler's default), the way a Debian package
# build does, plus stack-clash protection, which Debian 12's dpkg-buildflags
# does not yet hand out. The packages and CI are built this way; development
# builds need not be. Optimisation and debug information stay the build
# type's, so this needs an optimised build type (_FORTIFY_SOURCE works only
# with optimisation).
option(VS_HARDENING "Build with Debian's hardening flags (dpkg-buildflags, hardening=+all)" OFF)
if(NOT VS_HARDENING)
  return()
endif()
if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR CMAKE_BUILD_TYPE STREQUAL "")
  message(FATAL_ERROR "VS_HARDENING needs an optimised build type (RelWithDebInfo or Release)")
endif()
find_program(VS_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

# One kind of flags as a list, without what the build type decides.
function(vs_debian_flags kind out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${VS_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(g|O[0-9s]?)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

vs_debian_flags(CPPFLAGS vs_cppflags)
vs_debian_flags(CXXFLAGS vs_cxxflags)
vs_debian_flags(LDFLAGS vs_ldflags)
foreach(required -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
  if(NOT "${required}" IN_LIST vs_cppflags AND NOT "${required}" IN_LIST vs_cxxflags)
    message(FATAL_ERROR "dpkg-buildflags gives no ${required}; is hardening=+all known to it?")
  endif()
endforeach()
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fstack-clash-protection VS_HAS_STACK_CLASH_PROTECTION)
if(VS_HAS_STACK_CLASH_PROTECTION AND NOT "-fstack-clash-protection" IN_LIST vs_cxxflags)
  list(APPEND vs_cxxflags -fstack-clash-protection)
endif()
add_compile_options(${vs_cppflags} ${vs_cxxflags})
add_link_options(${vs_ldflags})
message(STATUS "Hardening flags: ${vs_cppflags} ${vs_cxxflags} ${vs_ldflags}")
