#!/usr/bin/env bash
# Makes the Ed25519 key pair that signs releases. The private key goes to the
# file given (PEM, readable by you alone; keep it out of the repository); the
# public half is printed in the form a build takes:
#   cmake -DTALVO_UPDATE_PUBLIC_KEY=<printed text> …
set -euo pipefail

if (($# != 1)); then
    echo "Użycie: $0 PLIK_KLUCZA_PRYWATNEGO" >&2
    exit 2
fi
key=$1
if [[ -e $key ]]; then
    echo "Plik „$key” już istnieje — nie nadpisuję klucza." >&2
    exit 1
fi
command -v openssl >/dev/null || { echo "Brak programu openssl (apt-get install openssl)." >&2; exit 1; }

(umask 077 && openssl genpkey -algorithm ed25519 -out "$key")
# The DER form of an Ed25519 public key ends with its 32 raw bytes.
openssl pkey -in "$key" -pubout -outform DER | tail -c 32 | base64 -w0
echo
