# The packages a parent installs, made by CPack from a preset's build (cpack --preset linux,
# cpack --preset windows): a Debian package on Linux; an installer and a zip for Windows.
set(CPACK_PACKAGE_NAME Bonkaboo)
set(CPACK_PACKAGE_VENDOR Quillmoor)
set(CPACK_PACKAGE_CONTACT "Quillmoor <bonkaboo@quillmoor.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen keyboard toy for small children")
set(CPACK_PACKAGE_DESCRIPTION
    "Every key press paints a filled shape of random size, place and colour on
a black screen and, when sound is on, plays a short beep of random pitch.
While it runs the toy holds the keyboard, so a child cannot switch away from
it. Ctrl+Alt+F4 turns sound on or off; Ctrl+Alt+F8 saves the setting and ends
the program.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY Bonkaboo)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_SOURCE_DIR}/build/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR NSIS ZIP)
  set(CPACK_NSIS_PACKAGE_NAME Bonkaboo)
  set(CPACK_NSIS_DISPLAY_NAME Bonkaboo)
  # A 64-bit installer for the 64-bit program: it installs under the 64-bit Program Files and
  # writes the registry's 64-bit view, where the program reads its own key.
  set(CPACK_NSIS_DEFINES "Target amd64-unicode")
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/app/res/Bonkaboo.ico)
  set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/app/res/Bonkaboo.ico)
  set(CPACK_NSIS_INSTALLED_ICON_NAME Bonkaboo.exe)
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
  set(CPACK_PACKAGE_EXECUTABLES Bonkaboo Bonkaboo)
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  # The installer keeps its own records (install folder, start-menu folder) under
  # Software\<vendor>\<this key>, and its uninstaller deletes that key. It must not be the
  # toy's own key, Software\Quillmoor\Bonkaboo, which holds the setting.
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Bonkaboo Installer")
  # The toy opens its key with full access, which a standard account lacks under HKLM: the
  # installer makes the key and grants the Users group full control of it, through a helper
  # unpacked into its temporary folder. The uninstaller leaves the key, the setting and the
  # grant.
  # (CPack reads the commands back from a generated file: quotes and backslashes escaped once.)
  set(_grant [=[
  InitPluginsDir
  SetOutPath \"$PLUGINSDIR\"
  File \"@GRANT_USERS@\"
  SetOutPath \"$INSTDIR\"
  ExecWait '\"$PLUGINSDIR\\grant-users.exe\"' $0
  StrCmp $0 0 +3
    DetailPrint \"grant-users: error $0\"
    MessageBox MB_OK|MB_ICONEXCLAMATION \\
      \"Bonkaboo could not let every account keep its sound setting (error $0).\" /SD IDOK
  Delete \"$PLUGINSDIR\\grant-users.exe\"
]=])
  string(REPLACE "@GRANT_USERS@" "${CMAKE_BINARY_DIR}/grant-users.exe" _grant "${_grant}")
  string(APPEND CPACK_NSIS_EXTRA_INSTALL_COMMANDS "${_grant}")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_NAME bonkaboo)
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)
