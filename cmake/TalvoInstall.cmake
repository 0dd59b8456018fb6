# Install rules and the Debian package.
#
# The updater replaces one folder as a whole, exchanging it with the new one
# in a single renameat2(2): the folder above its executable's, recognised by
# its Info.json. So the programs and the network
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

# The icon at the hicolor theme's sizes, rendered from the SVG at build time,
# for menus and launchers that take no SVG.
set(_talvo_icon_sizes 16 22 24 32 48 64 128 256 512)
# Every folder the rules below install into, relative to the prefix. First of
# the rules: which of them (and of the folders above them) the install is
# about to create, so that the uninstall removes those once empty and no
# other. A new destination below must be listed here too.
set(_talvo_destinations bin "${TALVO_INSTALL_FOLDER}/bin" share/applications share/metainfo share/doc/talvomat
    share/man/man1 share/icons/hicolor/scalable/apps)
foreach(_size ${_talvo_icon_sizes})
    list(APPEND _talvo_destinations "share/icons/hicolor/${_size}x${_size}/apps")
endforeach()
install(CODE "set(TALVO_INSTALL_DESTINATIONS \"${_talvo_destinations}\")")
install(SCRIPT "${PROJECT_SOURCE_DIR}/cmake/TalvoInstallFolders.cmake")

install(TARGETS Talvomat talvomat-hook RUNTIME DESTINATION "${TALVO_INSTALL_FOLDER}/bin")
install(TARGETS talvomat-net LIBRARY DESTINATION "${TALVO_INSTALL_FOLDER}/bin")
install(FILES "${_talvo_stage}/Info.json" DESTINATION "${TALVO_INSTALL_FOLDER}")
install(PROGRAMS "${_talvo_stage}/talvomat" DESTINATION bin)
install(FILES "${PROJECT_SOURCE_DIR}/Sources/Talvomat/Resources/talvomat.svg"
        DESTINATION share/icons/hicolor/scalable/apps)
install(CODE "set(TALVO_DESKTOP_SOURCE \"${PROJECT_SOURCE_DIR}/Sources/Talvomat/Resources/talvomat.desktop\")")
install(SCRIPT "${PROJECT_SOURCE_DIR}/cmake/TalvoInstallDesktopEntry.cmake")

# Who answers for the package: a fork that publishes packages sets its own.
set(TALVO_PACKAGE_MAINTAINER "The Talvomat developers <talvomat@example.org>" CACHE STRING
    "The Debian package's maintainer, \"Name <address>\" (also in its changelog and copyright)")
# The AppStream component id, in reverse-DNS form as software centres expect.
set(TALVO_APPSTREAM_ID "io.github.talvomat.talvomat" CACHE STRING "The AppStream component id")

add_executable(talvo-icon-sizes "${PROJECT_SOURCE_DIR}/Sources/talvo-icon-sizes/main.cpp")
target_link_libraries(talvo-icon-sizes PRIVATE Qt6::Gui Qt6::Svg)
set_target_properties(talvo-icon-sizes PROPERTIES UNITY_BUILD OFF)
set(_talvo_icon_pngs)
foreach(_size ${_talvo_icon_sizes})
    list(APPEND _talvo_icon_pngs "${_talvo_stage}/icons/talvomat-${_size}.png")
    install(FILES "${_talvo_stage}/icons/talvomat-${_size}.png"
            DESTINATION "share/icons/hicolor/${_size}x${_size}/apps" RENAME talvomat.png)
endforeach()
add_custom_command(OUTPUT ${_talvo_icon_pngs}
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_talvo_stage}/icons"
    COMMAND talvo-icon-sizes "${PROJECT_SOURCE_DIR}/Sources/Talvomat/Resources/talvomat.svg"
            "${_talvo_stage}/icons" ${_talvo_icon_sizes}
    DEPENDS talvo-icon-sizes "${PROJECT_SOURCE_DIR}/Sources/Talvomat/Resources/talvomat.svg"
    COMMENT "Rendering the icon's PNG sizes")

