# The front door: every target installs what is missing, then configures and
# builds as needed; a build folder is configured again when the presets change.
JOBS ?= $(shell nproc)

# This machine's Debian release (12, 13, ...): it names the one package below
# whose name carries a version that no unversioned package stands in for, the
# arm64 C++ library of the release's GCC (12 on Debian 12, 14 on Debian 13).
DEBIAN_RELEASE := $(shell . /etc/os-release 2>/dev/null && echo "$$VERSION_ID")
GCC_VERSION := $(if $(filter 12,$(DEBIAN_RELEASE)),12,14)

# Debian packages the demo alone needs (make run): a compiler, CMake and SDL 2's
# development files, which bring Xlib's and pkg-config.
DEMO_PACKAGES := cmake g++ make pkg-config libsdl2-dev
# Debian packages the native build, its tests and the benchmarks need; clang and
# libFuzzer's runtime (libclang-rt-dev) are the release's own LLVM's, whichever
# version that is.
PACKAGES := $(DEMO_PACKAGES) libgtest-dev libgmock-dev libbenchmark-dev \
            libpng-dev libx11-dev libxtst-dev libxfixes-dev libxss-dev xvfb xauth openbox clang libclang-rt-dev \
            desktop-file-utils dpkg-dev file lintian appstream
# dpkg-buildpackage refuses to start without build-essential installed; the
# saver's listing test reads XScreenSaver's files with xmllint; the format
# check and the release read the tree with git.
PACKAGES += build-essential libxml2-utils git
# What the package tests hold the .debs to: Debian's hardening-check, and the
# AppStream compose step that software centres' catalogues come from.
PACKAGES += devscripts appstream-compose
# The source package and its .debs, built as Debian builds them (dh and its cmake
# build system), its man pages' lint, and its autopkgtests in a throwaway root.
PACKAGES += debhelper mandoc autopkgtest mmdebstrap
# The screen saver: MIT-SHM to build it, and the hosts its tests run it under.
PACKAGES += libxext-dev xscreensaver xscreensaver-data xsecurelock
# The stock hack make bench-saver measures beside it (xflame).
PACKAGES += xscreensaver-data-extra
# The capture tool's videos: FFmpeg's libraries (their encoders come with them),
# and ffmpeg itself for the arm64 test's decoding.
PACKAGES += libavformat-dev libavcodec-dev libavutil-dev ffmpeg
# The check that the guides match the tree.
PACKAGES += python3
# The mutter tests' client of its session bus and of Wayland; the desktop test's
# session bus of its own, with its screen-saver service.
PACKAGES += libdbus-1-dev libwayland-dev dbus-daemon
# The C++ formatter (make format, make check-format): the release's clang-format,
# and git, which lists the files.
FORMAT_PACKAGES := clang-format git
# The Wayland end-to-end tests: a headless compositor, screenshots and key presses.
WAYLAND_PACKAGES := sway grim wtype
# GNOME's compositor, on a session bus of its own, with the decorations plugin
# a GNOME desktop has.
WAYLAND_PACKAGES += mutter dbus-daemon libdecor-0-plugin-1-cairo
# The Windows build, its tests under wine and its installer.
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64 nsis zip \
                    cmake make g++ libpng-dev libgtest-dev unzip xdotool
# Signing the Windows files; its test's throwaway certificate, also on a
# software PKCS#11 token; and the test of the winget and Scoop manifests.
WINDOWS_PACKAGES += osslsigncode openssl softhsm2 libengine-pkcs11-openssl python3 python3-yaml
# The WebAssembly build and its tests in three browsers: WebKitGTK's MiniBrowser
# (in libwebkit2gtk-4.1-0) on Xvfb, driven by webkit2gtk-driver's WebKitWebDriver
# through a GTK module the host's g++ builds; nginx, to try the host guidance on.
WEB_PACKAGES := emscripten chromium firefox-esr webkit2gtk-driver libwebkit2gtk-4.1-0 xvfb g++ nodejs nginx
# The arm64 cross build and the emulator its tests run in.
ARM64_PACKAGES := g++-aarch64-linux-gnu qemu-user
# arm64 libraries to link against. Installing them upgrades the amd64 copies of
# shared libraries (libc6, zlib, libpng, ...) to the very same versions.
ARM64_LIBRARIES := libsdl2-dev:arm64 libpng-dev:arm64 libx11-dev:arm64 libgtest-dev:arm64 \
                   libc6-dev:arm64 libstdc++-$(GCC_VERSION)-dev:arm64 libxext-dev:arm64 \
                   libavformat-dev:arm64 libavcodec-dev:arm64 libavutil-dev:arm64

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Another apt or an unattended upgrade may hold dpkg's lock: wait for it (up to
# 20 minutes) rather than fail.
APT_WAIT := -o DPkg::Lock::Timeout=1200

