#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that building and testing Talvomat need,
# and only those that are missing. Safe to run again and again.
set -euo pipefail

packages=(
    cmake ninja-build g++ mold pkg-config ccache git
    dpkg-dev openssl
    # The package's checks (scripts/check-package.sh): hardening-check comes
    # with devscripts, desktop-file-validate with desktop-file-utils.
    lintian appstream devscripts desktop-file-utils
    libicu-dev nlohmann-json3-dev libsodium-dev libarchive-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    ripgrep
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev libfontconfig-dev
    dbus dbus-x11 xvfb bash zsh
    # The fonts the tests draw with (DejaVu Sans for the interface, DejaVu Sans
    # Mono and Serif, Noto Sans Mono), and a fallback font with CJK letters and
    # no combining marks (Droid Sans Fallback), for marks drawn from another
    # font than their letter's.
    fonts-dejavu-core fonts-noto-mono fonts-droid-fallback
    # Qt's own dialogs in Polish, and the symbols Claude Code draws (⏺ ⎿ ⏵ ✻):
    # the smallest Debian font package found to hold all four.
    qt6-translations-l10n fonts-symbola
    # Wayland, a platform the program supports: Qt's plugin, and for the test
    # that starts the program on it a headless compositor (with its
    # screenshooter) and the accessibility bus the test presses menu items
    # through.
    qt6-wayland weston at-spi2-core
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "Instaluję brakujące pakiety: ${missing[*]}"
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
