# Run by the `uninstall` target: removes every file the last install listed in
# its manifest, then the folders the updater made beside the install folder
# (an unpacked update, the previous version kept after a swap), then the
# folders the removals left empty. Needs MANIFEST and INSTALL_FOLDER (relative
# to the prefix, as the install rules name it).

if(NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "Nie ma listy zainstalowanych plików: ${MANIFEST}. Najpierw zainstaluj (cmake --install).")
endif()
file(STRINGS "${MANIFEST}" _files)
set(_folders)
foreach(_file ${_files})
    if(IS_SYMLINK "${_file}" OR EXISTS "${_file}")
        message(STATUS "Usuwam: ${_file}")
        file(REMOVE "${_file}")
    endif()
    get_filename_component(_folder "${_file}" DIRECTORY)
    list(APPEND _folders "${_folder}")
endforeach()

# The install folder is <prefix>/<INSTALL_FOLDER>: find the prefix from a file
# inside it, and the updater's folders beside it.
set(_prefix "")
foreach(_file ${_files})
    string(FIND "${_file}" "/${INSTALL_FOLDER}/" _at)
    if(_at GREATER -1)
        string(SUBSTRING "${_file}" 0 ${_at} _prefix)
        break()
    endif()
endforeach()
if(_prefix STREQUAL "")
    return()
endif()
get_filename_component(_parent "${_prefix}/${INSTALL_FOLDER}" DIRECTORY)
file(GLOB _left LIST_DIRECTORIES true "${_parent}/.talvomat-update-*" "${_parent}/.Talvomat-poprzednia")
foreach(_folder ${_left})
    message(STATUS "Usuwam: ${_folder}")
    file(REMOVE_RECURSE "${_folder}")
endforeach()

# The program's own folders go once empty, deepest first; folders it shares
# with other programs (bin, share/applications, the icon theme) stay.
list(REMOVE_DUPLICATES _folders)
list(SORT _folders ORDER DESCENDING)
foreach(_folder ${_folders})
    string(FIND "${_folder}/" "${_prefix}/${INSTALL_FOLDER}/" _inInstall)
    if(NOT _inInstall EQUAL 0 AND NOT _folder STREQUAL "${_prefix}/share/doc/talvomat")
        continue()
    endif()
    file(GLOB _inside LIST_DIRECTORIES true "${_folder}/*" "${_folder}/.*")
    if(IS_DIRECTORY "${_folder}" AND NOT _inside)
        file(REMOVE_RECURSE "${_folder}")
    endif()
endforeach()
