# Desktop integration, documentation and the Debian package.
#
# `cmake --install BUILD` puts the programs into bin/ (the simulator into
# libexec/vintra-soft/, where only the demo launcher looks for it), the desktop
# entry, icons and AppStream metainfo into share/, the manual pages into
# share/man/man1 (Polish ones into share/man/pl/man1) and the guide, copyright and changelog into
# share/doc/vintra-soft. `cpack -G DEB` (in the build directory) makes a .deb
# whose library dependencies dpkg-shlibdeps works out from the binaries.
include(GNUInstallDirs)

set(VS_PACKAGE_NAME "vintra-soft")
# Who answers for the package. Debian's own DEBFULLNAME/DEBEMAIL, when both are
# set at the first configure, name the person building it.
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(vs_default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(vs_default_maintainer "Vintra Soft <pakiety@vintrasoft.pl>")
endif()
set(VS_PACKAGE_MAINTAINER "${vs_default_maintainer}" CACHE STRING
    "Maintainer of the Debian package, as \"Name <address>\"")
set(VS_HOMEPAGE "https://vintrasoft.pl" CACHE STRING
    "Project homepage; the AppStream screenshot is published below it")
set(VS_APPSTREAM_ID "pl.vintrasoft.vintrasoft")
set(VS_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/${VS_PACKAGE_NAME}")
set(VS_HELPERDIR "${CMAKE_INSTALL_LIBEXECDIR}/${VS_PACKAGE_NAME}")
set(VS_SCREENSHOT_NAME "raport-tabela.png")
set(VS_SCREENSHOT_FILE "/usr/${VS_DOCDIR}/images/${VS_SCREENSHOT_NAME}")
set(vs_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(vs_gen ${PROJECT_BINARY_DIR}/packaging)

# The changelog and the metainfo name the release; both must name this one.
foreach(vs_release_file changelog vintra-soft.metainfo.xml.in)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vs_pkg}/${vs_release_file})
  file(READ ${vs_pkg}/${vs_release_file} vs_text)
  if(NOT vs_text MATCHES "\\(${PROJECT_VERSION}\\)|version=\"${PROJECT_VERSION}\"")
    message(FATAL_ERROR "packaging/${vs_release_file} has no entry for ${PROJECT_VERSION}")
  endif()
endforeach()

# Manual pages and the changelog go compressed the way Debian wants them
# (gzip -9n: best compression, no name or time stamp in the header).
function(vs_gzip source target)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  get_filename_component(dir ${target} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND gzip -9n -c ${source} OUTPUT_FILE ${target} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${source} failed")
  endif()
endfunction()

install(PROGRAMS ${vs_pkg}/vintra-soft-launcher ${vs_pkg}/vintra-soft-demo
        DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${vs_pkg}/vintra-soft.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${vs_pkg}/vintra-soft.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${vs_pkg}/icons/${size}x${size}/vintra-soft.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
configure_file(${vs_pkg}/vintra-soft.metainfo.xml.in
               ${vs_gen}/${VS_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${vs_gen}/${VS_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# English pages, and Polish ones that man shows in a Polish locale.
foreach(lang "" pl)
  set(src ${vs_pkg}/man/${lang})
  set(gen ${vs_gen}/man/${lang})
  set(dest ${CMAKE_INSTALL_MANDIR}/${lang}/man1)
  foreach(page vintra-soft vintra-download klt47-sim)
    vs_gzip(${src}/${page}.1 ${gen}/${page}.1.gz)
    install(FILES ${gen}/${page}.1.gz DESTINATION ${dest})
  endforeach()
  # The launchers are described on the program's page.
  foreach(alias vintra-soft-launcher vintra-soft-demo)
    file(CREATE_LINK vintra-soft.1.gz ${gen}/${alias}.1.gz SYMBOLIC)
    install(FILES ${gen}/${alias}.1.gz DESTINATION ${dest})
  endforeach()
endforeach()

vs_gzip(${vs_pkg}/changelog ${vs_gen}/changelog.gz)
install(FILES ${vs_pkg}/copyright ${vs_gen}/changelog.gz ${PROJECT_SOURCE_DIR}/docs/instrukcja.md
        DESTINATION ${VS_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/images DESTINATION ${VS_DOCDIR}
        FILES_MATCHING PATTERN "*.png")

set(CPACK_PACKAGE_NAME "${VS_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "Vintra Soft")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "installs KLT47 data recorders, downloads their history, shows reports")
# One string: a list here would reach the control file joined with ';'.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "A desktop program for plant technicians: it installs KLT47 data recorders\n"
       "on an RS-485 line (Modbus RTU), downloads the history they store into\n"
       "monthly archives and shows it as tables and charts that can be printed or\n"
       "written to a text file. Includes vintra-download for unattended downloads\n"
       "from cron or a systemd timer, and vintra-soft-demo, which shows the program\n"
       "on simulated recorders without any hardware.")
set(CPACK_PACKAGE_CONTACT "${VS_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VS_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VS_HOMEPAGE}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "${VS_PACKAGE_NAME}")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Library dependencies come from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The launchers are shell scripts; the demo needs nothing more.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-dejavu-core")

include(CPack)
