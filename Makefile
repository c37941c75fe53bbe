# make run   installs what is missing, builds and starts Lumeto.
# make test  the same set-up, then every test: C++ (plain and under ASan+UBSan), page, end to end.
# make bench builds and runs the benchmarks against their peers.
# make fuzz  runs each fuzz target for a bounded time (clang's libFuzzer).

JOBS      ?= $(shell nproc)
BUILD     := build
ASAN      := build-asan
FUZZ      := build-fuzz
FUZZ_SECS ?= 60
CMAKE     := cmake -G Ninja -Wno-dev

.PHONY: run test setup build build-asan contract test-cpp test-ui test-e2e bench fuzz clean

setup:
	@scripts/setup

$(BUILD)/build.ninja:
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMETO_WERROR=ON

$(ASAN)/build.ninja:
	$(CMAKE) -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DLUMETO_WERROR=ON -DLUMETO_SANITIZE=ON -DLUMETO_GUI=OFF

# The page is built by CMake into the build folder and embedded into the program.
build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)

run: setup build
	./$(BUILD)/bin/lumeto

test-cpp: build build-asan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The page's tests compare it with the back end's declarations, which the build writes.
contract: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target contract

test-ui: contract
	@if [ -f ui/package.json ]; then cd ui && npm run --silent test; fi

test-e2e: build
	@if [ -x scripts/e2e ]; then scripts/e2e; fi

test: setup
	$(MAKE) test-cpp test-ui test-e2e

bench: setup
	scripts/bench

fuzz: setup
	scripts/fuzz $(FUZZ_SECS)

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ)
