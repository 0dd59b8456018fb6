#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it as a Debian
# reviewer and a software centre would: lintian (no error, no warning) and
# appstreamcli on the AppStream metadata. Skips a check whose tool the machine
# lacks.
#
#   scripts/check-package.sh BUILD_FOLDER
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "$1")

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The package's own staging, away from the build folder's install manifest.
(cd "$build" && cpack -G DEB -B "$out" >/dev/null 2>&1) || { echo "cpack failed" >&2; exit 1; }
deb=$(find "$out" -maxdepth 1 -name 'talvomat_*.deb' | head -n 1)
[[ -n $deb ]] || { echo "cpack made no package" >&2; exit 1; }
echo "Pakiet: $(basename "$deb")"

status=0
if command -v lintian >/dev/null; then
    lintian --tag-display-limit 0 --fail-on error,warning "$deb" || status=1
else
    echo "lintian nie jest zainstalowany: pomijam."
fi
if command -v appstreamcli >/dev/null; then
    dpkg-deb -x "$deb" "$out/root"
    appstreamcli validate --no-net --explain "$out"/root/usr/share/metainfo/*.metainfo.xml || status=1
else
    echo "appstreamcli nie jest zainstalowany: pomijam."
fi
exit $status
