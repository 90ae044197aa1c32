# horavex: `make run` shows the program on its demonstration, `make test` runs
# the tests. Both install what is missing, configure and build first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps test-deps build run test bench screenshot format install package clean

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

package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