# The manual page, the copyright file, the changelog and the AppStream
# metadata, with the version and the maintainer of this build; Debian wants the
# page and the changelog compressed, reproducibly (no name or time in the gzip
# header).
set(TALVO_VERSION "${PROJECT_VERSION}")
include(TalvoReleases)
configure_file("${PROJECT_SOURCE_DIR}/doc/talvomat.1" "${_talvo_stage}/talvomat.1" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/doc/copyright.in" "${_talvo_stage}/copyright" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/doc/changelog.in" "${_talvo_stage}/changelog" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/doc/talvomat.metainfo.xml.in"
               "${_talvo_stage}/${TALVO_APPSTREAM_ID}.metainfo.xml" @ONLY)
find_program(TALVO_GZIP gzip REQUIRED)
add_custom_command(OUTPUT "${_talvo_stage}/talvomat.1.gz" "${_talvo_stage}/changelog.gz"
    COMMAND "${TALVO_GZIP}" -9nkf "${_talvo_stage}/talvomat.1" "${_talvo_stage}/changelog"
    DEPENDS "${_talvo_stage}/talvomat.1" "${_talvo_stage}/changelog"
    COMMENT "Compressing the manual page and the changelog")
add_custom_target(talvo-install-files ALL DEPENDS ${_talvo_icon_pngs}
    "${_talvo_stage}/talvomat.1.gz" "${_talvo_stage}/changelog.gz")
# Building the program is enough to install it.
add_dependencies(Talvomat talvo-install-files)
install(FILES "${_talvo_stage}/talvomat.1.gz" DESTINATION share/man/man1)
install(FILES "${_talvo_stage}/copyright" "${_talvo_stage}/changelog.gz" DESTINATION share/doc/talvomat)
install(FILES "${_talvo_stage}/${TALVO_APPSTREAM_ID}.metainfo.xml" DESTINATION share/metainfo)
# Last of the rules: the record of this install for the uninstall.
set(_talvo_install_record "${PROJECT_BINARY_DIR}/talvomat-install.txt")
install(CODE "set(TALVO_INSTALL_RECORD \"${_talvo_install_record}\")")
install(SCRIPT "${PROJECT_SOURCE_DIR}/cmake/TalvoRecordInstall.cmake")

# Removes what the last install of this build placed: the program's folder
# whole (an update may have added files to it), the files outside it the
# install listed, and the folders the updater made beside it.
add_custom_target(uninstall
    COMMAND "${CMAKE_COMMAND}" "-DRECORD=${_talvo_install_record}"
            "-DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt"
            "-DBUILD_PREFIX=${CMAKE_INSTALL_PREFIX}"
            "-DINSTALL_FOLDER=${TALVO_INSTALL_FOLDER}"
            "-DIDENTIFIER=${TALVO_APP_IDENTIFIER}"
            -P "${PROJECT_SOURCE_DIR}/cmake/TalvoUninstall.cmake"
    COMMENT "Removing the installed files"
    USES_TERMINAL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talvomat)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${TALVO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TALVO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "workspace for many Claude Code sessions at once")
# The extended description (CPack puts the summary above it): what the
# package is, for a reader of `apt show`.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Talvomat runs many Claude Code sessions side by side, each in its own
terminal pane. Panes are grouped by project folder and tiled in split
layouts, and every session shows whether Claude is working, waiting for an
answer or done. Around that: resuming and searching past conversations,
token costs, git changes and worktree copies, a file tree and preview,
command buttons, a command palette, a plugin and skill manager, themes and
desktop notifications. The interface is in Polish.
.
Claude Code itself (the claude command) is installed separately.")
# Installed with DESTDIR into the staging folder and the final prefix, so the
# desktop entry names the command at /usr, not in the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the programs need at run time without linking it: git for the changes
# and worktrees, libarchive opened at the first unpacking, Qt's platform
# plugins (X11 and Wayland: Qt picks Wayland wherever WAYLAND_DISPLAY is
# set) and its Polish translations, and a font with the symbols Claude Code
# draws.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "git, libarchive13, qt6-qpa-plugins, qt6-wayland, qt6-translations-l10n, fonts-dejavu-core, fonts-symbola")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dbus-user-session, xdg-desktop-portal")
# The package's Info.json says the package manager owns the install.
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/TalvoMarkPackaged.cmake")
include(CPack)
