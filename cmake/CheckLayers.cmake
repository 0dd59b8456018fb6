# Fails when a folder of the core, or of the application, includes a folder
# above it, or names a header without its library.
#
# Each forms a stack: a folder may include its own headers and those of
# folders listed before it, never one listed after it. A new folder has to be
# given its place here before it builds.
#
# The core's bottom folders (Support, Text, Json, Files, Process) are what
# every other part builds on, so an include from them reaching up would tie all
# of the core together. The core includes nothing but its own folders.
#
# The application's stack is also its libraries (Sources/Talvomat/
# CMakeLists.txt), each in the folder named as it: preferences, the services
# every view shares, the small shared widgets, the terminal's model and the
# terminal, the views (TalvoViews, whose folders are layers of their own), and
# on top the composition root (TalvomatApp/, with main.cpp), which builds the
# windows and wires them; nothing includes it. A library above one's own is not on its include path, so the
# compiler already refuses those includes; this check is the backstop, and it
# also holds the order between the views' folders, which share a library, and
# the tests: a test folder includes no folder above the one it tests (the
# tests' own helpers, in folders that test nothing, may include anything).
#
# Preferences have one owner: the file under them (SettingsStore.h, and the
# format it is written in) is included nowhere in the application but in
# TalvoSettings/, whose Preferences lists every key; the tests may reach it. The
# terminal is given its font and its other settings as values and reaches no
# preferences at all, so it runs without the application around it. Nor does
# it reach the services every view shares (TalvoServices/), nor open anything
# on the desktop itself (QDesktopServices): it asks its owner through its
# signals (a link, a folder), and the owner's opener decides.
#
# Every include of the project's own headers names its library
# ("TalvoCore/Support/…", "TalvoServices/…", "TalvoViews/Sidebar/…"), which is
# also the file's path below Sources/ or Sources/Talvomat/; a path that starts
# at a folder inside a library, or climbs out of one with "..", is refused.
#
# Run as: cmake -DSOURCE_DIR=<Sources/TalvoCore> -P CheckLayers.cmake
#     or: cmake -DSOURCE_DIR=<Sources/Talvomat> -DSTACK=app -P CheckLayers.cmake
#   (-DTESTS=ON when SOURCE_DIR holds tests: Tests/TalvoCore, Tests/Talvomat)

cmake_policy(VERSION 3.20)

set(TALVO_CORE_LAYERS
    Support Text Json Files Process
    PropertyList Highlight Terminal Writer Themes Transcripts
    Costs Claude Git Workspace Notifications
    Skills Updates Plugins)

set(TALVO_APP_LAYERS
    TalvoSettings TalvoServices
    TalvoWidgets TalvoTerminalModel TalvoTerminal
    TalvoViews/Preview TalvoViews/Sidebar TalvoViews/Panes TalvoViews/Palette TalvoViews/ClaudeWindow
    TalvoViews/Extensions TalvoViews/SettingsWindow TalvoViews/Updates
    TalvomatApp)

# The libraries outside the application, and the folders of the views, which
# an include reaches only through their library ("TalvoViews/Sidebar/…").
set(_other_libraries TalvoCore TalvoBridge TalvomatHook)
set(_view_folders ${TALVO_APP_LAYERS})
list(FILTER _view_folders INCLUDE REGEX "^TalvoViews/")
list(TRANSFORM _view_folders REPLACE "^TalvoViews/" "")

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
if(STACK STREQUAL "app")
    set(_layers ${TALVO_APP_LAYERS})
    set(_name "application")
    set(_listName "TALVO_APP_LAYERS")
else()
    set(_layers ${TALVO_CORE_LAYERS})
    set(_name "core")
    set(_listName "TALVO_CORE_LAYERS")
endif()
if(TESTS)
    set(_name "${_name}'s tests")
endif()
list(LENGTH _layers _top)
math(EXPR _top "${_top} - 1")
list(GET _layers ${_top} _topFolder)

# The folder of this stack that `path` (an include's text) reaches, in
# `out`: empty for another library's header (allowed), NOTFOUND for a header
# of this stack's folders named without its library.
function(reached_folder path out)
    string(REGEX MATCH "^[^/]+" _first "${path}")
    string(REGEX REPLACE "^[^/]+/(.*)$" "\\1" _rest "${path}")
    string(REGEX MATCH "^[^/]+" _second "${_rest}")
    set(_folder "")
    if(STACK STREQUAL "app")
        if(_first STREQUAL "TalvoViews")
            set(_folder "TalvoViews/${_second}")
        elseif(_first IN_LIST _layers)
            set(_folder "${_first}")
        elseif(_first IN_LIST _view_folders)
            set(_folder NOTFOUND)
        endif()
    else()
        if(_first STREQUAL "TalvoCore")
            set(_folder "${_second}")
        elseif(_first IN_LIST _other_libraries OR _first MATCHES "^Talvo")
            set(_folder "${_first}")
        elseif(_first IN_LIST _layers)
            set(_folder NOTFOUND)
        endif()
    endif()
    set(${out} "${_folder}" PARENT_SCOPE)
endfunction()

