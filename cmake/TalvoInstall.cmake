# Install rules and the Debian package.
#
# The updater replaces one folder as a whole: the folder above its
# executable's, recognised by its Info.json. So the programs and the network
# module sit in <prefix>/lib/talvomat/bin (the settings file names the hook
# beside the executable), Info.json in <prefix>/lib/talvomat, and everything
# outside that folder (the command, the desktop entry, the icon) points into
# it and stays valid across an update.

set(TALVO_INSTALL_FOLDER "lib/talvomat" CACHE STRING "The install folder the updater swaps, relative to the prefix")

# The install folder's Info.json carries the version the updater compares;
# the program's own version is what it reports without one, so both must agree.
file(STRINGS "${PROJECT_SOURCE_DIR}/Sources/TalvoCore/Support/TalvoCoreInfo.h" _talvo_core_version
     REGEX "version = \"[^\"]*\"")
string(REGEX REPLACE ".*version = \"([^\"]*)\".*" "\\1" _talvo_core_version "${_talvo_core_version}")
if(NOT _talvo_core_version STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "project(VERSION ${PROJECT_VERSION}) and TalvoCoreInfo::version (${_talvo_core_version}) differ")
endif()

set(_talvo_stage "${PROJECT_BINARY_DIR}/install-files")
file(WRITE "${_talvo_stage}/Info.json.in" "{\"identifier\": \"@TALVO_APP_IDENTIFIER@\", \"version\": \"@PROJECT_VERSION@\"}\n")
configure_file("${_talvo_stage}/Info.json.in" "${_talvo_stage}/Info.json" @ONLY)
# Relative, so it holds wherever the prefix is, and DESTDIR staging too.
file(CREATE_LINK "../${TALVO_INSTALL_FOLDER}/bin/Talvomat" "${_talvo_stage}/talvomat" SYMBOLIC)

install(TARGETS Talvomat talvomat-hook RUNTIME DESTINATION "${TALVO_INSTALL_FOLDER}/bin")
install(TARGETS talvomat-net LIBRARY DESTINATION "${TALVO_INSTALL_FOLDER}/bin")
install(FILES "${_talvo_stage}/Info.json" DESTINATION "${TALVO_INSTALL_FOLDER}")
install(PROGRAMS "${_talvo_stage}/talvomat" DESTINATION bin)
install(FILES "${PROJECT_SOURCE_DIR}/Sources/Talvomat/Resources/talvomat.svg"
        DESTINATION share/icons/hicolor/scalable/apps)
install(CODE "set(TALVO_DESKTOP_SOURCE \"${PROJECT_SOURCE_DIR}/Sources/Talvomat/Resources/talvomat.desktop\")")
install(SCRIPT "${PROJECT_SOURCE_DIR}/cmake/TalvoInstallDesktopEntry.cmake")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talvomat)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Talvomat <talvomat@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Workspace for many Claude Code sessions, each in its own terminal pane")
# Installed with DESTDIR into the staging folder and the final prefix, so the
# desktop entry names the command at /usr, not in the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the programs need at run time without linking it: git for the changes
# and worktrees, libarchive opened at the first unpacking, Qt's platform
# plugins (X11 and Wayland: Qt picks Wayland wherever WAYLAND_DISPLAY is
# set) and its Polish translations, and a font with the symbols Claude Code
# draws.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "git, libarchive13, qt6-qpa-plugins, qt6-wayland, qt6-translations-l10n, fonts-dejavu-core, fonts-symbola")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dbus-user-session, xdg-desktop-portal")
include(CPack)
