# Fails when a core folder includes a folder above it.
#
# The core's folders form a stack: a folder may include its own headers and
# those of folders listed before it, never one listed after it. The bottom
# folders (Support, Text, Json, Files, Process) are what every other part
# builds on, so an include from them reaching up would tie all of the core
# together. A new folder has to be given its place here before it builds.
#
# Run as: cmake -DSOURCE_DIR=<Sources/TalvoCore> -P CheckLayers.cmake

set(TALVO_CORE_LAYERS
    Support Text Json Files Process
    PropertyList Highlight Terminal Writer Themes Transcripts
    Costs Claude Git Workspace Notifications
    Skills Updates Plugins)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(_violations "")
file(GLOB _folders LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach(_folder IN LISTS _folders)
    if(NOT IS_DIRECTORY "${SOURCE_DIR}/${_folder}")
        continue()
    endif()
    list(FIND TALVO_CORE_LAYERS "${_folder}" _rank)
    if(_rank EQUAL -1)
        string(APPEND _violations "  ${_folder}/ has no place in the layer list of CheckLayers.cmake\n")
        continue()
    endif()
    file(GLOB_RECURSE _files "${SOURCE_DIR}/${_folder}/*.h" "${SOURCE_DIR}/${_folder}/*.cpp")
    foreach(_file IN LISTS _files)
        file(STRINGS "${_file}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
        foreach(_line IN LISTS _includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" _target "${_line}")
            list(FIND TALVO_CORE_LAYERS "${_target}" _targetRank)
            file(RELATIVE_PATH _shown "${SOURCE_DIR}" "${_file}")
            if(_targetRank EQUAL -1)
                string(APPEND _violations "  ${_shown}: includes \"${_target}/…\", which is not a core folder\n")
            elseif(_targetRank GREATER _rank)
                string(APPEND _violations "  ${_shown}: ${_folder} includes ${_target}, which sits above it\n")
            endif()
        endforeach()
    endforeach()
endforeach()

if(_violations)
    message(FATAL_ERROR "Upward includes in the core:\n${_violations}")
endif()
message(STATUS "Core layers hold: ${TALVO_CORE_LAYERS}")
