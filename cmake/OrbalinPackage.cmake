# The Debian package (cpack -G DEB, or ./package.sh): the console in /usr/bin, clientsim in
# /usr/lib/orbalin, the copyright file and changelog in /usr/share/doc/orbalin, the desktop entry, the console's icons at 48 and 256 pixels, the user guide, and a marker that
# sends an installed console's data to ~/.local/share/Orbalin (src/base/InstallationFolder.h).
#
# The build tree gets the same share/ folder beside bin/, so the help window finds the guide
# in both places through <program folder>/../share/orbalin.

set(ORBALIN_SHARE_DIR ${CMAKE_BINARY_DIR}/share)

# The guide and the README (the help menu shows both), copied again whenever they change.
configure_file(${PROJECT_SOURCE_DIR}/docs/userguide.md ${ORBALIN_SHARE_DIR}/orbalin/userguide.md
  COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/README.md ${ORBALIN_SHARE_DIR}/orbalin/README.md COPYONLY)

# The icons are drawn by our own code at build time.
add_executable(orbalin_appicon ${PROJECT_SOURCE_DIR}/tools/appicon/appicon.cpp
  ${PROJECT_SOURCE_DIR}/src/ui/AppIcon.cpp ${PROJECT_SOURCE_DIR}/src/ui/AppIcon.h)
target_include_directories(orbalin_appicon PRIVATE ${PROJECT_SOURCE_DIR}/src/ui)
target_link_libraries(orbalin_appicon PRIVATE orbalin_config Qt6::Gui)
set_target_properties(orbalin_appicon PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(_icon48 ${ORBALIN_SHARE_DIR}/icons/hicolor/48x48/apps/orbalin.png)
set(_icon256 ${ORBALIN_SHARE_DIR}/icons/hicolor/256x256/apps/orbalin.png)
add_custom_command(OUTPUT ${_icon48} ${_icon256}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:orbalin_appicon> 48 ${_icon48} 256 ${_icon256}
  DEPENDS orbalin_appicon
  COMMENT "Drawing the console's icons")
add_custom_target(orbalin_icons ALL DEPENDS ${_icon48} ${_icon256})

include(GNUInstallDirs)
install(TARGETS orbalin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# clientsim is a tool for trials and tests, not a command for everybody's path.
install(TARGETS clientsim RUNTIME DESTINATION lib/orbalin)
# Debian's copyright file and the package's changelog (compressed, as Debian keeps them).
set(_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the package's changelog")
add_custom_target(orbalin_changelog ALL DEPENDS ${_changelog})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${_changelog}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orbalin)
install(FILES ${PROJECT_SOURCE_DIR}/docs/userguide.md ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/packaging/installed DESTINATION ${CMAKE_INSTALL_DATADIR}/orbalin)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/orbalin.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The manual pages, compressed as Debian keeps them.
foreach(_page orbalin orbalin-client)
  set(_gz ${CMAKE_BINARY_DIR}/packaging/${_page}.1.gz)
  add_custom_command(OUTPUT ${_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/man/${_page}.1 > ${_gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/${_page}.1
    COMMENT "Compressing the manual page ${_page}.1")
  list(APPEND _manpages ${_gz})
endforeach()
add_custom_target(orbalin_manpages ALL DEPENDS ${_manpages})
install(FILES ${CMAKE_BINARY_DIR}/packaging/orbalin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_icon48} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
install(FILES ${_icon256} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orbalin)
set(CPACK_PACKAGE_VENDOR "Orbalin")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description: its summary line first, then the long text (CPack indents
# it). No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it before every package's
# description, the client's too.
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "Server console for an Internet café or kiosk
Orbalin runs on the counter PC of an Internet café. It keeps the roster of the café's PCs,
unlocks them for charged sessions, sells prepaid tickets and extras, prints receipts, logs
every event and mails a daily report. Includes clientsim (/usr/lib/orbalin/clientsim), which
plays client PCs over loopback for trials.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Orbalin maintainers <orbalin@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded as plugins, so the shared-library scan cannot see them: the SQLite driver of Qt SQL.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sqlite3")
include(cmake/OrbalinClientPackage.cmake)
include(CPack)
