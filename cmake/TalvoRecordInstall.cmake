# Run at the end of an install: writes TALVO_INSTALL_RECORD, what the
# `uninstall` target removes: the prefix on the first line, then every file
# the install placed. An install staged with DESTDIR (CPack's, for the
# package) is not where it will run and writes nothing, so building the
# package never changes what the uninstall removes, as it would through the
# build's install_manifest.txt, which CPack rewrites.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
    return()
endif()
set(_record "${CMAKE_INSTALL_PREFIX}")
foreach(_file ${CMAKE_INSTALL_MANIFEST_FILES})
    string(APPEND _record "\n${_file}")
endforeach()
file(WRITE "${TALVO_INSTALL_RECORD}" "${_record}\n")
