# Run first of the install rules: notes in TALVO_CREATED_FOLDERS the folders
# this install is about to create, those of TALVO_INSTALL_DESTINATIONS
# (relative to the prefix) and every folder above them up to the prefix
# itself that does not exist yet. TalvoRecordInstall.cmake writes them into
# the record, so that the uninstall removes what the install made and never a
# folder that was there before it (/usr/local/share/man, a user's ~/.local).

set(TALVO_CREATED_FOLDERS)
set(_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/+$" "" _root "${_root}")
foreach(_destination ${TALVO_INSTALL_DESTINATIONS})
    set(_folder "${_root}/${_destination}")
    # Up to the prefix, never above it: what holds the prefix is no part of the install.
    while(NOT IS_DIRECTORY "${_folder}")
        list(APPEND TALVO_CREATED_FOLDERS "${_folder}")
        string(FIND "${_folder}" "${_root}/" _below)
        if(NOT _below EQUAL 0)
            break()
        endif()
        get_filename_component(_folder "${_folder}" DIRECTORY)
    endwhile()
endforeach()
list(REMOVE_DUPLICATES TALVO_CREATED_FOLDERS)