set(_violations "")
# Checks the includes of `file`, which sits in `folder` at `rank`.
function(check_includes file folder rank)
    file(STRINGS "${file}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
    file(RELATIVE_PATH _shown "${SOURCE_DIR}" "${file}")
    if(STACK STREQUAL "app" AND NOT TESTS AND folder MATCHES "^TalvoTerminal")
        file(STRINGS "${file}" _opens REGEX "QDesktopServices")
        if(_opens)
            string(APPEND _violations "  ${_shown}: uses QDesktopServices; the terminal opens nothing itself, its owner does\n")
        endif()
    endif()
    foreach(_line IN LISTS _includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" _path "${_line}")
        # Tests share helpers between their suites by relative paths.
        if(_path MATCHES "(^|/)\\.\\./" AND NOT TESTS)
            string(APPEND _violations "  ${_shown}: includes \"${_path}\", climbing out of its folder\n")
            continue()
        endif()
        # A test's own helper beside it, found from the tests' folder.
        if(TESTS AND EXISTS "${SOURCE_DIR}/${_path}")
            continue()
        endif()
        if(STACK STREQUAL "app" AND NOT TESTS AND NOT folder STREQUAL "TalvoSettings"
           AND _path MATCHES "^TalvoSettings/Settings(Store|Json)\\.h$")
            string(APPEND _violations "  ${_shown}: includes \"${_path}\"; preferences are read and written through Preferences\n")
            continue()
        endif()
        if(STACK STREQUAL "app" AND NOT TESTS AND folder MATCHES "^TalvoTerminal" AND _path MATCHES "^TalvoSettings/")
            string(APPEND _violations "  ${_shown}: includes \"${_path}\"; the terminal is given its settings as values\n")
            continue()
        endif()
        if(STACK STREQUAL "app" AND NOT TESTS AND folder MATCHES "^TalvoTerminal" AND _path MATCHES "^TalvoServices/")
            string(APPEND _violations "  ${_shown}: includes \"${_path}\"; the terminal asks its owner through signals, not the application's services\n")
            continue()
        endif()
        reached_folder("${_path}" _target)
        if(_target STREQUAL "NOTFOUND")
            string(APPEND _violations "  ${_shown}: includes \"${_path}\" without naming its library\n")
            continue()
        elseif(_target STREQUAL "")
            continue()
        endif()
        list(FIND _layers "${_target}" _targetRank)
        if(_targetRank EQUAL -1)
            string(APPEND _violations "  ${_shown}: includes \"${_path}\", which is not a folder of the ${_name}\n")
        elseif(_targetRank GREATER rank)
            string(APPEND _violations "  ${_shown}: ${folder} includes ${_target}, which sits above it\n")
        endif()
    endforeach()
    set(_violations "${_violations}" PARENT_SCOPE)
endfunction()

# The folders to check: those beside each other, and inside a library made of
# several folders (TalvoViews) the folders it holds, where nothing else may sit.
set(_folders "")
file(GLOB _tops LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach(_top_entry IN LISTS _tops)
    if(NOT IS_DIRECTORY "${SOURCE_DIR}/${_top_entry}")
        continue()
    endif()
    set(_inner ${_layers})
    list(FILTER _inner INCLUDE REGEX "^${_top_entry}/")
    if(NOT _inner)
        list(APPEND _folders "${_top_entry}")
        continue()
    endif()
    file(GLOB _loose "${SOURCE_DIR}/${_top_entry}/*.h" "${SOURCE_DIR}/${_top_entry}/*.cpp")
    foreach(_file IN LISTS _loose)
        file(RELATIVE_PATH _shown "${SOURCE_DIR}" "${_file}")
        string(APPEND _violations "  ${_shown} sits beside the folders of ${_top_entry}, in none of them\n")
    endforeach()
    file(GLOB _subs LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${_top_entry}/*")
    foreach(_sub IN LISTS _subs)
        if(IS_DIRECTORY "${SOURCE_DIR}/${_sub}")
            list(APPEND _folders "${_sub}")
        endif()
    endforeach()
endforeach()
foreach(_folder IN LISTS _folders)
    if(NOT IS_DIRECTORY "${SOURCE_DIR}/${_folder}")
        continue()
    endif()
    file(GLOB_RECURSE _files "${SOURCE_DIR}/${_folder}/*.h" "${SOURCE_DIR}/${_folder}/*.cpp")
    if(NOT _files)
        continue()
    endif()
    list(FIND _layers "${_folder}" _rank)
    if(_rank EQUAL -1)
        if(NOT TESTS)
            string(APPEND _violations "  ${_folder}/ has no place in ${_listName} of CheckLayers.cmake\n")
        endif()
        continue()
    endif()
    foreach(_file IN LISTS _files)
        check_includes("${_file}" "${_folder}" ${_rank})
    endforeach()
endforeach()
# The application's own files beside its folders (main.cpp) sit on top.
if(STACK STREQUAL "app" AND NOT TESTS)
    file(GLOB _loose "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
    foreach(_file IN LISTS _loose)
        check_includes("${_file}" "${_topFolder}" ${_top})
    endforeach()
endif()

if(_violations)
    message(FATAL_ERROR "Includes out of order in the ${_name}:\n${_violations}")
endif()
message(STATUS "The layers of the ${_name} hold: ${_layers}")
