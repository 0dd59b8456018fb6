#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it as a Debian
# reviewer and a software centre would: lintian (no error, no warning),
# appstreamcli on the AppStream metadata, desktop-file-validate on the
# desktop entry and hardening-check on the three programs (each protection
# Debian's build flags give must be there). Skips a check whose tool the
# machine lacks. The build's install lists (CPack's staging rewrites
# install_manifest.txt) are left as they were.
#
#   scripts/check-package.sh BUILD_FOLDER
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "$1")

out=$(mktemp -d)
source scripts/install-lists.sh
keep_install_lists "$build" "$out"
trap 'restore_install_lists; rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out/deb" >/dev/null 2>&1) || { echo "cpack failed" >&2; exit 1; }
deb=$(find "$out/deb" -maxdepth 1 -name 'talvomat_*.deb' | head -n 1)
[[ -n $deb ]] || { echo "cpack made no package" >&2; exit 1; }
echo "Pakiet: $(basename "$deb")"

status=0
if command -v lintian >/dev/null; then
    lintian --tag-display-limit 0 --fail-on error,warning "$deb" || status=1
else
    echo "lintian nie jest zainstalowany: pomijam."
fi
dpkg-deb -x "$deb" "$out/root"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net --explain "$out"/root/usr/share/metainfo/*.metainfo.xml || status=1
else
    echo "appstreamcli nie jest zainstalowany: pomijam."
fi
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$out/root/usr/share/applications/talvomat.desktop" || status=1
else
    echo "desktop-file-validate nie jest zainstalowany: pomijam."
fi
if command -v hardening-check >/dev/null; then
    # Control flow integrity is not among Debian 12's default flags.
    hardening-check --nocfprotection "$out"/root/usr/lib/talvomat/bin/{Talvomat,talvomat-hook,libtalvomat-net.so} \
        || status=1
else
    echo "hardening-check nie jest zainstalowany: pomijam."
fi
exit $status
