# Sourced by the scripts that install a build somewhere of their own (the
# release, the package): `cmake --install` rewrites the build's
# install_manifest.txt, and an install without DESTDIR the record
# talvomat-install.txt the uninstall reads. Both list what the user's own
# install placed, so they are kept aside and put back when the script ends.
#
#   keep_install_lists BUILD_FOLDER SPARE_FOLDER
#   restore_install_lists

keep_install_lists() {
    _lists_build=$1 _lists_spare=$2
    local name
    for name in install_manifest.txt talvomat-install.txt; do
        if [[ -f $_lists_build/$name ]]; then
            cp -p "$_lists_build/$name" "$_lists_spare/$name"
        fi
    done
}

restore_install_lists() {
    local name
    for name in install_manifest.txt talvomat-install.txt; do
        if [[ -f $_lists_spare/$name ]]; then
            cp -p "$_lists_spare/$name" "$_lists_build/$name"
        else
            rm -f "$_lists_build/$name"
        fi
    done
}
