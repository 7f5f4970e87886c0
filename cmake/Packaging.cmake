# The Linux package: `cpack -G DEB` in a build folder (scripts/package-linux.sh) makes
# quarnel_<version>_<arch>.deb, which installs the loader into the applications menu and
# gives it port 69 without root.
#
# Layout: the loader looks for its help document and the default image in the folder of
# its own executable, so the executable and quarnel.mht share /usr/lib/quarnel/; the
# command `quarnel` is a symbolic link to it, and the loader takes its folder from the
# link's target, not from the link.

set(QUARNEL_PROGRAM_DIR lib/quarnel)

install(TARGETS quarnel RUNTIME DESTINATION ${QUARNEL_PROGRAM_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/app/quarnel.mht DESTINATION ${QUARNEL_PROGRAM_DIR})
install(TARGETS quarnel-rom RUNTIME DESTINATION bin)

set(quarnel_command_link ${CMAKE_CURRENT_BINARY_DIR}/packaging/quarnel)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(CREATE_LINK ../${QUARNEL_PROGRAM_DIR}/quarnel ${quarnel_command_link} SYMBOLIC)
install(FILES ${quarnel_command_link} DESTINATION bin)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/quarnel.desktop DESTINATION share/applications)
foreach(size 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/icons/quarnel-${size}.png
    DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME quarnel.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarnel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "quarnel developers <quarnel@invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware loader for Velmora players over TFTP")
set(CPACK_PACKAGE_DESCRIPTION
  "quarnel turns the PC into the TFTP server on UDP port 69 that a Velmora player asks
for its firmware when it is switched on with its OK and Setup buttons held, and serves
it the .rom or .bin image the technician chose. The window logs every step in Russian,
can give the wired connection the players' address 192.168.1.16 and has a test mode.
The package also holds quarnel-rom, the command-line tool for .rom images.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Qt, zlib and the C++ runtime come from what the executables are linked against;
# setcap from libcap2-bin is what the postinst gives port 69 with.
find_program(QUARNEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUARNEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6widgets6, libqt6gui6, libqt6core6, zlib1g, libcap2-bin")
endif()
# Qt's own dialogs (the file chooser, the message boxes' buttons) in Russian; apt installs
# recommended packages by default, and the loader still works in English without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/linux/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
