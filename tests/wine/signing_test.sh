#!/bin/sh
# signing_test.sh MAKE_PACKAGES ZIP INSTALLER VERSION URL EXE SCR LICENSE README ICO NSI WINE...:
# with a throwaway certificate of its own (a test CA and a code-signing
# certificate it issued, in a PKCS#12 file with its password in a file), the
# packaging signs the exe, the screen saver, the uninstaller inside the
# installer and the installer: osslsigncode verifies each against that CA; the
# signed installer installs the signed files in the wine prefix $WINEPREFIX and
# its signed uninstaller removes them; the signed exe and screen saver run as the
# unsigned ones do; and with their signatures removed, they are the unsigned
# build's bytes exactly, and so is the rest of the zip. A time-stamp server
# named is asked (a stand-in here, with no network: its request is seen, and
# the failure to stamp leaves the file unsigned). Certificates Windows would
# reject (expired, not yet valid, not for code signing) are refused before
# anything is signed. ZIP and INSTALLER are the
# unsigned ones the build made. WINE... is the command that runs wine.
set -u
if [ $# -lt 12 ] || [ -z "${WINEPREFIX:-}" ]; then
  echo "usage: WINEPREFIX=PREFIX signing_test.sh MAKE_PACKAGES ZIP INSTALLER VERSION URL EXE SCR" \
       "LICENSE README ICO NSI WINE..." >&2
  exit 2
fi
make_packages=$1 zip=$2 installer=$3 version=$4 url=$5 exe=$6 scr=$7 license=$8 readme=$9
shift 9
ico=$1 nsi=$2
shift 2
wine=$*
sign=$(dirname "$make_packages")/sign.sh
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
for file in "$zip" "$installer" "$exe" "$scr"; do
  [ -f "$file" ] || { echo "missing: $file (make windows builds it)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The certificates, valid for a day.
cd "$work" || exit 1
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 1 \
  -subj "/CN=Kelpforge Test CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign" 2>/dev/null &&
  openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
    -subj "/CN=Kelpforge Test Signer" 2>/dev/null &&
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
    >signer.cnf &&
  openssl x509 -req -in signer.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 1 \
    -extfile signer.cnf -out signer.crt 2>/dev/null &&
  printf 'a throwaway password\n' >password &&
  openssl pkcs12 -export -inkey signer.key -in signer.crt -certfile ca.crt -out signer.p12 \
    -passout file:password ||
  { echo "cannot make the test's certificates with openssl" >&2; exit 1; }
export SIGN_PKCS12="$work/signer.p12" SIGN_PASSWORD_FILE="$work/password"

verified() {
  osslsigncode verify -CAfile "$work/ca.crt" -in "$1" >"$work/verify.log" 2>&1 ||
    { fail "$2 does not verify"; cat "$work/verify.log" >&2; }
}

mkdir out
stem=$(basename "$zip" .zip)
"$make_packages" "$work/packages" "$work/out/$stem.zip" "$work/out/$stem-setup.exe" "$version" "$url" \
  "$exe" "$scr" "$license" "$readme" "$ico" "$nsi" || fail "the signed packaging failed"
mkdir signed unsigned
(cd signed && unzip -q "$work/out/$stem.zip") || fail "cannot unpack the signed zip"
(cd unsigned && unzip -q "$zip") || fail "cannot unpack the unsigned zip"
verified "signed/$stem/kelpforge-tunnel.exe" "the zip's exe"
verified "signed/$stem/kelpforge-tunnel.scr" "the zip's screen saver"
verified "$work/packages/uninstall.exe" "the uninstaller"
verified "$work/out/$stem-setup.exe" "the installer"
osslsigncode verify -CAfile "$work/ca.crt" -in "$exe" >/dev/null 2>&1 &&
  fail "the build's own exe is signed: only the packages' copies are"

# Signatures removed: the unsigned bytes, so the build can still be checked
# against its source; the zip's other files are the same too.
for name in kelpforge-tunnel.exe kelpforge-tunnel.scr; do
  osslsigncode remove-signature -in "signed/$stem/$name" -out "$work/$name.bare" >/dev/null 2>&1 ||
    fail "cannot remove the signature of $name"
  cmp -s "$work/$name.bare" "unsigned/$stem/$name" ||
    fail "$name with its signature removed is not the unsigned $name"
done
for name in LICENSE.txt README.txt kelpforge-tunnel.ico; do
  cmp -s "signed/$stem/$name" "unsigned/$stem/$name" || fail "the signed zip's $name differs"
done

# The signed programs run: with no display, the exe and the screen saver end
# as the unsigned ones do (no window: -1).
wineserver -k 2>/dev/null
wineserver -w
for name in kelpforge-tunnel.exe kelpforge-tunnel.scr; do
  env -u DISPLAY -u WAYLAND_DISPLAY $wine "$work/unsigned/$stem/$name" /s >/dev/null 2>&1
  unsigned_status=$?
  env -u DISPLAY -u WAYLAND_DISPLAY $wine "$work/signed/$stem/$name" /s >/dev/null 2>&1
  signed_status=$?
  [ "$signed_status" = "$unsigned_status" ] ||
    fail "the signed $name ended with $signed_status, the unsigned one with $unsigned_status"
done
wineserver -w
# The signed installer installs the signed files, and its signed uninstaller
# removes them again.
folder='C:\KelpforgeSigned'
$wine "$work/out/$stem-setup.exe" /S "/D=$folder" || fail "the signed installer ended with status $?"
wineserver -w
installed=$($wine winepath -u "$folder" 2>/dev/null)
cmp -s "$installed/kelpforge-tunnel.exe" "signed/$stem/kelpforge-tunnel.exe" ||
  fail "the signed installer did not install the signed exe"
verified "$installed/uninstall.exe" "the installed uninstaller"
$wine "$installed/uninstall.exe" /S || fail "the signed uninstaller ended with status $?"
wineserver -w
wineserver -k 2>/dev/null
[ ! -e "$installed" ] || fail "the signed uninstaller left $installed"

# A key on a token, through its PKCS#11 library: a software token of the
# test's own (SoftHSM) holding the same key, with the certificate chain in a file.
mkdir tokens
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$work/tokens" \
  >softhsm2.conf
printf '1234\n' >pin
openssl pkcs8 -topk8 -nocrypt -in signer.key -out signer.pk8 &&
  cat signer.crt ca.crt >chain.pem &&
  SOFTHSM2_CONF=$work/softhsm2.conf softhsm2-util --init-token --free --label kelpforge \
    --pin 1234 --so-pin 5678 >/dev/null &&
  SOFTHSM2_CONF=$work/softhsm2.conf softhsm2-util --import signer.pk8 --token kelpforge \
    --label signing --id 01 --pin 1234 >/dev/null ||
  fail "cannot put the test's key on a software token"
cp "$exe" "$work/token.exe"
SOFTHSM2_CONF=$work/softhsm2.conf SIGN_PKCS12='' SIGN_PKCS11_MODULE=/usr/lib/softhsm/libsofthsm2.so \
  SIGN_PKCS11_KEY='pkcs11:token=kelpforge;object=signing;type=private' SIGN_CERTS=$work/chain.pem \
  SIGN_PASSWORD_FILE=$work/pin "$sign" "$work/token.exe" || fail "signing with the token's key failed"
verified "$work/token.exe" "the exe signed with the token's key"

# A time-stamp server named is asked: a stand-in on this machine that records
# the request and refuses it. The signing then fails, and the file is as it was.
cp "$exe" "$work/stamped.exe"
python3 - "$work/stamp.port" "$work/stamp.request" <<'EOF' &
import http.server, sys
class Recorder(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length", 0))
        self.rfile.read(length)
        with open(sys.argv[2], "w") as out:
            out.write(f"{self.path} {self.headers.get('Content-Type')}\n")
        self.send_error(503)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Recorder)
with open(sys.argv[1] + ".part", "w") as out:
    out.write(str(server.server_address[1]))
import os
os.rename(sys.argv[1] + ".part", sys.argv[1])
server.timeout = 60
server.handle_request()
EOF
recorder=$!
for _ in $(seq 100); do [ -f "$work/stamp.port" ] && break; sleep 0.1; done
port=$(cat "$work/stamp.port" 2>/dev/null)
SIGN_TIMESTAMP_URL="http://127.0.0.1:$port/stamp" "$sign" "$work/stamped.exe" 2>"$work/stamp.log" &&
  fail "signing succeeded although the time-stamp server refused"
wait "$recorder"
request=$(cat "$work/stamp.request" 2>/dev/null)
[ "$request" = "/stamp application/timestamp-query" ] ||
  fail "the time-stamp server was asked '$request', not an RFC 3161 query at /stamp"
cmp -s "$work/stamped.exe" "$exe" || fail "a failed signing changed the file"
[ ! -e "$work/stamped.exe.signed" ] || fail "a failed signing left its partial file"

# Keys Windows would reject are refused before anything is signed, with status
# 2 and a message: by sign.sh itself, its --check, and make release from
# another folder with the files named relative to it, where make stops before
# it builds anything. Certificates made here by the test's CA:
#   name | first day | last day | extended key usage | what the message says
cat >ca.cnf <<CNF
[ca]
default_ca = test
[test]
database = $work/index.txt
new_certs_dir = $work
serial = $work/serial
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
[anything]
commonName = supplied
CNF
: >index.txt
echo 1000 >serial
source_dir=$(cd "$(dirname "$make_packages")/../.." && pwd)
mkdir refused
while IFS='|' read -r name first last usage says <&3; do
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' "$usage" \
    >"$name.cnf"
  openssl ca -batch -config ca.cnf -cert ca.crt -keyfile ca.key -in signer.csr -startdate "$first" \
    -enddate "$last" -extfile "$name.cnf" -out "$name.crt" >/dev/null 2>&1 &&
    openssl pkcs12 -export -inkey signer.key -in "$name.crt" -certfile ca.crt -out "refused/$name.p12" \
      -passout file:password ||
    { fail "$name: cannot make its certificate"; continue; }
  cp "$exe" "$work/$name.exe"
  SIGN_PKCS12=$work/refused/$name.p12 "$sign" "$work/$name.exe" 2>"$name.log"
  status=$?
  [ "$status" = 2 ] || fail "$name: sign.sh ended with status $status, not 2"
  grep -q "$says" "$name.log" || fail "$name: sign.sh said '$(cat "$name.log")', not '$says'"
  cmp -s "$work/$name.exe" "$exe" || fail "$name: sign.sh changed the file"
  SIGN_PKCS12=$work/refused/$name.p12 "$sign" --check 2>/dev/null
  [ $? = 2 ] || fail "$name: sign.sh --check did not refuse it"
  (cd refused && make -s -n -C "$source_dir" release SIGN_PKCS12="$name.p12" \
     SIGN_PASSWORD_FILE=../password >/dev/null 2>"$work/$name.make.log")
  status=$?
  [ "$status" = 2 ] || fail "$name: make release ended with status $status, not 2"
  grep -q "$says" "$name.make.log" ||
    fail "$name: make release said '$(cat "$name.make.log")', not '$says'"
done 3<<TABLE
expired|20200101000000Z|20210101000000Z|codeSigning|not now
not yet valid|20990101000000Z|21000101000000Z|codeSigning|not now
for web servers|20200101000000Z|20990101000000Z|serverAuth|not for code signing
TABLE
# A signature that does not verify, its chain reaching no authority known here
# (the key's file holds no CA), is not written.
openssl pkcs12 -export -inkey signer.key -in signer.crt -out unchained.p12 -passout file:password ||
  fail "cannot make the key with no chain"
cp "$exe" "$work/unchained.exe"
SIGN_PKCS12=$work/unchained.p12 "$sign" "$work/unchained.exe" 2>"$work/unchained.log"
status=$?
[ "$status" = 1 ] || fail "a signature that does not verify: sign.sh ended with status $status, not 1"
grep -q "does not verify" "$work/unchained.log" || fail "a signature that does not verify: no message"
cmp -s "$work/unchained.exe" "$exe" || fail "a signature that does not verify was written"
# A key Windows accepts passes the check, with the warning that no time stamp
# was asked for.
SIGN_PKCS12=$work/signer.p12 "$sign" --check 2>"$work/check.log" || fail "sign.sh --check refused a valid key"
grep -q "warning: no time stamp" "$work/check.log" || fail "no warning that there is no time stamp"

[ $failures -eq 0 ] &&
  echo "signed the exe, the screen saver, the uninstaller and the installer; verified, run, and removed to the unsigned bytes"
exit $((failures != 0))