# $(call install,PACKAGES): installs those not yet installed, in one apt-get run,
# as root or through sudo; without either it stops, saying what is missing.
define install
@missing=$$(for p in $(1); do \
    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
  done); \
if [ -n "$$missing" ] && [ -n "$(SUDO)" ] && ! command -v sudo >/dev/null; then \
  echo "make $@: these packages are missing and installing them needs root or sudo:" $$missing >&2; \
  exit 1; \
fi; \
if [ -n "$$missing" ]; then \
  echo "Installing:" $$missing; \
  $(SUDO) apt-get $(APT_WAIT) update -qq && \
  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get $(APT_WAIT) install -y -qq --no-install-recommends $$missing; \
fi
endef

# Lets apt find arm64 packages; says so first, since it changes the system.
define enable_arm64
@if ! dpkg --print-foreign-architectures | grep -qx arm64; then \
  echo "Adding arm64 as a foreign architecture: installing its libraries upgrades the"; \
  echo "amd64 copies of some shared libraries (libc6, zlib, libpng, ...) to the same versions."; \
  $(SUDO) dpkg --add-architecture arm64; \
fi
endef

.PHONY: windows test-windows bench-windows
.PHONY: web serve test-web deps-npm
.PHONY: arm64 test-arm64 test-same-bytes sweep
.PHONY: release test-reproducible
.PHONY: all deps deps-demo deps-wayland deps-windows deps-web deps-arm64 deps-everything build \
        build-asan run test test-release test-asan bench bench-saver package pictures clean
.PHONY: help format check-format

# The native build, as make build.
all: build

# Lists every target with the first sentence of the comment above it.
help:
	@awk -f tools/make_help.awk Makefile

# The packages of the native build, its tests and the benchmarks.
deps:
	$(call install,$(PACKAGES))

# The packages of the demo alone: a compiler, CMake and SDL 2.
deps-demo:
	$(call install,$(DEMO_PACKAGES))

# The packages of the Wayland end-to-end tests.
deps-wayland:
	$(call install,$(WAYLAND_PACKAGES))

# The packages of the Windows build and its tests under wine.
deps-windows:
	$(call install,$(WINDOWS_PACKAGES))

# The packages of the web build and its tests in three browsers. A Node from
# outside Debian brings its own npm, which Debian's npm would clash with.
deps-web:
	$(call install,$(WEB_PACKAGES))
	@command -v npm >/dev/null || $(MAKE) --no-print-directory deps-npm

# Debian's npm, when no other is installed.
deps-npm:
	$(call install,npm)

