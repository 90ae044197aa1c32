# horavex: `make run` shows the program on its demonstration, `make test` runs
# the tests. Both install what is missing, configure and build first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps test-deps build run test bench screenshot format install package deb clean \
	deps-arm64 test-deps-arm64 build-arm64 test-arm64 deb-arm64

all: build

deps:
	@scripts/install-deps

test-deps:
	@scripts/install-deps --test

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/demo $(BUILD)

test: test-deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

screenshot: test-deps build
	@scripts/screenshot $(BUILD)

# Formats every C++ file as .clang-format says (CI fails on unformatted code).
format:
	@scripts/check-format --fix

bench: build
	@scripts/bench $(BUILD)

# `make install SET_CLOCK=1` gives horavex the right to set the clock
# (CAP_SYS_TIME) instead of running it as root, for root and the group
# horavex only (scripts/grant-clock).
PREFIX ?= /usr/local
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)
	@if [ "$(SET_CLOCK)" = "1" ]; then \
	  scripts/grant-clock "$(DESTDIR)$(PREFIX)/bin/horavex"; fi

# The Debian package, checked (scripts/check-deb).
package deb: build
	@scripts/make-deb $(BUILD)

# 64-bit ARM (Debian's arm64): a cross build, its tests run under qemu.
ARM64_BUILD ?= build-arm64

deps-arm64:
	@scripts/install-deps --arm64

test-deps-arm64:
	@scripts/install-deps --test --arm64

$(ARM64_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ARM64_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake \
	  -DHORAVEX_BUILD_BENCH=OFF $(CMAKE_FLAGS)

build-arm64: deps-arm64 $(ARM64_BUILD)/CMakeCache.txt
	cmake --build $(ARM64_BUILD) -j $(JOBS)

# The arm64 tests CI runs and the replays compared with the amd64 build's
# (`make test-arm64 ALL=1`: every arm64 test).
test-arm64: test-deps-arm64 $(BUILD)/CMakeCache.txt $(ARM64_BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target horavex horavex-gen
	cmake --build $(ARM64_BUILD) -j $(JOBS)
	@scripts/test-arm64 $(ARM64_BUILD) $(BUILD) $(if $(ALL),--all)

deb-arm64: build-arm64
	@scripts/make-deb $(ARM64_BUILD)

clean:
	rm -rf $(BUILD)
