# Run at the end of an install: writes TALVO_INSTALL_RECORD, what the
# `uninstall` target removes: the prefix on the first line, then every file
# the install placed, then (each ending in "/") the folders it created
# (TALVO_CREATED_FOLDERS, from TalvoInstallFolders.cmake). An install over an
# earlier one into the same prefix finds those folders there already: the
# earlier record's folders that still exist stay in the record, so that
# installing twice does not make them the user's. An install staged with
# DESTDIR (CPack's, for the package) is not where it will run and writes
# nothing, so building the package never changes what the uninstall removes,
# as it would through the build's install_manifest.txt, which CPack rewrites.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
    return()
endif()
set(_created ${TALVO_CREATED_FOLDERS})
if(EXISTS "${TALVO_INSTALL_RECORD}")
    file(STRINGS "${TALVO_INSTALL_RECORD}" _earlier)
    list(POP_FRONT _earlier _earlierPrefix)
    if(_earlierPrefix STREQUAL CMAKE_INSTALL_PREFIX)
        foreach(_line ${_earlier})
            if(_line MATCHES "^(.+)/$" AND IS_DIRECTORY "${CMAKE_MATCH_1}")
                list(APPEND _created "${CMAKE_MATCH_1}")
            endif()
        endforeach()
    endif()
endif()
list(REMOVE_DUPLICATES _created)
set(_record "${CMAKE_INSTALL_PREFIX}")
foreach(_file ${CMAKE_INSTALL_MANIFEST_FILES})
    string(APPEND _record "\n${_file}")
endforeach()
foreach(_folder ${_created})
    string(APPEND _record "\n${_folder}/")
endforeach()
file(WRITE "${TALVO_INSTALL_RECORD}" "${_record}\n")
