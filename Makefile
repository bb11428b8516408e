# The two commands of the README, and the tools around them.
#   make run    set up, build, start Siteherd on the demo list
#   make test   set up, build with sanitizers, run every test (fuzz smoke runs included)
#   make bench  benchmarks against local nginx;  make fuzz  longer fuzz runs (FUZZ_SECONDS each)
BUILD ?= build/release
TEST_BUILD ?= build/sanitize
FUZZ_BUILD ?= build/fuzz
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSITEHERD_WERROR=ON

.PHONY: all setup build test test-build fuzz-build run bench fuzz format clean

all: build

setup:
	@tools/setup

build: setup
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DSITEHERD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)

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

bench: build
	@tools/bench $(BUILD)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf build
