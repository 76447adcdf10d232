# What "cmake --install" adds beside the two programs and the desktop module
# (systemd user units, man pages, bash completion), and the .deb that CPack builds from it.

# The service names the installed agent by its absolute path, known only at
# install time ("cmake --install --prefix", or /usr when CPack installs into
# its staging folder), so it is written straight to its destination then.
install(CODE "
  set(MUREVAL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/bin\")
  set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user/mureval.service\")
  message(STATUS \"Installing: \${unit}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/data/systemd/mureval.service.in\" \"\${unit}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unit}\")
")
install(FILES ${CMAKE_SOURCE_DIR}/data/systemd/mureval.timer DESTINATION lib/systemd/user)
install(FILES
  ${CMAKE_SOURCE_DIR}/data/man/mureval.1
  ${CMAKE_SOURCE_DIR}/data/man/mureval-settings.1
  DESTINATION share/man/man1)
install(FILES ${CMAKE_SOURCE_DIR}/data/completion/mureval-settings
  DESTINATION share/bash-completion/completions)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mureval)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "mureval developers <dev@mureval.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop-wallpaper agent with a systemd user timer")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# CPack installs with DESTDIR into its staging folder, so CMAKE_INSTALL_PREFIX
# stays /usr there and the service's ExecStart names /usr/bin/mureval.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack puts the summary first and indents these lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"mureval fetches one picture per run (the Bing daily image, the National
Geographic photo of the day, the top image post of a subreddit, or an image
URL of your own), stores it and makes it the desktop picture of the last
screen on GNOME, KDE Plasma, XFCE, sway or a plain X11 window manager.

mureval-settings changes its settings and switches the systemd user timer
(mureval.timer) that runs it every DownloadInterval.")
include(CPack)
