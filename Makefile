# Front door: `make demo` walks a user through the plug-in against the test server;
# `make test` installs what is missing, builds with sanitizers and runs every test;
# `make windows` cross-builds for Windows and runs that build's tests under Wine.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Debug -DTARN_SANITIZE=ON -DTARN_WERROR=ON

# The demo's own optimised build of only what the walk needs.
DEMO_BUILD ?= build-demo
DEMO_FLAGS ?= -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 -DCMAKE_C_FLAGS_RELEASE=-O2

# The Windows build (the `windows` configure preset): mingw-w64 over the
# dependency prefix of scripts/windows-deps, its tests under Wine.
WINDOWS_BUILD ?= build-windows

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_CHECK_SECONDS ?= 10
FUZZ_JOBS ?= 2
FUZZ_FLAGS ?= -DCMAKE_BUILD_TYPE=Debug -DTARN_FUZZ=ON -DTARN_WERROR=ON -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14

# ThreadSanitizer over the threaded suites only (tests/CMakeLists.txt).
TSAN_BUILD ?= build-tsan
TSAN_FLAGS ?= -DCMAKE_BUILD_TYPE=Debug -DTARN_TSAN=ON -DTARN_WERROR=ON

.PHONY: setup configure build test demo clean fuzz-build fuzz fuzz-check windows-build windows tsan-build tsan-check

setup:
	@scripts/setup-deps

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build fuzz-build tsan-build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory tsan-check
	@scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_CHECK_SECONDS) $(FUZZ_JOBS)

# The dependency prefix (built once, then cached under ~/.cache/tarnlink), the
# libraries, the plug-in DLL, the examples and the test programs for Windows.
windows-build: setup
	@deps=$$(JOBS=$(JOBS) scripts/windows-deps) && \
	  cmake --preset windows -B $(WINDOWS_BUILD) -DTARN_WINDOWS_DEPS=$$deps >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The Windows build, then its tests and examples under Wine.
windows: windows-build
	@cd $(WINDOWS_BUILD) && ctest --output-on-failure -j $(JOBS)

tsan-build: setup
	@cmake -S . -B $(TSAN_BUILD) -G Ninja $(TSAN_FLAGS) >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_threads

# The console's interrupt thread never ends: a short exit wait, not a second.
tsan-check: tsan-build
	@cd $(TSAN_BUILD) && TSAN_OPTIONS=atexit_sleep_ms=50 ctest -L tsan --output-on-failure -j $(JOBS)

# The fuzz targets: a separate clang build of the libraries and fuzz/.
fuzz-build: setup
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja $(FUZZ_FLAGS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

# Every target over its corpus, then for FUZZ_SECONDS more.
fuzz: fuzz-build
	@scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

# What `make test` runs: the corpus plus FUZZ_CHECK_SECONDS per target.
fuzz-check: fuzz-build
	@scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_CHECK_SECONDS) $(FUZZ_JOBS)

# A user's walk through the plug-in in the stand-in host against the stateful
# test server, which is stopped again; pictures of the dialogs in
# $(DEMO_BUILD)/demo-pictures. Only the libraries, the plug-in, the stand-in
# host and the walk are built, optimised and without sanitizers.
demo: setup
	@cmake -S . -B $(DEMO_BUILD) -G Ninja $(DEMO_FLAGS) >/dev/null
	@cmake --build $(DEMO_BUILD) -j $(JOBS) --target tarn_plugin tarn-walk tarn-walk-windows
	@scripts/demo $(DEMO_BUILD)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(DEMO_BUILD) $(WINDOWS_BUILD) $(TSAN_BUILD)
