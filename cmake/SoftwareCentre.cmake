# SPDX-License-Identifier: GPL-3.0-or-later
# The AppStream metadata that software centres list NUV by, installed to share/metainfo.

# Its release is the version the program shows, by versionText()'s rule: four numbers up to 65535,
# else 0.0.0.0.
set(NUV_SHOWN_VERSION 0.0.0.0)
if(NUV_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  set(numbers ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
  set(parts)
  foreach(number IN LISTS numbers)
    string(REGEX REPLACE "^0+([0-9])" "\\1" number "${number}")
    string(LENGTH "${number}" digits)
    if(digits LESS_EQUAL 5 AND number LESS_EQUAL 65535)
      list(APPEND parts ${number})
    endif()
  endforeach()
  list(LENGTH parts count)
  if(count EQUAL 4)
    list(JOIN parts . NUV_SHOWN_VERSION)
  endif()
endif()

# The first configure's date, or SOURCE_DATE_EPOCH's when a packager sets it.
string(TIMESTAMP today "%Y-%m-%d" UTC)
set(NUV_RELEASE_DATE "${today}" CACHE STRING "Date of this release (YYYY-MM-DD) in the software-centre metadata")

configure_file(${CMAKE_CURRENT_LIST_DIR}/../data/nuv.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/${NUV_DESKTOP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${NUV_DESKTOP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
