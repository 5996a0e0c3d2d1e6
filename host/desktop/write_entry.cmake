# Run while installing: writes the desktop entry for the prefix being installed into. The entry names
# the program by its absolute path, so the launcher finds it whether or not the prefix's bin folder is
# on the session's PATH (~/.local/bin is only added at the next login).
#
# In: CORVANI_ENTRY_TEMPLATE, CORVANI_ENTRY_OUTPUT, CORVANI_ENTRY_BINDIR, CORVANI_ENTRY_APP_ID and the
# install's CMAKE_INSTALL_PREFIX.

if(IS_ABSOLUTE "${CORVANI_ENTRY_BINDIR}")
  set(CORVANI_DESKTOP_PROGRAM "${CORVANI_ENTRY_BINDIR}/corvani")
else()
  set(CORVANI_DESKTOP_PROGRAM "${CMAKE_INSTALL_PREFIX}/${CORVANI_ENTRY_BINDIR}/corvani")
endif()
cmake_path(NORMAL_PATH CORVANI_DESKTOP_PROGRAM)

# Exec quotes the path; these characters would need escapes that launchers do not all read alike, and
# '%' would be taken for a field code.
if(NOT IS_ABSOLUTE "${CORVANI_DESKTOP_PROGRAM}" OR CORVANI_DESKTOP_PROGRAM MATCHES "[\"`$\\\\%\n\r\t]")
  message(FATAL_ERROR "Cannot install into \"${CMAKE_INSTALL_PREFIX}\": the desktop entry cannot name a "
                      "program path that is relative or contains \", `, $, \\, % or control characters.")
endif()

set(CORVANI_DESKTOP_ICON "${CORVANI_ENTRY_APP_ID}")
set(CORVANI_DESKTOP_WM_CLASS "${CORVANI_ENTRY_APP_ID}")
configure_file("${CORVANI_ENTRY_TEMPLATE}" "${CORVANI_ENTRY_OUTPUT}" @ONLY)
