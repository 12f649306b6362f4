# orbit565 — the two commands:
#   make run    installs what is missing, builds and plays the demo
#   make test   installs what is missing, builds and passes every test
# and also: make bench, make assets, make previews, make clean.

BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_TOOLS ?= build-tools
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all run test test-release test-sanitize bench assets previews deps deps-assets build clean

all: build

deps:
	@scripts/install-deps.sh build

deps-assets:
	@scripts/install-deps.sh assets

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/src/orbit565

test: test-release test-sanitize

test-release: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The test suite once more under AddressSanitizer and UndefinedBehaviorSanitizer;
# any report fails the run.
test-sanitize: deps
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DORBIT_SANITIZE=ON -DORBIT_BUILD_DEMO=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" $(CMAKE_FLAGS)
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DORBIT_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target orbit565_bench
	./$(BUILD)/bench/orbit565_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

# Regenerates every file under assets/ from our own generators.
assets: deps-assets
	cmake -S . -B $(BUILD_TOOLS) -DCMAKE_BUILD_TYPE=Release -DORBIT_BUILD_TOOLS=ON -DORBIT_BUILD_DEMO=OFF -DORBIT_BUILD_TESTS=OFF
	cmake --build $(BUILD_TOOLS) -j $(JOBS) --target assets

# PNG previews of the generated assets, for review, in build/previews/.
previews: deps-assets
	cmake -S . -B $(BUILD_TOOLS) -DCMAKE_BUILD_TYPE=Release -DORBIT_BUILD_TOOLS=ON -DORBIT_BUILD_DEMO=OFF -DORBIT_BUILD_TESTS=OFF
	cmake --build $(BUILD_TOOLS) -j $(JOBS) --target previews
	@echo "previews written to $(CURDIR)/$(BUILD)/previews"

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_TOOLS)
