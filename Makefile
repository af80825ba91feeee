# Front door: `make demo` runs the example client against the test server;
# `make test` installs what is missing, builds with sanitizers and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Debug -DTARN_SANITIZE=ON -DTARN_WERROR=ON

.PHONY: setup configure build test demo clean

setup:
	@scripts/setup-deps

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The example client runs "info" against the test server, which is stopped again.
demo: build
	@scripts/demo $(BUILD)

clean:
	rm -rf $(BUILD)
