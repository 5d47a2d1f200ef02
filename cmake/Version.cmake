# Reads the program's version from the version block of app/Bonkaboo.rc into BONKABOO_VERSION
# ("1.0.0.1"). The block states it four times; a script whose four disagree stops the configure.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../app/Bonkaboo.rc _rc_version_lines
     REGEX "^[ \t]*(FILEVERSION|PRODUCTVERSION|VALUE \"(File|Product)Version\")")
set(BONKABOO_VERSION)
foreach(_line IN LISTS _rc_version_lines)
  if(NOT _line MATCHES "([0-9]+)[ \t]*,[ \t]*([0-9]+)[ \t]*,[ \t]*([0-9]+)[ \t]*,[ \t]*([0-9]+)")
    message(FATAL_ERROR "Bonkaboo.rc: no version in '${_line}'")
  endif()
  set(_v "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.${CMAKE_MATCH_4}")
  if(BONKABOO_VERSION AND NOT _v STREQUAL BONKABOO_VERSION)
    message(FATAL_ERROR "Bonkaboo.rc states two versions: ${BONKABOO_VERSION} and ${_v}")
  endif()
  set(BONKABOO_VERSION ${_v})
endforeach()
list(LENGTH _rc_version_lines _count)
if(NOT _count EQUAL 4)
  message(FATAL_ERROR "Bonkaboo.rc: expected the version four times in its version block, found ${_count}")
endif()
