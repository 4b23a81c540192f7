# The Debian package "kova-terminal" (scripts/package.sh builds it with CPack).
#
# /usr/lib/kova/app    the three programs, ReStart.sh, the skin's images, Ver.ini
# /usr/lib/kova/skins  ui.ini in Chinese (zh) and English (en)
# /usr/bin/kova-terminal  the launcher: runs the programs from a writable copy
#                      per user (/var/lib/kova/USER, made by kova-folder)
# /etc/kova            Server.ini and Config.ini that new program folders start with
# /usr/lib/kova/update-keys  the public keys an update package must be signed
#                      with (KOVA_UPDATE_KEYS; none: updates are not checked)
if(NOT KOVA_BUILD_GUI)
  return()  # the package needs every program
endif()

set(pkg ${CMAKE_SOURCE_DIR}/packaging)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/skin/res DESTINATION ${KOVA_INSTALL_APPDIR})
install(FILES ${CMAKE_SOURCE_DIR}/skin/ui.ini DESTINATION ${KOVA_INSTALL_LIBDIR}/skins/zh)
install(FILES ${CMAKE_SOURCE_DIR}/skin/en/ui.ini DESTINATION ${KOVA_INSTALL_LIBDIR}/skins/en)
# "Ver.ini" is a bare number, as the updater writes it.
file(WRITE ${CMAKE_BINARY_DIR}/packaging/Ver.ini "${KOVA_VERSION_NUMBER}")
install(FILES ${CMAKE_BINARY_DIR}/packaging/Ver.ini DESTINATION ${KOVA_INSTALL_APPDIR})

# Public halves only ("openssl pkey -pubout"): scripts/package.sh --update-key
# checks each file before it lands here.
set(KOVA_UPDATE_KEYS "" CACHE STRING "PEM public keys (;-separated) trusted for update packages")
foreach(key IN LISTS KOVA_UPDATE_KEYS)
  get_filename_component(key_name ${key} NAME_WE)
  install(FILES ${key} DESTINATION ${KOVA_INSTALL_LIBDIR}/update-keys RENAME ${key_name}.pem
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()

set(CPACK_PACKAGE_NAME kova-terminal)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(kova_package_version ${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
# A program folder made from another package version is refreshed at its next start.
file(WRITE ${CMAKE_BINARY_DIR}/packaging/package-version "${kova_package_version}\n")
install(FILES ${CMAKE_BINARY_DIR}/packaging/package-version DESTINATION ${KOVA_INSTALL_LIBDIR})
install(PROGRAMS ${pkg}/kova-folder DESTINATION ${KOVA_INSTALL_LIBDIR})
install(PROGRAMS ${pkg}/kova-terminal DESTINATION bin)
install(FILES ${pkg}/kova-terminal.desktop DESTINATION share/applications)
# The square of the skin's logo.
install(FILES ${pkg}/kova-terminal.png DESTINATION share/pixmaps)
# Named as the entry the terminal writes for its user, which then replaces it.
install(FILES ${pkg}/KOVAVIDEO.desktop DESTINATION /etc/xdg/autostart)
install(FILES ${pkg}/Server.ini ${pkg}/Config.ini DESTINATION /etc/kova)
install(FILES ${CMAKE_SOURCE_DIR}/docs/monitoring/kova-alerts.yml DESTINATION share/doc/kova-terminal/monitoring)

file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles
     "/etc/kova/Server.ini\n/etc/kova/Config.ini\n/etc/xdg/autostart/KOVAVIDEO.desktop\n")

# scripts/package.sh builds the three programs; CPack need not build the rest.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "KOVA terminal team <terminal@kova.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "unattended background music and video player for shops")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "KOVAVIDEO plays what the shop's cloud service plans, from its local cache\n"
    "when the network fails, and reports back. Update installs new versions,\n"
    "Wakewatch restarts the terminal when it is gone. Made for X11 desktops\n"
    "with a system tray.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The libraries the programs link come from dpkg-shlibdeps; libvlc's codecs
# and video output, the skin's font and the local voice's data are loaded at
# run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "vlc-plugin-base, vlc-plugin-video-output, fonts-wqy-microhei, espeak-ng-data")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${pkg}/postinst ${pkg}/prerm ${pkg}/postrm ${CMAKE_BINARY_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
