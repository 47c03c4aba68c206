# Desktop integration, documentation and the Debian packages.
#
# `cmake --install BUILD` puts the programs into bin/ (the simulator into
# libexec/vintra-soft/, where only the demo launcher looks for it), the desktop
# entry, icons and AppStream metainfo into share/, the manual pages into
# share/man/man1 (Polish ones into share/man/pl/man1), the systemd user units
# into lib/systemd/user, the guides, copyright and changelog into
# share/doc/vintra-soft (and the download's own share/doc/vintra-download) and
# the central server's setup script into share/vintra-soft. Every file belongs
# to one of two install components, one package each: `vintra-download` (the
# unattended download, its manual pages and user units, without any Qt GUI
# library, for a headless PC or a server) and `vintra-soft` (the desktop
# program, the demo with its simulator, the guides), which depends on it.
# `cpack -G DEB` (in the build directory) makes both .debs, whose library
# dependencies dpkg-shlibdeps works out from the binaries, and a -dbgsym
# .ddeb with the debug symbols of each.
include(GNUInstallDirs)

set(VS_PACKAGE_NAME "vintra-soft")
set(VS_DOWNLOAD_PACKAGE "vintra-download")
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
# The Debian revision of this version's packaging (debian/changelog names
# VERSION-REVISION first), so that apt orders builds of one version.
set(VS_DEBIAN_REVISION 1)
set(VS_DEBIAN_VERSION "${PROJECT_VERSION}-${VS_DEBIAN_REVISION}")
set(VS_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/${VS_PACKAGE_NAME}")
set(VS_DOWNLOAD_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/${VS_DOWNLOAD_PACKAGE}")
# Not CMAKE_INSTALL_LIBDIR: systemd looks in lib/systemd/user on every
# architecture.
set(VS_USER_UNITDIR "lib/systemd/user" CACHE STRING
    "Where the systemd user units go, relative to the install prefix")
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

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/debian/changelog)
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog vs_debian_top LIMIT_COUNT 1)
if(NOT vs_debian_top MATCHES "^vintra-soft \\(${VS_DEBIAN_VERSION}\\) ")
  message(FATAL_ERROR "debian/changelog does not start with ${VS_DEBIAN_VERSION}: ${vs_debian_top}")
endif()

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
    if(page STREQUAL "vintra-download")
      install(FILES ${gen}/${page}.1.gz DESTINATION ${dest} COMPONENT ${VS_DOWNLOAD_PACKAGE})
    else()
      install(FILES ${gen}/${page}.1.gz DESTINATION ${dest})
    endif()
  endforeach()
  # The launchers are described on the program's page.
  foreach(alias vintra-soft-launcher vintra-soft-demo)
    file(CREATE_LINK vintra-soft.1.gz ${gen}/${alias}.1.gz SYMBOLIC)
    install(FILES ${gen}/${alias}.1.gz DESTINATION ${dest})
  endforeach()
endforeach()

vs_gzip(${vs_pkg}/changelog ${vs_gen}/changelog.gz)
# The packaging's own changelog, as every package with a Debian revision has.
vs_gzip(${PROJECT_SOURCE_DIR}/debian/changelog ${vs_gen}/changelog.Debian.gz)
install(FILES ${vs_pkg}/copyright ${vs_gen}/changelog.gz ${vs_gen}/changelog.Debian.gz
              ${PROJECT_SOURCE_DIR}/docs/instrukcja.md
              ${PROJECT_SOURCE_DIR}/docs/central.md
        DESTINATION ${VS_DOCDIR})
