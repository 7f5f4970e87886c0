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

# What Debian's tools and users expect beside the programs: the copyright in the
# machine-readable format, the changelog, a manual page for each command, and the
# AppStream metainfo that software centres read. Their dates are the release's:
# SOURCE_DATE_EPOCH (the packaging scripts set it to the last commit's time), else
# now. Compressed with gzip -n, which stores no name and no time.
string(TIMESTAMP QUARNEL_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP QUARNEL_RELEASE_YEAR "%Y" UTC)
string(TIMESTAMP QUARNEL_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(quarnel_documents ${CMAKE_CURRENT_BINARY_DIR}/packaging/documents)
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/copyright.in ${quarnel_documents}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/quarnel.metainfo.xml.in
  ${quarnel_documents}/${QUARNEL_APPSTREAM_ID}.metainfo.xml @ONLY)
set(quarnel_compressed)
foreach(document changelog quarnel.1 quarnel-rom.1)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/${document}.in ${quarnel_documents}/${document} @ONLY)
  add_custom_command(OUTPUT ${quarnel_documents}/${document}.gz
    COMMAND gzip -9nkf ${document}
    WORKING_DIRECTORY ${quarnel_documents}
    DEPENDS ${quarnel_documents}/${document}
    VERBATIM)
  list(APPEND quarnel_compressed ${quarnel_documents}/${document}.gz)
endforeach()
add_custom_target(quarnel_package_documents ALL DEPENDS ${quarnel_compressed})
install(FILES ${quarnel_documents}/copyright DESTINATION share/doc/quarnel)
# A package whose version has no Debian revision is native: its changelog is changelog.gz.
install(FILES ${quarnel_documents}/changelog.gz DESTINATION share/doc/quarnel)
install(FILES ${quarnel_documents}/quarnel.1.gz ${quarnel_documents}/quarnel-rom.1.gz DESTINATION share/man/man1)
install(FILES ${quarnel_documents}/${QUARNEL_APPSTREAM_ID}.metainfo.xml DESTINATION share/metainfo)
foreach(size 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/icons/quarnel-${size}.png
    DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME quarnel.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarnel)
# 0.33~alpha: "~" sorts below the final 0.33, which so upgrades it.
set(CPACK_PACKAGE_VERSION ${QUARNEL_DEB_VERSION})
set(CPACK_DEBIAN_PACKAGE_VERSION ${QUARNEL_DEB_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUARNEL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUARNEL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware loader for Velmora players over TFTP")
set(CPACK_PACKAGE_DESCRIPTION
  "quarnel turns the PC into the TFTP server on UDP port 69 that a Velmora
player asks for its firmware when it is switched on with its OK and Setup
buttons held, and serves it the .rom or .bin image the technician chose.
The window logs every step in Russian, can give the wired connection the
players' address 192.168.1.16 and has a test mode. The package also holds
quarnel-rom, the command-line tool for .rom images.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Qt (Widgets, and Network for the one-copy socket), zlib and the C++ runtime come from
# what the executables are linked against; setcap from libcap2-bin is what the postinst
# gives port 69 with.
find_program(QUARNEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUARNEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6widgets6, libqt6gui6, libqt6network6, libqt6core6, zlib1g, libcap2-bin")
endif()
# Qt's own dialogs (the file chooser, the message boxes' buttons) in Russian; apt installs
# recommended packages by default, and the loader still works in English without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/linux/postinst ${PROJECT_SOURCE_DIR}/packaging/linux/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
