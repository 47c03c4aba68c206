# Desktop integration and the Debian package.
#
# `cmake --install BUILD` puts the programs into bin/, the desktop entry into
# share/applications and the icon into share/icons/hicolor/scalable/apps.
# `cpack -G DEB` (in the build directory) makes a .deb whose dependencies
# dpkg-shlibdeps works out from the binaries (Qt 6, QCustomPlot, libmodbus,
# SQLite), so that apt installs them with the package.
include(GNUInstallDirs)

install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/vintra-soft-launcher
        DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vintra-soft.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vintra-soft.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_PACKAGE_NAME "vintra-soft")
set(CPACK_PACKAGE_VENDOR "Vintra Soft")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Installs KLT47 data recorders, downloads their history and shows reports")
# One string: a list here would reach the control file joined with ';'.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "A desktop program for plant technicians: it installs KLT47 data recorders on an\n"
       "RS-485 line (Modbus RTU), downloads the history they store into monthly\n"
       "archives and shows it as tables and charts. Includes vintra-download for\n"
       "unattended downloads and the klt47-sim recorder simulator.")
set(CPACK_PACKAGE_CONTACT "Vintra Soft <vintra-soft@localhost>")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "vintra-soft")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Library dependencies come from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The launcher is a shell script; the demo needs nothing more.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-dejavu-core")

include(CPack)