# The guides also as HTML pages beside the Markdown (and the images), made by
# Python-Markdown of Debian's python3-markdown; without it they are left out.
find_program(VS_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(VS_SYSTEM_PYTHON3)
  execute_process(COMMAND ${VS_SYSTEM_PYTHON3} -c "import markdown"
                  RESULT_VARIABLE vs_no_markdown OUTPUT_QUIET ERROR_QUIET)
endif()
if(VS_SYSTEM_PYTHON3 AND NOT vs_no_markdown)
  set(vs_guides_html "")
  foreach(guide instrukcja central)
    set(html ${vs_gen}/${guide}.html)
    add_custom_command(OUTPUT ${html}
      COMMAND ${VS_SYSTEM_PYTHON3} ${vs_pkg}/md2html.py ${PROJECT_SOURCE_DIR}/docs/${guide}.md
              ${html} "Vintra Soft: ${guide}"
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/${guide}.md ${vs_pkg}/md2html.py VERBATIM)
    list(APPEND vs_guides_html ${html})
  endforeach()
  add_custom_target(guides_html ALL DEPENDS ${vs_guides_html})
  install(FILES ${vs_guides_html} DESTINATION ${VS_DOCDIR})
  # Registered with doc-base, so that documentation browsers list them.
  install(FILES ${vs_pkg}/vintra-soft.doc-base DESTINATION ${CMAKE_INSTALL_DATADIR}/doc-base
          RENAME vintra-soft)
else()
  message(STATUS "The guides are installed without HTML: no python3-markdown in /usr/bin/python3")
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/images DESTINATION ${VS_DOCDIR}
        FILES_MATCHING PATTERN "*.png")
# The script the central server's administrator runs once (docs/central.md).
if(EXISTS ${vs_pkg}/central-setup.sql)
  install(FILES ${vs_pkg}/central-setup.sql DESTINATION ${CMAKE_INSTALL_DATADIR}/${VS_PACKAGE_NAME})
endif()

# The unattended download's package: its copyright and changelog, and the user
# units, installed disabled (the guide and the manual page tell how to enable
# the timer and set the directory and time in drop-ins).
install(FILES ${vs_pkg}/copyright ${vs_gen}/changelog.gz ${vs_gen}/changelog.Debian.gz
        DESTINATION ${VS_DOWNLOAD_DOCDIR}
        COMPONENT ${VS_DOWNLOAD_PACKAGE})
