#!/usr/bin/env bash
# Makes a release the updater takes, from a build: the package (the install
# folder, Info.json and bin/ with both programs and the network module, as a
# ZIP holding "Talvomat/"), its SHA-256 and latest.json, the manifest signed
# with the caller's Ed25519 key (made by make-release-key.sh). Upload both
# files so that the package answers at the URL given and the manifest at
# https://<TALVO_UPDATE_HOST>/assets/talvomat/latest.json.
#
#   scripts/make-release.sh [--notes TEXT] BUILD_FOLDER PRIVATE_KEY PACKAGE_URL_BASE OUTPUT_FOLDER
#
# The version is the build's (project(VERSION) in CMakeLists.txt). The
# manifest signs "talvomat", the version and the package's digest, one per
# line; the URL and the notes are not covered.
set -euo pipefail

usage() {
    echo "Użycie: $0 [--notes TEKST] FOLDER_KOMPILACJI KLUCZ_PRYWATNY ADRES_FOLDERU_PACZEK FOLDER_WYNIKOWY" >&2
    exit 2
}

notes=""
has_notes=0
if [[ ${1:-} == --notes ]]; then
    (($# >= 2)) || usage
    notes=$2
    has_notes=1
    shift 2
fi
(($# == 4)) || usage
build=$1 key=$2 base=${3%/} out=$4

fail() { echo "$*" >&2; exit 1; }
command -v openssl >/dev/null || fail "Brak programu openssl (apt-get install openssl)."
[[ -f $build/CMakeCache.txt ]] || fail "„$build” nie jest folderem kompilacji (brak CMakeCache.txt)."
[[ -r $key ]] || fail "Nie mogę odczytać klucza „$key”."
[[ $base =~ ^[A-Za-z][A-Za-z0-9+.-]*://[^[:space:]\"\\]+$ ]] || fail "„$3” nie jest adresem URL."

# JSON string: the characters JSON forbids raw are escaped.
json_string() {
    local s=$1 out="" c i
    for ((i = 0; i < ${#s}; i++)); do
        c=${s:i:1}
        case $c in
            '"') out+='\"' ;;
            '\') out+='\\' ;;
            $'\n') out+='\n' ;;
            $'\r') out+='\r' ;;
            $'\t') out+='\t' ;;
            [[:cntrl:]]) out+=$(printf '\\u%04x' "'$c") ;;
            *) out+=$c ;;
        esac
    done
    printf '"%s"' "$out"
}

work=$(mktemp -d)
# This script's install into a temporary folder must not take the place of
# what the user's own install listed.
source "$(dirname "$0")/install-lists.sh"
keep_install_lists "$build" "$work"
trap 'restore_install_lists; rm -rf "$work"' EXIT

# The package is what an install puts in its install folder, so the updater
# swaps in exactly what `cmake --install` would place.
cmake --install "$build" --prefix "$work/prefix" --strip >/dev/null \
    || fail "Instalacja z „$build” się nie udała — zbuduj najpierw Talvomat, talvomat-hook i talvomat-net."
folder=$(sed -n 's/^TALVO_INSTALL_FOLDER:[A-Z]*=//p' "$build/CMakeCache.txt")
mv "$work/prefix/${folder:-lib/talvomat}" "$work/Talvomat"
version=$(sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' "$work/Talvomat/Info.json")
[[ -n $version ]] || fail "Info.json kompilacji nie podaje wersji."
for f in bin/Talvomat bin/talvomat-hook bin/libtalvomat-net.so; do
    [[ -f $work/Talvomat/$f ]] || fail "W kompilacji brak $f."
done

mkdir -p "$out"
name="talvomat-$version.zip"
(cd "$work" && cmake -E tar cf "$work/$name" --format=zip -- Talvomat)
mv "$work/$name" "$out/$name"
digest=$(sha256sum "$out/$name" | cut -d' ' -f1)

printf 'talvomat\n%s\n%s' "$version" "$digest" > "$work/message"
signature=$(openssl pkeyutl -sign -inkey "$key" -rawin -in "$work/message" | base64 -w0)
# Checked against the key's own public half before anything is published.
openssl pkey -in "$key" -pubout -out "$work/public.pem"
printf '%s' "$signature" | base64 -d > "$work/signature"
openssl pkeyutl -verify -pubin -inkey "$work/public.pem" -rawin -in "$work/message" -sigfile "$work/signature" \
    >/dev/null || fail "Podpis nie przeszedł sprawdzenia."

{
    printf '{"version":%s,"url":%s,"sha256":"%s","signature":"%s"' \
        "$(json_string "$version")" "$(json_string "$base/$name")" "$digest" "$signature"
    ((has_notes)) && printf ',"notes":%s' "$(json_string "$notes")"
    printf ',"published":"%s"}\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)"
} > "$out/latest.json.tmp"
mv "$out/latest.json.tmp" "$out/latest.json"

# The version's line in the source's list of releases, dated today: the
# package's changelog, its AppStream metadata and the manual page take their
# entries and dates from there. A version listed already keeps its line.
source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
releases=$source/doc/releases.txt
if [[ -f $releases ]] && ! grep -q "^${version//./\\.}"$'\t' "$releases"; then
    changes=$(printf '%s' "${notes:-Release $version.}" | head -n 1 | tr '\t;' ' ,')
    line=$(printf '%s\t%s\t%s' "$version" "$(date -u +%Y-%m-%d)" "$changes")
    LINE=$line awk '!done && !/^#/ { print ENVIRON["LINE"]; done = 1 } { print } END { if (!done) print ENVIRON["LINE"] }' \
        "$releases" > "$releases.tmp" && mv "$releases.tmp" "$releases"
    echo "Dopisano wydanie $version do $releases."
fi

echo "Wydanie $version:"
echo "  $out/$name  (sha256 $digest)"
echo "  $out/latest.json"
