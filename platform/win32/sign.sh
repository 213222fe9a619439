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
# to FILE unless the signing succeeds and the signature verifies (against the
# system's certificate authorities and the chain the key comes with).
# KELPFORGE_SIGN_URL is the address the signature names for the program.
#
# sign.sh --check: only checks the key, as every signing does first: a
# certificate outside its dates, or not for code signing, which Windows would
# reject, is refused with status 2; no time stamp asked for, a warning.
set -eu
if [ $# -ne 1 ] || { [ "$1" != --check ] && [ ! -f "$1" ]; }; then
  echo "usage: sign.sh FILE | sign.sh --check" >&2
  exit 2
fi
file=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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

# The signing certificate (the first of the chain) and the chain it comes with.
if [ -n "${SIGN_PKCS12:-}" ]; then
  [ -f "$SIGN_PKCS12" ] || { echo "sign.sh: no such file: $SIGN_PKCS12" >&2; exit 2; }
  pass=pass:
  [ -z "${SIGN_PASSWORD_FILE:-}" ] || pass=file:$SIGN_PASSWORD_FILE
  openssl pkcs12 -in "$SIGN_PKCS12" -passin "$pass" -nokeys -out "$work/chain.pem" 2>"$work/log" ||
    { echo "sign.sh: cannot read $SIGN_PKCS12 with its password:" >&2; cat "$work/log" >&2; exit 2; }
  openssl pkcs12 -in "$SIGN_PKCS12" -passin "$pass" -nokeys -clcerts -out "$work/signer.pem" 2>/dev/null
else
  [ -f "$SIGN_CERTS" ] || { echo "sign.sh: no such file: $SIGN_CERTS" >&2; exit 2; }
  cp "$SIGN_CERTS" "$work/chain.pem"
  openssl x509 -in "$SIGN_CERTS" -out "$work/signer.pem" 2>/dev/null
fi
subject=$(openssl x509 -in "$work/signer.pem" -noout -subject 2>/dev/null) ||
  { echo "sign.sh: the key comes with no certificate" >&2; exit 2; }
now=$(date -u +%s)
starts=$(date -u -d "$(openssl x509 -in "$work/signer.pem" -noout -startdate | cut -d= -f2)" +%s)
ends=$(date -u -d "$(openssl x509 -in "$work/signer.pem" -noout -enddate | cut -d= -f2)" +%s)
if [ "$now" -lt "$starts" ] || [ "$now" -ge "$ends" ]; then
  echo "sign.sh: the certificate ($subject) is valid from $(date -u -d "@$starts" +%F) to" \
       "$(date -u -d "@$ends" +%F), not now: Windows would reject its signatures" >&2
  exit 2
fi
if ! openssl x509 -in "$work/signer.pem" -noout -ext extendedKeyUsage 2>/dev/null | grep -q 'Code Signing'; then
  echo "sign.sh: the certificate ($subject) is not for code signing (no Code Signing in its" \
       "extended key usage): Windows would reject its signatures" >&2
  exit 2
fi
if [ -z "${SIGN_TIMESTAMP_URL:-}" ]; then
  [ "$file" != --check ] ||
    echo "sign.sh: warning: no time stamp (SIGN_TIMESTAMP_URL): the signatures lapse with the certificate on $(date -u -d "@$ends" +%F)" >&2
else
  set -- "$@" -ts "$SIGN_TIMESTAMP_URL"
fi
[ "$file" != --check ] || exit 0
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
# Held to what Windows checks: the chain to a certificate authority and the
# certificate's dates (or the time stamp's).
[ ! -f /etc/ssl/certs/ca-certificates.crt ] || cat /etc/ssl/certs/ca-certificates.crt >"$work/cas.pem"
cat "$work/chain.pem" >>"$work/cas.pem"
if ! osslsigncode verify -CAfile "$work/cas.pem" -TSA-CAfile "$work/cas.pem" -in "$signed" \
  >"$work/verify.log" 2>&1; then
  echo "sign.sh: the signature of $file does not verify:" >&2
  grep -v '^$' "$work/verify.log" | tail -n 5 >&2
  rm -f "$signed"
  exit 1
fi
mv "$signed" "$file"
