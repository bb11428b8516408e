# The two commands of the README, and the tools around them.
#   make run    set up, build the program, start Siteherd on the demo list
#   make test   set up, build with sanitizers, run every test (fuzz smoke runs included)
#   make bench  benchmarks against local nginx;  make fuzz  longer fuzz runs (FUZZ_SECONDS each)
#   make install / uninstall  the program and its desktop files under $(DESTDIR)$(PREFIX)
#   make package  a Debian package of the same files
BUILD ?= build/release
PREFIX ?= /usr/local
# The installed program carries no debug symbols; `make install INSTALL_STRIP=` keeps them.
INSTALL_STRIP ?= --strip
TEST_BUILD ?= build/sanitize
FUZZ_BUILD ?= build/fuzz
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSITEHERD_WERROR=ON

.PHONY: all setup configure build test test-build fuzz-build run bench fuzz install uninstall \
	package format clean

all: build

setup:
	@tools/setup

configure: setup
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DSITEHERD_TESTS=OFF >/dev/null

# Only the program: the benchmarks in the same tree are built by make bench.
build: configure
	@cmake --build $(BUILD) --target siteherd

test-build: setup
	@cmake -S . -B $(TEST_BUILD) $(CMAKE_FLAGS) -DSITEHERD_SANITIZE=ON -DSITEHERD_BENCH=OFF >/dev/null
	@cmake --build $(TEST_BUILD)

fuzz-build: setup
	@cmake -S . -B $(FUZZ_BUILD) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++ -DSITEHERD_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD)

test: test-build fuzz-build
	@cd $(TEST_BUILD) && ctest --output-on-failure
	@cd $(FUZZ_BUILD) && ctest --output-on-failure

fuzz: fuzz-build
	@cmake -S . -B $(FUZZ_BUILD) -DSITEHERD_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@ctest --test-dir $(FUZZ_BUILD) --output-on-failure; status=$$?; \
	 cmake -S . -B $(FUZZ_BUILD) -DSITEHERD_FUZZ_SECONDS=5 >/dev/null; exit $$status

run: build
	@tools/run $(BUILD)

bench: configure
	@cmake --build $(BUILD)
	@tools/bench $(BUILD)

# Installing builds only when nothing is built yet, so that `sudo make install` after `make build`
# leaves no file in the build tree that the user cannot write. For the same reason CMake's record
# of what it installed goes again (tools/uninstall needs none). tools/install notes the folders it
# creates, for tools/uninstall to remove.
install:
	@[ -x $(BUILD)/siteherd ] || $(MAKE) --no-print-directory build
	@DESTDIR="$(DESTDIR)" tools/install $(BUILD) "$(PREFIX)" $(INSTALL_STRIP)
	@rm -f $(BUILD)/install_manifest.txt

uninstall:
	@[ -x $(BUILD)/siteherd ] || $(MAKE) --no-print-directory build
	@DESTDIR="$(DESTDIR)" tools/uninstall $(BUILD) "$(PREFIX)"

package: build
	@cd $(BUILD) && cpack

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf build
