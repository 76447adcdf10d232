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

# Man pages and the Debian changelog are installed compressed as Debian wants
# them: gzip -9 without a name or time stamp, so each build gives the same bytes.
# gzip replaces a copy of `source` named as `output` without ".gz" by `output`.
function(mureval_gzip source output)
  string(REGEX REPLACE "\\.gz$" "" copy "${output}")
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${copy}"
    COMMAND gzip -n -9 -f "${copy}"
    DEPENDS "${source}"
    VERBATIM)
endfunction()
set(compressed ${CMAKE_BINARY_DIR}/compressed)
mureval_gzip(${CMAKE_SOURCE_DIR}/data/man/mureval.1 ${compressed}/mureval.1.gz)
mureval_gzip(${CMAKE_SOURCE_DIR}/data/man/mureval-settings.1 ${compressed}/mureval-settings.1.gz)
mureval_gzip(${CMAKE_SOURCE_DIR}/data/debian/changelog ${compressed}/changelog.gz)
add_custom_target(mureval_compressed_docs ALL DEPENDS
  ${compressed}/mureval.1.gz ${compressed}/mureval-settings.1.gz ${compressed}/changelog.gz)
install(FILES ${compressed}/mureval.1.gz ${compressed}/mureval-settings.1.gz
  DESTINATION share/man/man1)
install(FILES ${compressed}/changelog.gz ${CMAKE_SOURCE_DIR}/data/debian/copyright
  DESTINATION share/doc/mureval)

# The changelog's newest entry names the version the package is built with.
file(STRINGS ${CMAKE_SOURCE_DIR}/data/debian/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^mureval \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "data/debian/changelog begins with \"${newest}\", not version ${PROJECT_VERSION}")
endif()
install(FILES ${CMAKE_SOURCE_DIR}/data/completion/mureval-settings
  DESTINATION share/bash-completion/completions)

# strip keeps .comment (each compiler's version string) and .note; Debian's
# packages carry neither. A stripping install (CPack's, or "cmake --install
# --strip") removes both from the programs and the desktop modules; the
# build id in .note.gnu.build-id stays.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB binaries
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/mureval*\"
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/mureval/*.so\")
    foreach(binary IN LISTS binaries)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                              --remove-section=.note \"\${binary}\"
                      RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"objcopy could not remove .comment from \${binary}\")
      endif()
    endforeach()
  endif()
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mureval)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The mureval developers <dev@mureval.invalid>")
# The MIT licence; data/debian/copyright carries it into the package.
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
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
# Added to what dpkg-shlibdeps finds: libcurl checks HTTPS against this bundle,
# which nothing else pulls in with --no-install-recommends.
set(CPACK_DEBIAN_PACKAGE_DEPENDS ca-certificates)
set(CPACK_STRIP_FILES ON)
# The desktop module in lib/mureval/ is loaded by path, not through the
# linker's search path, so ldconfig has nothing to do for it. CPack adds
# ldconfig scripts for any shared object under lib/ unless postinst and postrm
# are named here; naming files that do not exist leaves the package without
# maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/no-maintainer-scripts/postinst
  ${CMAKE_BINARY_DIR}/no-maintainer-scripts/postrm)
# CPack puts the summary first and indents these lines itself. The desktops
# named here are those of data/man/desktops-and-files (tests/docs checks).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"mureval fetches one picture per run (the Bing daily image, the National
Geographic photo of the day, the top image post of a subreddit, or an image
URL of your own), stores it and makes it the desktop picture of the last
screen on GNOME, Budgie on X11, Cinnamon, MATE, KDE Plasma, Xfce, sway,
LXQt, LXDE, wlroots compositors (labwc, wayfire, river, niri; with swaybg),
Budgie on Wayland (with swaybg), Hyprland (with hyprpaper or swaybg) or a
plain X11 window manager.

mureval-settings changes its settings and switches the systemd user timer
(mureval.timer) that runs it every DownloadInterval.")
include(CPack)
