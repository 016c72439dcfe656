#!/usr/bin/env bash
# Authenticode signatures on the Windows files with osslsigncode.
#   scripts/sign-windows.sh sign CERT KEY FILE...   sign each file in place (SHA-256; a file
#                                                   signed before gets the new signature only)
#   scripts/sign-windows.sh verify CERT FILE...     check each signature against CERT as the root
#   scripts/sign-windows.sh test-certificate DIR    a throwaway code-signing certificate for CI:
#                                                   DIR/cert.pem and DIR/key.pem, valid 2 days
# MIREQ_SIGN_TIMESTAMP=<url> adds a time stamp from that server when signing.
set -euo pipefail
what=${1:-}
shift || true

case "$what" in
  sign)
    cert=$1 key=$2
    shift 2
    for file in "$@"; do
      unsigned="$file.unsigned" signed="$file.signed"
      osslsigncode remove-signature -in "$file" -out "$unsigned" >/dev/null 2>&1 ||
        cp "$file" "$unsigned"
      stamp=()
      [[ -n "${MIREQ_SIGN_TIMESTAMP:-}" ]] && stamp=(-ts "$MIREQ_SIGN_TIMESTAMP")
      osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n "Mireq" "${stamp[@]}" \
        -in "$unsigned" -out "$signed" >/dev/null
      mv "$signed" "$file"
      rm -f "$unsigned"
      echo "sign-windows: signed $file"
    done
    ;;
  verify)
    cert=$1
    shift
    status=0
    for file in "$@"; do
      if osslsigncode verify -CAfile "$cert" -in "$file" >/dev/null 2>&1; then
        echo "[  OK  ] signature of $file"
      else
        echo "[ FAIL ] signature of $file"
        status=1
      fi
    done
    exit $status
    ;;
  test-certificate)
    dir=$1
    mkdir -p "$dir"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Mireq test signing" \
      -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
      -keyout "$dir/key.pem" -out "$dir/cert.pem" >/dev/null 2>&1
    ;;
  *)
    echo "sign-windows: sign CERT KEY FILE..., verify CERT FILE... or test-certificate DIR" >&2
    exit 2
    ;;
esac
