# The Debian package orbalin-client (a component of the same CPack run as the console's
# package): the program, a sample /etc/orbalin/client.conf, the "Orbalin kiosk" session for
# display managers with its start script, an autostart entry and a polkit rule to copy, the
# watchdog that keeps the kiosk user's sessions locked (a root service), the manual page,
# the copyright file and the client's notes. Included by OrbalinPackage.cmake before CPack.

install(TARGETS orbalin-client RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/client/orbalin-kiosk-session
  DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/client/client.conf DESTINATION /etc/orbalin COMPONENT client)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/client/orbalin-kiosk.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/xsessions COMPONENT client)
# Not in /etc/xdg/autostart: that would lock every account of the PC. The user guide copies
# it into the kiosk user's ~/.config/autostart.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/client/orbalin-client-autostart.desktop
  ${PROJECT_SOURCE_DIR}/packaging/client/50-orbalin-kiosk.rules ${PROJECT_SOURCE_DIR}/docs/client.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/orbalin-client COMPONENT client)

install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/client/orbalin-client-watchdog
  DESTINATION lib/orbalin-client COMPONENT client)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/client/orbalin-client-watchdog.service
  DESTINATION /lib/systemd/system COMPONENT client)
install(FILES ${CMAKE_BINARY_DIR}/packaging/orbalin-client.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT client)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orbalin-client
  COMPONENT client)

set(CPACK_DEB_COMPONENT_INSTALL ON)
# The console's files carry no component: they keep the package name "orbalin".
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME orbalin)
set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME orbalin-client)
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "xdg-utils")
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "firefox-esr | chromium, policykit-1 | polkitd")
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION net)
set(CPACK_DEBIAN_CLIENT_DESCRIPTION "Locks a café PC until the Orbalin console unlocks it
Orbalin Client runs on the customer PCs of an Internet café run with the Orbalin console.
It keeps the PC locked until the counter (or a code or ticket typed on the lock screen)
unlocks it, shows the session's time and charge, lets the customer order extras and end
the session, and cleans up the session's programs and browser data when it ends. A root
watchdog ends a kiosk session whose client was stopped or killed.")
# conffiles, and the scripts that enable and start the watchdog's service.
set(CPACK_DEBIAN_CLIENT_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/client/conffiles
  ${PROJECT_SOURCE_DIR}/packaging/client/postinst ${PROJECT_SOURCE_DIR}/packaging/client/prerm)
