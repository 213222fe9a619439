#!/bin/sh
# sign.sh FILE: signs the Windows program FILE in place with osslsigncode
# (Authenticode, SHA-256), with the key that the environment names:
#   SIGN_PKCS12=FILE SIGN_PASSWORD_FILE=FILE   a PKCS#12 file holding the
#                      certificate and its key, and a file holding its password
#   SIGN_PKCS11_MODULE=LIBRARY SIGN_PKCS11_KEY=URI SIGN_CERTS=FILE
#                      a key on a token or hardware module, through its PKCS#11
#                      library, and the certificate chain in a file
# and, with SIGN_TIMESTAMP_URL, a time stamp from that RFC 3161 server, which
# keeps the signature valid after the certificate expires. Nothing is written
# to FILE unless the signing succeeds. KELPFORGE_SIGN_URL is the address the
# signature names for the program.
set -eu
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: sign.sh FILE" >&2
  exit 2
fi
file=$1
set --
if [ -n "${SIGN_PKCS12:-}" ]; then
  set -- -pkcs12 "$SIGN_PKCS12"
  [ -z "${SIGN_PASSWORD_FILE:-}" ] || set -- "$@" -readpass "$SIGN_PASSWORD_FILE"
elif [ -n "${SIGN_PKCS11_KEY:-}" ]; then
  if [ -z "${SIGN_PKCS11_MODULE:-}" ] || [ -z "${SIGN_CERTS:-}" ]; then
    echo "sign.sh: SIGN_PKCS11_KEY needs SIGN_PKCS11_MODULE and SIGN_CERTS" >&2
    exit 2
  fi
  set -- -pkcs11module "$SIGN_PKCS11_MODULE" -key "$SIGN_PKCS11_KEY" -certs "$SIGN_CERTS"
  [ -z "${SIGN_PASSWORD_FILE:-}" ] || set -- "$@" -readpass "$SIGN_PASSWORD_FILE"
else
  echo "sign.sh: no key: set SIGN_PKCS12 or SIGN_PKCS11_KEY" >&2
  exit 2
fi
[ -z "${SIGN_TIMESTAMP_URL:-}" ] || set -- "$@" -ts "$SIGN_TIMESTAMP_URL"
[ -z "${KELPFORGE_SIGN_URL:-}" ] || set -- "$@" -i "$KELPFORGE_SIGN_URL"
signed=$file.signed
rm -f "$signed"
if ! osslsigncode sign "$@" -h sha256 -n "Kelpforge Tunnel" -in "$file" -out "$signed" >"$signed.log" 2>&1; then
  echo "sign.sh: osslsigncode could not sign $file:" >&2
  cat "$signed.log" >&2
  rm -f "$signed" "$signed.log"
  exit 1
fi
rm -f "$signed.log"
mv "$signed" "$file"
