# Run by the `uninstall` target. Removes the program's install folder whole
# (<prefix>/<INSTALL_FOLDER>: a self-update replaces it as one unit and may
# have added files the install never listed), every other file the last
# install listed, the folders the updater made beside the install folder (an
# unpacked update, the previous version kept after a swap), then the
# program's folders and those the install created that the removals left
# empty; a folder that was there before the install stays, empty or not.
#
# What the install placed comes from RECORD, written by the install itself
# (its prefix on the first line, then the files, then the folders it created,
# each ending in "/"). A build installed before
# that record existed has only MANIFEST, CMake's install_manifest.txt, read
# against BUILD_PREFIX. Either way a list naming any file outside its prefix
# is refused whole: CPack's staging rewrites install_manifest.txt with the
# package's files, and those are dpkg's.
# Needs RECORD, MANIFEST, BUILD_PREFIX, INSTALL_FOLDER (relative to the
# prefix) and IDENTIFIER (the one Info.json carries).

if(EXISTS "${RECORD}")
    file(STRINGS "${RECORD}" _files)
    list(POP_FRONT _files _prefix)
    set(_list "${RECORD}")
elseif(EXISTS "${MANIFEST}")
    file(STRINGS "${MANIFEST}" _files)
    set(_prefix "${BUILD_PREFIX}")
    set(_list "${MANIFEST}")
else()
    message(FATAL_ERROR "Nie ma zapisu instalacji tej kompilacji (${RECORD}). Najpierw zainstaluj (cmake --install).")
endif()
if(NOT IS_ABSOLUTE "${_prefix}" OR _prefix STREQUAL "/")
    message(FATAL_ERROR "Lista ${_list} nie podaje katalogu instalacji (${_prefix}). Niczego nie usunięto.")
endif()
string(REGEX REPLACE "/+$" "" _prefix "${_prefix}")
foreach(_file ${_files})
    # No file outside the prefix, and no way out of it through "..".
    string(FIND "${_file}" "${_prefix}/" _at)
    if(NOT _at EQUAL 0 OR _file MATCHES "(^|/)\\.\\.(/|$)")
        message(FATAL_ERROR "Lista ${_list} wymienia plik spoza katalogu instalacji tej kompilacji (${_prefix}): "
                            "${_file}. Niczego nie usunięto.")
    endif()
endforeach()

# The install folder goes whole when it is this program's (its Info.json
# says so); a folder of that name holding anything else keeps what the
# install did not list.
set(_installFolder "${_prefix}/${INSTALL_FOLDER}")
set(_ours FALSE)
if(IS_DIRECTORY "${_installFolder}" AND NOT IS_SYMLINK "${_installFolder}" AND EXISTS "${_installFolder}/Info.json")
    file(READ "${_installFolder}/Info.json" _info LIMIT 65536)
    string(JSON _identifier ERROR_VARIABLE _error GET "${_info}" identifier)
    if(NOT _error AND _identifier STREQUAL IDENTIFIER)
        set(_ours TRUE)
    endif()
endif()
if(_ours)
    message(STATUS "Usuwam: ${_installFolder}")
    file(REMOVE_RECURSE "${_installFolder}")
endif()

set(_folders)
set(_created)
foreach(_file ${_files})
    if(_file MATCHES "^(.+)/$")
        list(APPEND _created "${CMAKE_MATCH_1}")
        continue()
    endif()
    if(IS_SYMLINK "${_file}" OR EXISTS "${_file}")
        message(STATUS "Usuwam: ${_file}")
        file(REMOVE "${_file}")
    endif()
    get_filename_component(_folder "${_file}" DIRECTORY)
    list(APPEND _folders "${_folder}")
endforeach()

get_filename_component(_parent "${_installFolder}" DIRECTORY)
file(GLOB _left LIST_DIRECTORIES true "${_parent}/.talvomat-update-*" "${_parent}/.Talvomat-poprzednia")
foreach(_folder ${_left})
    message(STATUS "Usuwam: ${_folder}")
    file(REMOVE_RECURSE "${_folder}")
endforeach()

# The program's own folders go once empty, and so do the folders the install
# created (share/applications where there was none, the prefix itself),
# deepest first, so that a folder emptied by the removal of the one in it
# goes too. Folders that were there before (a shared bin, the icon theme)
# stay, empty or not.
set(_removable)
foreach(_folder ${_folders})
    string(FIND "${_folder}/" "${_installFolder}/" _inInstall)
    if(_inInstall EQUAL 0 OR _folder STREQUAL "${_prefix}/share/doc/talvomat")
        list(APPEND _removable "${_folder}")
    endif()
endforeach()
list(APPEND _removable ${_created})
list(REMOVE_DUPLICATES _removable)
list(SORT _removable ORDER DESCENDING)
foreach(_folder ${_removable})
    if(IS_SYMLINK "${_folder}" OR NOT IS_DIRECTORY "${_folder}")
        continue()
    endif()
    file(GLOB _inside LIST_DIRECTORIES true "${_folder}/*" "${_folder}/.*")
    if(NOT _inside)
        message(STATUS "Usuwam pusty katalog: ${_folder}")
        file(REMOVE_RECURSE "${_folder}")
    endif()
endforeach()
