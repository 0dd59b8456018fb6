# Run by CPack on the staged files of the Debian package: its Info.json gets
# "package": "deb". An install the package manager owns is updated by it; the
# program then only says that a new version is available, and never replaces
# files dpkg keeps a record of. `cmake --install` and release packages carry
# no such key.
file(GLOB_RECURSE _talvo_infos "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/Info.json")
foreach(_info ${_talvo_infos})
    file(READ "${_info}" _text)
    string(JSON _identifier ERROR_VARIABLE _error GET "${_text}" identifier)
    if(_error)
        continue()
    endif()
    string(JSON _text SET "${_text}" package "\"deb\"")
    file(WRITE "${_info}" "${_text}\n")
endforeach()
