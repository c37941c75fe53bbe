# make run   installs what is missing, builds and starts Lumeto.
# make test  the same set-up, then every test: C++ (plain, under ASan+UBSan, under TSan), page, lint, end to end.
# make bench builds and runs the benchmarks against their peers.
# make fuzz  runs each fuzz target for a bounded time (clang's libFuzzer).
# make lint  checks that the C++ and the page's code are formatted and that the page passes ESLint;
#            make format formats them (both are scripts/lint).
# make install   builds and installs the program, its desktop entry and icons under PREFIX
#                (/usr/local), below DESTDIR when set; make uninstall (same DESTDIR) removes them.

JOBS      ?= $(shell nproc)
BUILD     := build
ASAN      := build-asan
TSAN      := build-tsan
FUZZ      := build-fuzz
FUZZ_SECS ?= 60
CMAKE     := cmake -G Ninja -Wno-dev
PREFIX    ?= /usr/local

.PHONY: run test setup build build-asan build-tsan contract test-cpp test-plain test-asan test-tsan test-ui \
	test-e2e test-fuzz lint format bench fuzz install uninstall clean
# One build at a time even under make -j: each runs as many jobs as memory allows (see CMakeLists.txt).
.NOTPARALLEL:

setup:
	@scripts/setup

$(BUILD)/build.ninja:
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMETO_WERROR=ON

$(ASAN)/build.ninja:
	$(CMAKE) -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DLUMETO_WERROR=ON -DLUMETO_SANITIZE=ON -DLUMETO_GUI=OFF

$(TSAN)/build.ninja:
	$(CMAKE) -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMETO_WERROR=ON -DLUMETO_TSAN=ON -DLUMETO_GUI=OFF

# The page is built by CMake into the build folder and embedded into the program.
build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)

build-tsan: $(TSAN)/build.ninja
	cmake --build $(TSAN) -j $(JOBS)

run: setup build
	./$(BUILD)/bin/lumeto

# CMake's install rules (app/window/window.cmake) do the work; the list of what they installed is
# what uninstall removes, below the same DESTDIR.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	cmake -DMANIFEST=$(BUILD)/install_manifest.txt "-DDESTDIR=$(DESTDIR)" -P cmake/uninstall.cmake

# Each tree is built and tested before the next is built: the plain one first, as it fails fastest.
test-cpp: test-plain test-asan test-tsan

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test-tsan: build-tsan
	cd $(TSAN) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -j $(JOBS)

# The page's types of the back end's records and commands are written from the contract the build
# writes, so the page's tests need it first (and, on a fresh clone, the set-up that configuring needs).
contract: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target contract

test-ui: setup contract
	@if [ -f ui/package.json ]; then cd ui && npm run --silent test; fi

test-e2e: build
	@if [ -x scripts/e2e ]; then scripts/e2e; fi

# The fuzz targets built with clang (the tree's warnings as errors) and run once over their seeds, so
# that `make fuzz` cannot rot unseen; a few seconds, not a fuzzing campaign.
test-fuzz:
	FUZZ_JOBS=$(JOBS) scripts/fuzz --seeds

# The sanitizer trees last: a fault the plain tests, the page's or the end-to-end tests show comes out
# before their longer builds.
test: setup
	$(MAKE) test-plain test-ui lint test-e2e test-fuzz test-asan test-tsan

lint:
	scripts/lint

format:
	scripts/lint --fix

bench: setup
	scripts/bench

fuzz: setup
	scripts/fuzz $(FUZZ_SECS)

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN) $(FUZZ)
