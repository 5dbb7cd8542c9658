# SPDX-License-Identifier: GPL-3.0-or-later
# `cpack -G DEB` in the build folder makes nuv_<version>_<arch>.deb from the install rules.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nuv)
# The package carries the version the program shows; a build that shows none still needs one.
if(NUV_VERSION)
  set(CPACK_PACKAGE_VERSION ${NUV_VERSION})
else()
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
endif()
set(CPACK_PACKAGE_CONTACT "NUV developers <developers@nuv.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small podcast player for the Linux desktop")
# Debian shows the description in a terminal: lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION "NUV lists the episodes of one podcast feed, plays the chosen episode\n\
with a seek bar, taskbar progress and the desktop's media controls, and\n\
downloads episodes to a folder of your choice.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${NUV_HOMEPAGE}")
# dpkg-shlibdeps reads the libraries the binary links against, so the list cannot go stale.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What it cannot see: the options the program sets need libcurl 7.88 (it sees only the functions,
# which are older), Debian 13 renamed libcurl's package (libcurl4t64), and the player loads libmpv
# (libmpv.so.2) when the first episode is opened; it speaks the libmpv of Debian 12 (0.35) and every
# later one.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4t64 | libcurl4 (>= 7.88), libmpv2 (>= 0.35)")
# Qt's Wayland platform plugin, so that a Wayland session runs NUV natively instead of through
# XWayland, and Qt's translations, so that its dialogs and buttons speak the user's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n")

# Debian's place for a package's licence (machine-readable, naming the GPL text every system has).
# CPack has no setting for it, so it is an ordinary install rule.
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/copyright @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)
