# The Debian package: what `cmake --install` puts under /usr, with the dependencies
# dpkg-shlibdeps finds in the binaries (the runtime libraries, nothing from the build).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VENDOR "Korvel")
set(CPACK_PACKAGE_CONTACT "Korvel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio player with a nine-band IIR equalizer")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Plays WAV, MP3 and WMA files and MP3 internet radio through a nine-band equalizer whose "
       "response and coefficients the window shows; korvel-convert exports a track to an "
       "equalized WAV file from the shell.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The captions are Japanese; without a CJK font they show as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
include(CPack)