# The service names the program by its full path, which is known only when
# installing (cpack installs into /usr whatever the configured prefix), so it
# is written straight into its place then: two installs at once (the package
# test beside the install test) must not share a generated file.
install(CODE "
  set(VS_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(vs_unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VS_USER_UNITDIR}/vintra-download.service\")
  message(STATUS \"Installing: \${vs_unit}\")
  configure_file(\"${vs_pkg}/systemd/vintra-download.service.in\" \"\${vs_unit}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${vs_unit}\")"
  COMPONENT ${VS_DOWNLOAD_PACKAGE})
install(FILES ${vs_pkg}/systemd/vintra-download.timer
        DESTINATION ${VS_USER_UNITDIR} COMPONENT ${VS_DOWNLOAD_PACKAGE})
# The template of one line per directory (many lines served from one PC).
install(CODE "
  set(VS_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(vs_unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VS_USER_UNITDIR}/vintra-download@.service\")
  message(STATUS \"Installing: \${vs_unit}\")
  configure_file(\"${vs_pkg}/systemd/vintra-download@.service.in\" \"\${vs_unit}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${vs_unit}\")"
  COMPONENT ${VS_DOWNLOAD_PACKAGE})
install(FILES ${vs_pkg}/systemd/vintra-download@.timer
        DESTINATION ${VS_USER_UNITDIR} COMPONENT ${VS_DOWNLOAD_PACKAGE})

# For the whole machine: the system service template and its timer (as the
# service account vintra-soft, which sysusers.d makes), the machine's default
# settings in /etc/vintra-soft (comments only: conffiles that change nothing
# until the administrator fills them in) and the udev rule for the serial
# adapters. Installed into /usr (the packages, cpack or debian/) they go where
# Debian 12 keeps them, /lib/systemd/system, /etc and /lib/udev/rules.d;
# under another prefix below it. The place is known only when installing.
function(vs_install_system_file source debian_dir prefix_dir name)
  cmake_parse_arguments(ARG "CONFIGURE" "" "" ${ARGN})
  # file(INSTALL) puts DESTDIR in front and lists the file in the manifest.
  set(copy "file(INSTALL \"${source}\" DESTINATION \"\${vs_dir}\")")
  if(ARG_CONFIGURE)
    set(copy "set(VS_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      set(vs_file \"\$ENV{DESTDIR}\${vs_dir}/${name}\")
      message(STATUS \"Installing: \${vs_file}\")
      configure_file(\"${source}\" \"\${vs_file}\" @ONLY)
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${vs_file}\")")
  endif()
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(vs_dir \"${debian_dir}\")
    else()
      set(vs_dir \"\${CMAKE_INSTALL_PREFIX}/${prefix_dir}\")
    endif()
    ${copy}"
    COMPONENT ${VS_DOWNLOAD_PACKAGE})
endfunction()
vs_install_system_file(${vs_pkg}/systemd/vintra-download-system@.service.in /lib/systemd/system
                       lib/systemd/system vintra-download-system@.service CONFIGURE)
vs_install_system_file(${vs_pkg}/systemd/vintra-download-system@.timer /lib/systemd/system
                       lib/systemd/system vintra-download-system@.timer)
foreach(conf ports.conf central.conf)
  vs_install_system_file(${vs_pkg}/etc/${conf} /etc/vintra-soft
                         ${CMAKE_INSTALL_SYSCONFDIR}/vintra-soft ${conf})
endforeach()
vs_install_system_file(${vs_pkg}/udev/60-vintra-soft-serial.rules /lib/udev/rules.d
                       lib/udev/rules.d 60-vintra-soft-serial.rules)
install(FILES ${vs_pkg}/systemd/vintra-download.sysusers DESTINATION lib/sysusers.d
        RENAME vintra-download.conf COMPONENT ${VS_DOWNLOAD_PACKAGE})

set(CPACK_PACKAGE_NAME "${VS_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "Vintra Soft")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VS_DEBIAN_REVISION})
set(CPACK_PACKAGE_CONTACT "${VS_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VS_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VS_HOMEPAGE}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "${VS_PACKAGE_NAME}")

# One package per component; both come from one source.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${VS_PACKAGE_NAME} ${VS_DOWNLOAD_PACKAGE})
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_PACKAGE_SOURCE "${VS_PACKAGE_NAME}")
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Library dependencies come from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The debug symbols go into a -dbgsym package of each: CPack copies them out of
# the unstripped programs by build id and strips the programs itself (with
# CPACK_STRIP_FILES it would find nothing left to copy).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_STRIP_FILES OFF)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DbgsymPackages.cmake)
# The guide's backup uses sqlite3.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sqlite3")

# CPack names a component's variables after its name in capitals.
string(TOUPPER ${VS_PACKAGE_NAME} vs_soft)
string(TOUPPER ${VS_DOWNLOAD_PACKAGE} vs_download)
set(CPACK_DEBIAN_${vs_soft}_PACKAGE_NAME "${VS_PACKAGE_NAME}")
set(CPACK_DEBIAN_${vs_download}_PACKAGE_NAME "${VS_DOWNLOAD_PACKAGE}")
# One string each, its first line the synopsis (CPack would put
# CPACK_PACKAGE_DESCRIPTION_SUMMARY before every component's, so that stays
# unset); a list here would reach the control file joined with ';'.
string(CONCAT CPACK_DEBIAN_${vs_soft}_DESCRIPTION
       "installs KLT47 data recorders, downloads their history, shows reports\n"
       "A desktop program for plant technicians: it installs KLT47 data recorders\n"
       "on an RS-485 line (Modbus RTU), downloads the history they store into\n"
       "monthly archives and shows it as tables and charts that can be printed or\n"
       "written to a text file. Includes vintra-soft-demo, which shows the program\n"
       "on simulated recorders without any hardware, and the technician's guide.")
string(CONCAT CPACK_DEBIAN_${vs_download}_DESCRIPTION
       "unattended download of the history of KLT47 data recorders\n"
       "vintra-download does what 'Pobierz dane' does in Vintra Soft, without\n"
       "windows: it reads the history of every installed KLT47 recorder on the\n"
       "RS-485 line into the installation's monthly archives, for cron or the\n"
       "systemd user timer it comes with (installed disabled). It needs no\n"
       "graphical libraries, so a headless PC or a server can run it.")
# The desktop program's installation is what the download reads, and the
# guide and the demo refer to it: one version of both.
set(CPACK_DEBIAN_${vs_soft}_PACKAGE_DEPENDS "${VS_DOWNLOAD_PACKAGE} (= ${VS_DEBIAN_VERSION})")
set(CPACK_DEBIAN_${vs_soft}_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-dejavu-core")

# The files in /etc are the administrator's to change: conffiles.
file(WRITE ${vs_gen}/download-control/conffiles
     "/etc/vintra-soft/ports.conf\n/etc/vintra-soft/central.conf\n")
set(CPACK_DEBIAN_${vs_download}_PACKAGE_CONTROL_EXTRA ${vs_gen}/download-control/conffiles)

include(CPack)
