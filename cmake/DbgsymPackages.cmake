# Run by cpack after it made the packages (CPACK_POST_BUILD_SCRIPTS). Mends
# the -dbgsym .ddeb files of CMake 3.25's DEB generator the way Debian's own
# dbgsym packages are made: their md5sums file lists the files by the build
# machine's staging path instead of their place in the package, which
# `dpkg --verify` and debsums would report as missing files; the .debug files
# are not programs (mode 0644); and their documentation is that of the package
# whose symbols they hold (usr/share/doc/NAME-dbgsym -> NAME, on which they
# depend).
foreach(ddeb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT ddeb MATCHES "\\.ddeb$")
    continue()
  endif()
  get_filename_component(dir "${ddeb}" DIRECTORY)
  set(tree "${dir}/dbgsym-tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${ddeb}" "${tree}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb -R ${ddeb} failed")
  endif()
  execute_process(COMMAND dpkg-deb -f "${ddeb}" Package Depends
                  OUTPUT_VARIABLE fields OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX MATCH "Package: ([^\n]*)" _ "${fields}")
  set(package "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "-dbgsym$" "" of "${package}")
  file(GLOB_RECURSE debug_files RELATIVE "${tree}" "${tree}/usr/lib/debug/*")
  set(md5sums "")
  foreach(f IN LISTS debug_files)
    file(CHMOD "${tree}/${f}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(MD5 "${tree}/${f}" sum)
    string(APPEND md5sums "${sum}  ${f}\n")
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${md5sums}")
  file(MAKE_DIRECTORY "${tree}/usr/share/doc")
  file(CREATE_LINK "${of}" "${tree}/usr/share/doc/${package}" SYMBOLIC)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${ddeb}"
                  OUTPUT_QUIET RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb --build ${ddeb} failed")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
