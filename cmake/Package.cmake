# What an installation holds beyond the program, and the Debian package made
# from it with cpack -G DEB: icons drawn from desktop/tamblin.svg, the manual
# page and changelog gzipped, the machine-readable copyright file and the
# AppStream entry for software centres.
include(GNUInstallDirs)

set(TAMBLIN_PACKAGE_CONTACT "Tamblin developers <tamblin@tamblin.invalid>" CACHE STRING
    "Maintainer field of the Debian package and the changelog's signer")
set(TAMBLIN_SPDX_LICENSE "GPL-3.0-or-later")
set(TAMBLIN_RELEASE_DATE "2026-12-15")
set(TAMBLIN_RELEASE_DATE_RFC2822 "Tue, 15 Dec 2026 12:00:00 +0000")

# Directories made by the installation are 755 whatever the umask, as a package's must be.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(pkg ${CMAKE_BINARY_DIR}/package-files)

# PNG icons for desktops that do not draw SVG. Made with rsvg-convert
# (librsvg2-bin) as part of the full build; the program itself does not need
# them, so a build of the target tamblin alone never runs it.
find_program(RSVG_CONVERT rsvg-convert)
set(icon_files)
if(RSVG_CONVERT)
  foreach(size 48 128 256)
    set(png ${pkg}/icons/${size}x${size}/tamblin.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CMAKE_SOURCE_DIR}/desktop/tamblin.svg
      DEPENDS ${CMAKE_SOURCE_DIR}/desktop/tamblin.svg VERBATIM)
    list(APPEND icon_files ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(STATUS "rsvg-convert not found (Debian package librsvg2-bin): installing needs it for the PNG icons")
  install(CODE "message(FATAL_ERROR \"The PNG icons were not made: install librsvg2-bin, then configure and build again\")")
endif()

# gzip -n: no name or time stamp inside, so the same sources give the same package.
function(tamblin_gzip source target)
  add_custom_command(OUTPUT ${target}
    COMMAND gzip -9nc ${source} > ${target}
    DEPENDS ${source} VERBATIM)
endfunction()
tamblin_gzip(${CMAKE_SOURCE_DIR}/desktop/tamblin.1 ${pkg}/tamblin.1.gz)
configure_file(desktop/changelog.in ${pkg}/changelog @ONLY)
tamblin_gzip(${pkg}/changelog ${pkg}/changelog.gz)
configure_file(desktop/org.tamblin.Tamblin.metainfo.xml.in ${pkg}/org.tamblin.Tamblin.metainfo.xml @ONLY)

add_custom_target(tamblin_package_files ALL DEPENDS ${icon_files} ${pkg}/tamblin.1.gz ${pkg}/changelog.gz)

install(TARGETS tamblin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tamblin-pttguard RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tamblin)
install(FILES tamblin.htm DESTINATION ${CMAKE_INSTALL_DATADIR}/tamblin)
install(FILES desktop/tamblin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES desktop/tamblin.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${pkg}/org.tamblin.Tamblin.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${pkg}/tamblin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${pkg}/changelog.gz desktop/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The headless receiver as a systemd user unit, so that
# `systemctl --user enable --now tamblin-headless` works once installed.
configure_file(dist/tamblin-headless.service ${pkg}/tamblin-headless.service @ONLY)
install(FILES ${pkg}/tamblin-headless.service DESTINATION lib/systemd/user)

# cpack -G DEB: the package's dependencies come from the binary (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME tamblin)
set(CPACK_PACKAGE_VENDOR "Tamblin developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Hellschreiber transceiver for very slow text")
set(CPACK_PACKAGE_DESCRIPTION "Tamblin sends and receives Hellschreiber text at a few characters per minute
through the sound card, beside a single-sideband radio. It draws a waterfall
of the 700 to 1506 Hz band, prints received Hell characters in seven
channels around the tuning cursor and reads what it hears into text, with a
confidence for every character. Typed text, a beacon text, a tune tone and a
Morse identification are sent on the cursor's tone; the transmitter is keyed
by a serial port, by rigctld or by a CM108 sound interface.
.
As an unattended grabber, with or without a window (a systemd user unit is
included), it saves the print as a picture every few minutes, keeps a log of
the messages it read, publishes the latest print and messages on a web page,
can report the callsigns it read to PSK Reporter (when the operator opts in),
and can replay a night's recording in seconds.")
set(CPACK_PACKAGE_CONTACT "${TAMBLIN_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
