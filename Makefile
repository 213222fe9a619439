# The front door: every target installs what is missing, then configures and
# builds as needed.
JOBS ?= $(shell nproc)

# Debian packages the build, the tests and the benchmarks need.
PACKAGES := cmake g++ make pkg-config libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev \
            libpng-dev libx11-dev libxtst-dev libxfixes-dev libxss-dev xvfb xauth openbox clang libclang-rt-14-dev \
            desktop-file-utils dpkg-dev

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps build build-asan run test test-release test-asan bench package pictures clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

build/CMakeCache.txt: | deps
	cmake --preset release

build-asan/CMakeCache.txt: | deps
	cmake --preset asan

build: deps build/CMakeCache.txt
	cmake --build --preset release -j $(JOBS)

build-asan: deps build-asan/CMakeCache.txt
	cmake --build --preset asan -j $(JOBS)

run: build
	./build/kelpforge-tunnel

# Every test, in the release build and again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
test: test-release test-asan

test-release: build
	ctest --preset release -j $(JOBS)

test-asan: build-asan
	ctest --preset asan -j $(JOBS)

# The renderer against a frame copy, the start-up work, and the demo's frame rate
# against a present-only loop under Xvfb.
bench: build
	./build/bench/effect-bench
	./build/bench/frame-rate-bench

# A .deb of the demo and the capture tool, in build/.
package: build
	cd build && cpack

# Redraws the committed icon and the README's pictures.
pictures: build
	cmake --build --preset release --target pictures

clean:
	rm -rf build build-asan
