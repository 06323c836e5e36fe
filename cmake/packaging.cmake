# The Debian package: `cmake --build --preset linux --target package` makes
# corvane_<version>_<arch>.deb in the build folder. Its dependencies are read off the installed
# binaries by dpkg-shlibdeps, so they follow whatever the program links; the copyright file and
# the changelog are what Debian's policy asks of every package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "corvane <packages@corvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray assistant that rewrites selected text in polite Korean")
set(CPACK_PACKAGE_DESCRIPTION
    "Select text in any application and press Shift+Ctrl+Space: the selection is
rewritten in a polite Korean work tone for the chosen kind of recipient, with
the changes highlighted, and Enter pastes the result over the selection. The
program lives in the notification area (a StatusNotifierItem host or an XEmbed
system tray) and needs an X11 session or XWayland.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)   # Debian ships stripped binaries
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# /usr/share/doc/corvane: the licence as the copyright file, and the (native) changelog,
# compressed without a timestamp so the package builds the same twice.
set(corvane_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/corvane)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${corvane_doc_dir} RENAME copyright)
set(corvane_changelog ${PROJECT_BINARY_DIR}/package/changelog)
file(WRITE ${corvane_changelog}
     "corvane (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}.\n\n"
     " -- ${CPACK_PACKAGE_CONTACT}  Tue, 15 Dec 2026 00:00:00 +0000\n")
add_custom_command(OUTPUT ${corvane_changelog}.gz
                   COMMAND sh -c "gzip -n -9 -c '${corvane_changelog}' > '${corvane_changelog}.gz'"
                   DEPENDS ${corvane_changelog} VERBATIM)
add_custom_target(corvane_changelog ALL DEPENDS ${corvane_changelog}.gz)
install(FILES ${corvane_changelog}.gz DESTINATION ${corvane_doc_dir})

include(CPack)
