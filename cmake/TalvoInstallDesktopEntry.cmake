# Run at install time: writes the desktop entry with its Exec naming the
# installed command by its full path, so a menu started from a session whose
# PATH lacks ~/.local/bin still finds a user install. Needs
# TALVO_DESKTOP_SOURCE, the entry with a placeholder Exec line.

set(_command "${CMAKE_INSTALL_PREFIX}/bin/talvomat")
if(_command MATCHES "\n")
    message(FATAL_ERROR "The install prefix holds a line break: ${CMAKE_INSTALL_PREFIX}")
endif()
# A desktop entry's Exec: an argument with a reserved character is written in
# double quotes, in which " ` $ and \ take a backslash; % is doubled; then the
# value as a whole doubles every backslash.
string(REPLACE "%" "%%" _command "${_command}")
if(NOT _command MATCHES "^[A-Za-z0-9/._+%@,:=-]+$")
    string(REGEX REPLACE "([\\\"`$])" "\\\\\\1" _command "${_command}")
    set(_command "\"${_command}\"")
endif()
string(REPLACE "\\" "\\\\" _command "${_command}")

file(READ "${TALVO_DESKTOP_SOURCE}" _entry)
# Plain REPLACE: a regular expression's replacement would undo the backslashes.
string(REGEX MATCH "\nExec=[^\n]*" _line "${_entry}")
string(REPLACE "${_line}" "\nExec=${_command}" _entry "${_entry}")
set(_folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications")
message(STATUS "Installing: ${_folder}/talvomat.desktop")
file(MAKE_DIRECTORY "${_folder}")
file(WRITE "${_folder}/talvomat.desktop" "${_entry}")
# Written here rather than by install(FILES), so it goes into the manifest by
# hand: the uninstall and a package's file list read it from there.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_folder}/talvomat.desktop")
