# Installing the console as a desktop application: the program, its freedesktop entry and its icon in
# the hicolor theme at the usual sizes. `cmake --install build [--prefix DIR]`, or
# scripts/install.sh around it, puts them into a prefix (by default the user's own ~/.local).
#
# Components: `console` is the shipped program, `entry` its desktop entry and `icons` its icons.
# `console-test` installs the test variant in the program's place, for the end-to-end tests only, and
# `archive-entry` the entry as the stations' archive carries it (scripts/release.sh): a plain install
# includes neither.

include(GNUInstallDirs)

# The identifier names the entry and the icon, and is the window class the entry claims: the program
# sets its application name and desktop file name to the same value.
if(NOT CORVANI_APP_ID MATCHES "^[A-Za-z_][A-Za-z0-9_-]*(\\.[A-Za-z_][A-Za-z0-9_-]*)+$")
  message(FATAL_ERROR "CORVANI_APP_ID \"${CORVANI_APP_ID}\" is not a reverse-domain identifier "
                      "(letters, digits, '_' and '-' in at least two parts joined by '.')")
endif()

# --- the entry: written first when installing (it names the program by the prefix installed into, and
# refuses a prefix it cannot name before anything is copied) ---
set(_entry ${CMAKE_CURRENT_BINARY_DIR}/desktop/${CORVANI_APP_ID}.desktop)
install(CODE "
  set(CORVANI_ENTRY_TEMPLATE \"${CMAKE_CURRENT_LIST_DIR}/console.desktop.in\")
  set(CORVANI_ENTRY_OUTPUT \"${_entry}\")
  set(CORVANI_ENTRY_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(CORVANI_ENTRY_APP_ID \"${CORVANI_APP_ID}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/write_entry.cmake\")
" COMPONENT entry)

# --- the icon: our own drawing, rendered to each size at build time ---
find_program(CORVANI_RSVG_CONVERT rsvg-convert REQUIRED)
set(CORVANI_ICON_SIZES 16 24 32 48 64 128 256)
set(_icon_source ${CMAKE_CURRENT_LIST_DIR}/icon.svg)
set(_icons)
foreach(size ${CORVANI_ICON_SIZES})
  set(_folder ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size})
  set(_png ${_folder}/${CORVANI_APP_ID}.png)
  add_custom_command(
    OUTPUT ${_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_folder}
    COMMAND ${CORVANI_RSVG_CONVERT} --width ${size} --height ${size} --keep-aspect-ratio --output ${_png} ${_icon_source}
    DEPENDS ${_icon_source}
    COMMENT "Rendering the ${size}x${size} icon"
    VERBATIM)
  list(APPEND _icons ${_png})
  install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT icons)
endforeach()
add_custom_target(corvani_icons ALL DEPENDS ${_icons})
install(FILES ${_icon_source} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${CORVANI_APP_ID}.svg COMPONENT icons)

# --- the entry and the program ---
install(FILES ${_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT entry)

# The archive's entry: everything but the program's path, which its install script fills in for the
# prefix it installs into (a station has no CMake).
set(CORVANI_DESKTOP_PROGRAM "@CORVANI_DESKTOP_PROGRAM@")
set(CORVANI_DESKTOP_ICON "${CORVANI_APP_ID}")
set(CORVANI_DESKTOP_WM_CLASS "${CORVANI_APP_ID}")
set(_archive_entry ${CMAKE_CURRENT_BINARY_DIR}/desktop/archive/${CORVANI_APP_ID}.desktop.in)
configure_file(${CMAKE_CURRENT_LIST_DIR}/console.desktop.in ${_archive_entry} @ONLY)
install(FILES ${_archive_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT archive-entry
        EXCLUDE_FROM_ALL)

install(TARGETS corvani RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT console)
install(PROGRAMS $<TARGET_FILE:corvani-test> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME corvani
        COMPONENT console-test EXCLUDE_FROM_ALL)
