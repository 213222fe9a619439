#!/usr/bin/env bash
# package_test.sh SOURCE OUT [ARCH]: builds the source package of SOURCE, then
# from it, as Debian's builders do, everything with dpkg-buildpackage -us -uc in
# the unpacked source package, as a user with no privileges and no network (with
# ARCH arm64, the binaries cross-built). Holds the result to what Debian holds
# its own to: lintian --pedantic on the .dsc, the .changes and every package,
# the control fields and files of each package's part of the split, every
# program stripped of its symbols and .comment and hardened, each flag given
# once, with its debug information in the -dbgsym, the licence its programs are
# distributed under, and for the demo the AppStream data software centres are
# made from. Leaves the packages and the .dsc in OUT for the autopkgtests.
set -euo pipefail
source=$(cd "$1" && pwd)
out=$2
arch=${3:-$(dpkg --print-architecture)}
work=$(mktemp -d /tmp/kelpforge-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"

version=$(sed -n 's/^project.kelpforge-tunnel VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
debian_version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
failures=0
expect() { if ! "$@"; then echo "FAILED: $*"; failures=$((failures + 1)); fi; }
field() { dpkg-deb -f "$1" "$2"; }
is_elf() { [ "$(head -c4 "$1" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; }

# The source package, as its maintainer makes it.
"$source/tools/debian_packages.sh" "$work/source" -S >"$work/source.log" 2>&1 ||
  { cat "$work/source.log"; echo "FAILED: the source package"; exit 1; }
expect test "$(cd "$work/source" && ls ./*.dsc)" = "./kelpforge-tunnel_$debian_version.dsc"
expect grep -q "^Version: $version-" "$work/source/kelpforge-tunnel_$debian_version.dsc"

# The builder: a user of its own (root's tests) or the caller, in a network
# namespace with no way out. Where no namespace can be had, it builds with the
# network there is, and says so.
"$source/tests/e2e/saver_test_user.sh"
build=$work/build
mkdir "$build"
if [ "$(id -u)" = 0 ]; then
  chown kelpforge-test: "$build"
  as_builder() { unshare --net setpriv --reuid kelpforge-test --regid kelpforge-test --clear-groups \
    env HOME="$build" "$@"; }
elif unshare --net --map-current-user true 2>/dev/null; then
  as_builder() { unshare --net --map-current-user env HOME="$build" "$@"; }
else
  echo "no network namespace for a user here: building with the network there is"
  as_builder() { env HOME="$build" "$@"; }
fi
expect test "$(as_builder sh -c 'id -u; ip -o link show up 2>/dev/null | grep -vc LOOPBACK || true' |
  tr '\n' ' ')" = "$( [ "$(id -u)" = 0 ] && id -u kelpforge-test || id -u) 0 "
options=(-us -uc)
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  # Its programs cannot run here, so the build's own tests are left out.
  options+=(-b "-a$arch" -Pcross,nocheck)
fi
if ! as_builder sh -c 'cd "$1" && dpkg-source -x "$2" src >/dev/null && cd src && shift 2 &&
    DEB_BUILD_OPTIONS="parallel=4 ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage "$@"' - "$build" \
    "$work/source/kelpforge-tunnel_$debian_version.dsc" "${options[@]}" \
    >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log"
  echo "FAILED: dpkg-buildpackage ${options[*]} as $(as_builder id -un)"
  exit 1
fi
changes=$(ls "$build"/kelpforge-tunnel_"${debian_version}"_"$arch".changes)

rm -rf "$out"
mkdir -p "$out"
cp "$build"/*.deb "$build"/*.changes "$build"/*.buildinfo "$out"/
cp "$build"/*.dsc "$build"/*.tar.* "$out"/ 2>/dev/null || true  # none from a binary build

icons=""
for size in 16 32 48 64 128 256; do
  icons+=" usr/share/icons/hicolor/${size}x$size/apps/org.kelpforge.tunnel.png"
done
# package | section | libraries its Depends must name | the files it installs
# beside its copyright, changelogs (the Debian one and CHANGELOG.md) and lintian
# overrides
table="
kelpforge-tunnel|graphics|libc6 libsdl2-2.0-0|usr/bin/kelpforge-tunnel
  usr/share/applications/kelpforge-tunnel.desktop
  usr/share/metainfo/org.kelpforge.tunnel.metainfo.xml usr/share/man/man6/kelpforge-tunnel.6.gz
  $icons
kelpforge-tunnel-saver|x11|libc6 libx11-6 libxext6|usr/libexec/xscreensaver/kelpforge-tunnel-saver
  usr/share/xscreensaver/config/kelpforge-tunnel-saver.xml
  usr/share/man/man6/kelpforge-tunnel-saver.6.gz usr/share/doc/kelpforge-tunnel-saver/README.Debian
kelpforge-capture|graphics|libc6 libpng16-16|usr/bin/kelpforge-capture
  usr/share/man/man1/kelpforge-capture.1.gz usr/share/bash-completion/completions/kelpforge-capture"
table=$(sed -z 's/\n  / /g' <<<"$table")

# Where hardening-check knows branch protection (Debian 13's), it is left out
# with control-flow protection, for the reason given below.
no_branch_protection=
if grep -q -- --nobranchprotection <<<"$(hardening-check --help 2>&1 || true)"; then
  no_branch_protection=--nobranchprotection
fi

elves=0
while IFS='|' read -r package section libraries files; do
  [ -n "$package" ] || continue
  deb=$build/${package}_${debian_version}_$arch.deb
  dbgsym=$build/${package}-dbgsym_${debian_version}_$arch.deb
  expect test -f "$deb"
  expect test -f "$dbgsym"

  expect test "$(field "$deb" Package)" = "$package"
  # dpkg leaves the Source field out where it is the package's own name.
  source_field=$(field "$deb" Source)
  expect test "${source_field:-$package}" = kelpforge-tunnel
  expect test "$(field "$deb" Section)" = "$section"
  expect test "$(field "$deb" Priority)" = optional
  expect test "$(field "$deb" Architecture)" = "$arch"
  expect grep -qv localhost <<<"$(field "$deb" Maintainer)"
  expect test "$(field "$dbgsym" Package)" = "$package-dbgsym"
  expect test "$(field "$dbgsym" Depends)" = "$package (= $debian_version)"
  depends=$(field "$deb" Depends)
  # Debian 13 renamed the libraries whose interfaces hold a time_t (libpng16-16
  # is libpng16-16t64 there).
  for library in $libraries; do
    expect grep -qE "\b${library//./\\.}(t64)?\b" <<<"$depends"
  done

  # Exactly its files: nothing of another package, no tests, libraries or headers.
  doc=usr/share/doc/$package
  expect test "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 3)}' | sort)" = \
    "$(tr ' ' '\n' <<<"$files $doc/copyright $doc/changelog.Debian.gz $doc/changelog.gz
      usr/share/lintian/overrides/$package" | grep . | sort)"

  root=$work/root/$package
  debug=$work/debug/$package
  mkdir -p "$root" "$debug"
  dpkg-deb -x "$deb" "$root"
  dpkg-deb -x "$dbgsym" "$debug"
  expect test "$(zcat "$root/$doc/changelog.Debian.gz" | head -1)" \
    = "kelpforge-tunnel ($debian_version) unstable; urgency=medium"
  expect cmp -s <(zcat "$root/$doc/changelog.gz") "$source/CHANGELOG.md"

  # FFmpeg's libraries are GPL in Debian: a package whose program links them
  # depends on them and says it is distributed under the GPL; any other is MIT
  # throughout.
  links_ffmpeg=false
  while IFS= read -r -d '' file; do
    is_elf "$file" || continue
    elves=$((elves + 1))
    if readelf -d "$file" | grep -q 'NEEDED.*libav'; then links_ffmpeg=true; fi
    # Stripped, with its debug information under its build ID in this -dbgsym.
    expect test -z "$(readelf -SW "$file" | grep -E '\.symtab|\.debug_|\.comment')"
    id=$(readelf -nW "$file" | sed -n 's/.*Build ID: //p')
    expect test -n "$id"
    expect grep -q '\.debug_info' <<<"$(readelf -SW "$debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" 2>/dev/null)"
    # Hardened as dpkg-buildflags has it: PIE, stack protector, fortified
    # functions, full RELRO and immediate binding. Control-flow and branch
    # protection aside: Debian's own amd64 start files (crt1.o, crti.o) carry
    # no IBT note, so no program linked with them has one, however it was
    # compiled; and this machine's objdump cannot disassemble arm64 programs,
    # which hardening-check needs for their branch protection.
    # Fortified as far as a reading of the program can tell: a copy or fill
    # whose size only the running program knows (memcpy, memmove, memset into
    # a window's surface) has no checked form, and hardening-check then finds
    # "only unprotected functions". Those three alone are taken as they are;
    # that the build compiles with _FORTIFY_SOURCE is checked from its flags below.
    checks=(--nocfprotection $no_branch_protection)
    unguarded=$(hardening-check -v "${checks[@]}" "$file" 2>&1 | sed -n 's/^[[:space:]]*unprotected: //p' ||
      true)
    if [ -n "$unguarded" ] && ! grep -qvxE 'memcpy|memmove|memset' <<<"$unguarded"; then
      checks+=(--nofortify)
    fi
    expect hardening-check --quiet "${checks[@]}" "$file"
  done < <(find "$root" -type f -print0)
  copyright=$root/$doc/copyright
  expect grep -qx 'License: MIT' "$copyright"
  if $links_ffmpeg; then
    expect test "$package" = kelpforge-capture
    for library in libavformat libavcodec libavutil; do
      expect grep -q "\b${library}[0-9]" <<<"$depends"
    done
    expect grep -qx 'License: GPL-2+' "$copyright"
    expect grep -q 'links Debian.s' "$copyright"
    expect grep -q 'distributed under the GPL' "$copyright"
  else
    expect test -z "$(grep -E 'libav|GPL' <<<"$depends$(cat "$copyright")")"
  fi
done <<<"$table"
expect test "$elves" -ge 3

# Each compiler flag once, as the environment (dpkg-buildflags) and the build's
# own settings give them together: Debian's hardening, the project's -O3 in
# place of Debian's -O2, one -g and one map of each folder.
compile=$(grep -m1 -- '-c [^ ]*/driver/main\.cpp$' "$work/build.log" | tr ' ' '\n' | sort)
for flag in -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Werror=format-security -Wformat \
            -fstack-clash-protection -O3 -g -ffp-contract=off; do
  expect test "$(grep -cx -- "$flag" <<<"$compile")" = 1
done
expect test "$(grep -c -- '-f[a-z]*-prefix-map=' <<<"$compile")" = 2
expect test -z "$(grep -x -- '-O[0-2s]' <<<"$compile")"
link=$(grep -m1 -E -- ' -o (\.\./)?kelpforge-tunnel ' "$work/build.log" | tr ' ' '\n')
expect test "$(grep -cx -- '-Wl,-z,relro' <<<"$link")" = 1
expect test "$(grep -cx -- '-Wl,-z,now' <<<"$link")" = 1

# Debian's lintian on all of it: the source package, the upload and every
# binary and debug package, with no tag of any level but those overridden,
# each with its reason, in debian/. Lintian leaves its ELF caches in TMPDIR
# (mldbm-elf-*), so they go into the test's own folder. The package follows the
# policy of Debian 13, which Debian 12's lintian does not know yet and calls
# newer than it: that one tag is left out.
report=$(TMPDIR=$work lintian --pedantic --display-info --suppress-tags newer-standards-version \
  "$changes" 2>&1 |
  grep -v '^running with root privileges' || true)
if [ -n "$report" ]; then
  echo "FAILED: lintian:"
  echo "$report"
  failures=$((failures + 1))
fi

# The demo's AppStream entry, as installed, and what a software centre's
# catalogue is composed from it: no issue of any kind, and its icon.
demo=$work/root/kelpforge-tunnel
expect appstreamcli validate-tree --no-net "$demo"
if ! report=$(appstreamcli compose --no-net --no-color --origin=kelpforge \
  --result-root="$work/catalogue" --print-report=full "$demo" 2>&1) ||
  grep -qE '^ *[EW]: ' <<<"$report"; then
  echo "FAILED: appstreamcli compose:"
  echo "$report"
  failures=$((failures + 1))
fi
expect test -s "$work/catalogue/usr/share/swcatalog/icons/kelpforge/64x64/org.kelpforge.tunnel.png"
expect test -n "$(zcat "$work/catalogue/usr/share/swcatalog/xml/kelpforge.xml.gz" |
  grep '<icon type="cached" width="64" height="64">org.kelpforge.tunnel.png</icon>')"

if [ "$failures" -ne 0 ]; then
  echo "$failures package checks failed"
  exit 1
fi
echo "$arch packages built by dpkg-buildpackage as $(as_builder id -un), complete and" \
     "lintian-clean, each with its -dbgsym: $(cut -d'|' -f1 <<<"$table" | xargs)"