# The packages of the arm64 cross build, its libraries and the emulator.
deps-arm64:
	$(call enable_arm64)
	@for p in $(ARM64_LIBRARIES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || { \
	    echo "Installing the arm64 libraries (about 480 MB) upgrades the amd64 copies of"; \
	    echo "libc6, zlib, libpng and others to the very same versions."; break; }; \
	done
	$(call install,$(ARM64_PACKAGES) $(ARM64_LIBRARIES))

# Everything every build needs, in one apt-get run.
deps-everything:
	$(call enable_arm64)
	$(call install,$(PACKAGES) $(WAYLAND_PACKAGES) $(WINDOWS_PACKAGES) $(WEB_PACKAGES) \
	               $(ARM64_PACKAGES) $(ARM64_LIBRARIES))

build/preset.stamp: CMakePresets.json | deps
	cmake --preset release
	touch $@

build-asan/preset.stamp: CMakePresets.json | deps
	cmake --preset asan
	touch $@

build-demo/preset.stamp: CMakePresets.json | deps-demo
	cmake --preset demo
	touch $@

# The native build in build/: the demo, the capture tool, the screen saver, the
# tests and the benchmarks.
build: deps build/preset.stamp
	cmake --build --preset release -j $(JOBS)

# The native build under AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/.
build-asan: deps build-asan/preset.stamp
	cmake --build --preset asan -j $(JOBS)

build-windows/preset.stamp: CMakePresets.json | deps-windows
	cmake --preset windows
	touch $@

# The Windows version, cross-built with mingw-w64: build-windows/ gets
# kelpforge-tunnel.exe, the portable zip and the installer.
# Unsigned: a release signs its own packages, each file once.
windows: deps-windows build-windows/preset.stamp
	env -u SIGN_PKCS12 -u SIGN_PKCS11_KEY cmake --build --preset windows -j $(JOBS)

# The native programs the Windows tests check against (the digest, and the
# driver of the end-to-end tests under wine), built apart in build-windows/native.
build-windows/native/CMakeCache.txt: | deps
	cmake --preset release -B build-windows/native -DKELPFORGE_BENCH=OFF

# The Windows version's tests under wine: its unit tests, the same bytes as the
# native build, the exe's resources, the installer, and end to end in Xvfb.
test-windows: windows deps build-windows/native/CMakeCache.txt
	cmake --build build-windows/native -j $(JOBS) --target kelpforge-digest wine-e2e-tests icon-tests
	ctest --preset windows -j $(JOBS)

# The demo's frame rate under wine against a present-only loop on the same kit,
# and the screen saver's CPU use at 60 frames/s.
bench-windows: windows
	WINEPREFIX=$(CURDIR)/build-windows/wineprefix-bench bench/wine_frame_rate.sh \
	  build-windows/bench/frame-rate-bench-win32.exe /usr/lib/wine/wine64
	WINEPREFIX=$(CURDIR)/build-windows/wineprefix-bench bench/wine_saver_cpu.sh \
	  build-windows/kelpforge-tunnel.scr /usr/lib/wine/wine64

build-web/preset.stamp: CMakePresets.json | deps-web
	cmake --preset web
	touch $@

# The web page, built with emscripten: build-web/site/ holds index.html, its
# script and its .wasm, ready for any static web host.
web: deps-web build-web/preset.stamp
	cmake --build --preset web -j $(JOBS)

# The browser tests' own Node, which npm ci installs in tests/web/node_modules
# for this machine's processor (tests/web/CMakeLists.txt says why).
TEST_NODE_ARCH := $(if $(filter aarch64 arm64,$(shell uname -m)),arm64,x64)

# Serves the page on http://127.0.0.1:$(WEB_PORT)/ for a quick look, with the headers a
# host should send (tools/serve.mjs: its Content-Security-Policy); Ctrl+C stops it.
WEB_PORT ?= 8000
serve: web
	node tools/serve.mjs build-web/site $(WEB_PORT)

# The web build's tests: the effect under node, and the page in headless
# Chromium and Firefox ESR and in WebKitGTK against the native capture tool.
test-web: web build/preset.stamp
	cmake --build --preset release -j $(JOBS) --target kelpforge-capture
	cd tests/web && npm ci --no-audit --no-fund
	ctest --preset web -j $(JOBS)

build-arm64/preset.stamp: CMakePresets.json | deps-arm64
	cmake --preset arm64
	touch $@

# The Linux demo for 64-bit ARM, cross-built: build-arm64/ gets kelpforge-tunnel,
# kelpforge-capture, the screen saver, the unit tests and the .debs (*_arm64.deb,
# cross-built by dpkg-buildpackage from the source package).
arm64: deps-arm64 build-arm64/preset.stamp
	cmake --build --preset arm64 -j $(JOBS)
	@echo "Cross-building the arm64 .debs (log: build-arm64/debian-packages.log)"
	@DEB_BUILD_OPTIONS="parallel=$(JOBS) $$DEB_BUILD_OPTIONS" \
	  tools/debian_packages.sh build-arm64 -b -aarm64 -Pcross,nocheck >build-arm64/debian-packages.log 2>&1 || \
	  { tail -n 40 build-arm64/debian-packages.log; exit 1; }

# The arm64 tests under qemu-aarch64: the unit tests, no software long double in
# the effect, the capture tool against the native one, and the .debs.
test-arm64: arm64 build
	ctest --preset arm64 -j $(JOBS)

# Every build's kelpforge-digest (texture, tables, frames, offsets) against the
# native one's; a build that is missing fails the test.
SAME_BYTES_BUILDS := arm64 windows web
test-same-bytes: build $(SAME_BYTES_BUILDS)
	tests/same_bytes.sh . $(SAME_BYTES_BUILDS)

# The long check, outside make test: the offsets at every one of the 2^32 clock
# readings on every build against the native ones (about 5 minutes on 15 cores,
# most of it arm64 under qemu), and how near the sine comes to a rounding edge
# at every distinct T.
sweep: build $(SAME_BYTES_BUILDS)
	cmake --build --preset release -j $(JOBS) --target offset-margins
	./build/tests/offset-margins
	tests/same_bytes.sh --sweep . $(SAME_BYTES_BUILDS)

# Builds the demo alone in build-demo/, from its own few packages, and flies.
run: deps-demo build-demo/preset.stamp
	cmake --build --preset demo -j $(JOBS)
	./build-demo/kelpforge-tunnel

# Every test of every build: native (release, then under AddressSanitizer and
# UndefinedBehaviorSanitizer), Windows under wine, the web page in three
# browsers, arm64 under qemu, and the check that all of them compute the same bytes.
# Each suite runs even when one before it failed; a line per suite closes the output.
TEST_SUITES := test-release test-asan test-windows test-web test-arm64 test-same-bytes
test: deps-everything
	@tools/run_suites.sh $(MAKE) $(TEST_SUITES)

# The native suite, under Xvfb and a headless sway among others.
test-release: build deps-wayland
	ctest --preset release -j $(JOBS)

# The native suite under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: build-asan deps-wayland
	ctest --preset asan -j $(JOBS)

# The renderer against a frame copy, the start-up work, and the demo's frame rate
# against a present-only loop under Xvfb and a headless sway; the capture tool's
# videos against their encoders alone; the WebAssembly draw against the native one;
# the screen saver's processor use at 60 frames/s.
bench: build web deps-wayland
	./build/bench/effect-bench
	./build/bench/frame-rate-bench
	./build/bench/capture-bench
	cd tests/web && npm ci --no-audit --no-fund
	tests/web/node_modules/node-linux-$(TEST_NODE_ARCH)/bin/node tests/web/bench.mjs build/bench/effect-bench build-web/bench/kelpforge-draw-bench.js
	$(MAKE) --no-print-directory bench-saver

# The screen saver's processor use and the X server's, at 1920x1080 and 3840x2160,
# against the former way of sending the frame and a stock hack (docs/performance.md).
bench-saver: build
	cmake --build --preset release -j $(JOBS) --target kelpforge-tunnel-saver-window-sized
	bench/saver_cpu.sh build/kelpforge-tunnel-saver build/bench/kelpforge-tunnel-saver-window-sized

# The source package (debian/) and the .debs of the demo, the screen saver and the
# capture tool, with their -dbgsym packages, built by dpkg-buildpackage in build/.
package: deps
	@mkdir -p build
	@echo "Building the source package and the .debs (log: build/debian-packages.log)"
	@DEB_BUILD_OPTIONS="parallel=$(JOBS) $$DEB_BUILD_OPTIONS" \
	  tools/debian_packages.sh build >build/debian-packages.log 2>&1 || \
	  { tail -n 40 build/debian-packages.log; exit 1; }
	@cd build && ls kelpforge-tunnel_*.dsc *.deb

# The version, said once: CMake's project(VERSION).
VERSION := $(shell sed -n 's/^project.kelpforge-tunnel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# Every time stored in a release: SOURCE_DATE_EPOCH when set, otherwise the last
# commit's, from git or, in a source tarball, from what git archive wrote into it.
# Read only when a release is made: other targets need no git.
RELEASE_TIME = $(shell tools/source_date_epoch.sh)
release: export SOURCE_DATE_EPOCH = $(RELEASE_TIME)

# The key is checked before anything is built or signed: its files named
# relative to where make was run, its certificate within its dates and for code
# signing (platform/win32/sign.sh --check); refused, make stops with status 2.
ifneq ($(filter release,$(MAKECMDGOALS)),)
ifneq ($(SIGN_PKCS12)$(SIGN_PKCS11_KEY),)
signing_base := $(or $(PWD),$(CURDIR))
signing_path = $(if $(1),$(if $(filter /%,$(1)),$(1),$(signing_base)/$(1)))
override SIGN_PKCS12 := $(call signing_path,$(SIGN_PKCS12))
override SIGN_PASSWORD_FILE := $(call signing_path,$(SIGN_PASSWORD_FILE))
override SIGN_CERTS := $(call signing_path,$(SIGN_CERTS))
export SIGN_PKCS12 SIGN_PASSWORD_FILE SIGN_CERTS
ifneq ($(shell SIGN_PKCS12='$(SIGN_PKCS12)' SIGN_PASSWORD_FILE='$(SIGN_PASSWORD_FILE)' \
  SIGN_CERTS='$(SIGN_CERTS)' SIGN_PKCS11_KEY='$(SIGN_PKCS11_KEY)' \
  SIGN_PKCS11_MODULE='$(SIGN_PKCS11_MODULE)' SIGN_TIMESTAMP_URL='$(SIGN_TIMESTAMP_URL)' \
  platform/win32/sign.sh --check >&2 && echo ok),ok)
$(error the signing key is refused (above): nothing was built or signed)
endif
endif
endif

# Every artefact of this version in dist/, with SHA256SUMS over them: the .debs
# for amd64 and arm64 with their -dbgsym packages (dpkg-buildpackage's, natively
# and cross-built), the Windows zip and installer,
# the page and, from a git checkout, the source; the same commit gives the same
# bytes, from its checkout or its source tarball.
# The Windows files are signed when given a key: make release SIGN_PKCS12=FILE
# SIGN_PASSWORD_FILE=FILE [SIGN_TIMESTAMP_URL=URL], or SIGN_PKCS11_MODULE,
# SIGN_PKCS11_KEY and SIGN_CERTS (make hands variables of its command line on to
# release.sh's environment).
release: deps deps-arm64 windows web
	DEB_BUILD_OPTIONS="parallel=$(JOBS) $$DEB_BUILD_OPTIONS" tools/release.sh $(VERSION) dist

# Builds the release twice, in a clone of HEAD and from its source tarball, at
# other paths, under another umask, time zone and time, and compares every file of
# both (slow: it builds everything twice).
test-reproducible: deps-everything
	tests/reproducible.sh

# Redraws the committed icons, the pictures of the README and docs/how-it-works.md, and
# the page's link preview.
pictures: build
	cmake --build --preset release --target pictures

# The C++ files git tracks, in $$files; a tree that is no git checkout (a source
# tarball) lists none, and the target then stops rather than format or check nothing.
define cxx_files
files=$$(git ls-files '*.cpp' '*.h') && [ -n "$$files" ] || \
  { echo "make $@: git lists no C++ files here: this needs a git checkout" >&2; exit 1; }
endef

# Formats every C++ file as .clang-format says.
format:
	$(call install,$(FORMAT_PACKAGES))
	@$(cxx_files); clang-format -i $$files

# Checks that every C++ file is formatted as .clang-format says, changing none.
check-format:
	$(call install,$(FORMAT_PACKAGES))
	@$(cxx_files); clang-format --dry-run -Werror $$files && \
	  echo "$$(echo $$files | wc -w) C++ files formatted as .clang-format says ($$(clang-format --version))"

# Removes every build folder and dist/.
clean:
	rm -rf build build-asan build-demo build-windows build-web build-arm64 dist
