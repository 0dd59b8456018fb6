# Fails when a folder of the core, or of the application, includes a folder
# above it.
#
# Each forms a stack: a folder may include its own headers and those of
# folders listed before it, never one listed after it. A new folder has to be
# given its place here before it builds.
#
# The core's bottom folders (Support, Text, Json, Files, Process) are what
# every other part builds on, so an include from them reaching up would tie all
# of the core together. The core includes nothing but its own folders.
#
# The application's stack: preferences, the HTTP client, the services every
# view shares (theme, store adapter, dialogs, opener, shortcuts, notifier,
# commands), the small shared views and the terminal, the views, and on top
# the composition root (App/, with main.cpp), which builds the windows and
# wires them; nothing includes it. Its folders share names with the core's
# (Terminal/, Updates/), so an include is one of the application's only when
# that file exists under the application's folder; any other is the core's,
# the bridge's or Qt's. A folder without C++ sources (Resources/) has no place.
#
# Run as: cmake -DSOURCE_DIR=<Sources/TalvoCore> -P CheckLayers.cmake
#     or: cmake -DSOURCE_DIR=<Sources/Talvomat> -DSTACK=app -P CheckLayers.cmake

set(TALVO_CORE_LAYERS
    Support Text Json Files Process
    PropertyList Highlight Terminal Writer Themes Transcripts
    Costs Claude Git Workspace Notifications
    Skills Updates Plugins)

set(TALVO_APP_LAYERS
    Settings Net Services
    Widgets Terminal
    Sidebar Panes Palette ClaudeWindow Extensions SettingsWindow Updates
    App)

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
list(LENGTH _layers _top)
math(EXPR _top "${_top} - 1")
list(GET _layers ${_top} _topFolder)

set(_violations "")
# Checks the includes of `file`, which sits in `folder` at `rank`.
function(check_includes file folder rank)
    file(STRINGS "${file}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
    file(RELATIVE_PATH _shown "${SOURCE_DIR}" "${file}")
    foreach(_line IN LISTS _includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" _path "${_line}")
        string(REGEX REPLACE "/.*$" "" _target "${_path}")
        if(STACK STREQUAL "app" AND NOT EXISTS "${SOURCE_DIR}/${_path}")
            continue()
        endif()
        list(FIND _layers "${_target}" _targetRank)
        if(_targetRank EQUAL -1)
            string(APPEND _violations "  ${_shown}: includes \"${_target}/…\", which is not a ${_name} folder\n")
        elseif(_targetRank GREATER rank)
            string(APPEND _violations "  ${_shown}: ${folder} includes ${_target}, which sits above it\n")
        endif()
    endforeach()
    set(_violations "${_violations}" PARENT_SCOPE)
endfunction()

file(GLOB _folders LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach(_folder IN LISTS _folders)
    if(NOT IS_DIRECTORY "${SOURCE_DIR}/${_folder}")
        continue()
    endif()
    file(GLOB_RECURSE _files "${SOURCE_DIR}/${_folder}/*.h" "${SOURCE_DIR}/${_folder}/*.cpp")
    if(STACK STREQUAL "app" AND NOT _files)
        continue()
    endif()
    list(FIND _layers "${_folder}" _rank)
    if(_rank EQUAL -1)
        string(APPEND _violations "  ${_folder}/ has no place in ${_listName} of CheckLayers.cmake\n")
        continue()
    endif()
    foreach(_file IN LISTS _files)
        check_includes("${_file}" "${_folder}" ${_rank})
    endforeach()
endforeach()
# The application's own files beside its folders (main.cpp) sit on top.
if(STACK STREQUAL "app")
    file(GLOB _loose "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
    foreach(_file IN LISTS _loose)
        check_includes("${_file}" "${_topFolder}" ${_top})
    endforeach()
endif()

if(_violations)
    message(FATAL_ERROR "Upward includes in the ${_name}:\n${_violations}")
endif()
message(STATUS "The ${_name}'s layers hold: ${_layers}")
