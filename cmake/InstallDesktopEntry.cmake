# Install-time part of the menu entry's installation: writes the entry with Exec set to the
# program's full path under the prefix being installed to, then installs it (DESTDIR honoured).
#   BONKABOO_DESKTOP_ENTRY      the entry as committed
#   BONKABOO_DESKTOP_STAGING    a build directory to write the rewritten entry in
#   BONKABOO_INSTALLED_PROGRAM  the program's path relative to the prefix
file(READ ${BONKABOO_DESKTOP_ENTRY} _entry)
string(REGEX REPLACE "(^|\n)Exec=[^\n]*" "\\1Exec=${CMAKE_INSTALL_PREFIX}/${BONKABOO_INSTALLED_PROGRAM}"
                     _entry "${_entry}")
get_filename_component(_name ${BONKABOO_DESKTOP_ENTRY} NAME)
file(WRITE ${BONKABOO_DESKTOP_STAGING}/${_name} "${_entry}")
file(INSTALL ${BONKABOO_DESKTOP_STAGING}/${_name} DESTINATION ${CMAKE_INSTALL_PREFIX}/share/applications
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
