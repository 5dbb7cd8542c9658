# SPDX-License-Identifier: GPL-3.0-or-later
# The manual page and Debian's changelog, installed gzipped as man and Debian's tools expect.
# Needs NUV_SHOWN_VERSION and NUV_RELEASE_DATE (SoftwareCentre.cmake) and the package's version
# and contact (DebianPackage.cmake).

# Makes <source>.gz beside <source>. gzip -n leaves out the name and time, so the same sources
# give the same package.
function(nuv_gzipped_file source)
  add_custom_command(OUTPUT ${source}.gz
    COMMAND gzip -9nkf ${source}
    DEPENDS ${source} VERBATIM)
endfunction()

# The example of a start without an address: the build's own feed, or the empty window.
if(NUV_FEED_URL STREQUAL "")
  set(NUV_MANUAL_OWN_FEED "Opens the window with an empty list, to open a podcast from:\n.PP\n.RS\n.B nuv\n.RE")
else()
  set(NUV_MANUAL_OWN_FEED "Lists the episodes of the feed this build was made for\n.RI ( ${NUV_FEED_URL} ):\n.PP\n.RS\n.B nuv\n.RE")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/../data/nuv.1.in ${CMAKE_CURRENT_BINARY_DIR}/nuv.1 @ONLY)
nuv_gzipped_file(${CMAKE_CURRENT_BINARY_DIR}/nuv.1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/nuv.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# A changelog entry's date is written as mail dates are, with the day of the week.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C date -u -d "${NUV_RELEASE_DATE}" "+%a, %d %b %Y 00:00:00 +0000"
  OUTPUT_VARIABLE NUV_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE dated)
if(NOT dated EQUAL 0)
  message(FATAL_ERROR "NUV_RELEASE_DATE is no date: ${NUV_RELEASE_DATE}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
nuv_gzipped_file(${CMAKE_CURRENT_BINARY_DIR}/changelog)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

add_custom_target(documentation ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/nuv.1.gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
