# The Debian package: what `cmake --install` puts under /usr, with the dependencies
# dpkg-shlibdeps finds in the binaries (the runtime libraries, nothing from the build), and the
# documents Debian asks of every package (desktop/debian/) in /usr/share/doc/korvel.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VENDOR "Korvel")
set(CPACK_PACKAGE_CONTACT "Korvel developers <maintainers@users.noreply.c-seed-a5e44e5c.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio player with a nine-band IIR equalizer")
# One line each: CPack keeps the breaks, and Debian wants lines of at most 80 characters.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Korvel plays WAV, MP3 and WMA files and MP3 internet radio through a\n"
       "nine-band equalizer of first- and second-order IIR sections, and shows the\n"
       "equalizer's magnitude and phase response and its coefficients. It keeps\n"
       "five presets and M3U playlists, answers the media keys and the sound menu\n"
       "over MPRIS, and has a sleep timer.\n"
       "\n"
       "korvel-convert exports a track to an equalized WAV file from the shell, and\n"
       "imports or exports equalizer set-ups (Equalizer APO, Winamp, sox, ffmpeg).")
# The Debian revision; desktop/debian/changelog names the same version.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The captions are Japanese; without a CJK font they show as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")

set(deb_sources ${PROJECT_SOURCE_DIR}/desktop/debian)
set(deb_changelog ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
add_custom_command(OUTPUT ${deb_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debian
  COMMAND ${GZIP} -9 -n -c ${deb_sources}/changelog > ${deb_changelog}
  DEPENDS ${deb_sources}/changelog VERBATIM)
add_custom_target(korvel_debian_files ALL DEPENDS ${deb_changelog})
install(FILES ${deb_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${deb_sources}/korvel.lintian-overrides RENAME korvel
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)

# The copyright file states the licence of LICENSE at the top of the tree: the licence's name
# from its "SPDX-License-Identifier: NAME" line, the rest as its text.
set(deb_license ${PROJECT_SOURCE_DIR}/LICENSE)
if(EXISTS ${deb_license})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${deb_license})
  file(READ ${deb_license} deb_text)
  if(NOT deb_text MATCHES "SPDX-License-Identifier:[ \t]*([^ \t\r\n]+)[^\n]*\n?")
    message(FATAL_ERROR "${deb_license} has no \"SPDX-License-Identifier: NAME\" line")
  endif()
  set(KORVEL_LICENSE ${CMAKE_MATCH_1})
  string(REPLACE "${CMAKE_MATCH_0}" "" deb_text "${deb_text}")
  string(STRIP "${deb_text}" deb_text)
  # The text as a field's continuation lines: each line indented, an empty one a lone dot.
  string(REGEX REPLACE "[ \t]*\n" "\n " deb_text " ${deb_text}")
  string(REGEX REPLACE "\n \n" "\n .\n" deb_text "${deb_text}")
  string(REGEX REPLACE "\n \n" "\n .\n" KORVEL_LICENSE_TEXT "${deb_text}")
  configure_file(${deb_sources}/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  message(WARNING "No LICENSE at the top of the tree: the package gets no copyright file")
endif()
include(CPack)
