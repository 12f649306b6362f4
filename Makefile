# orbit565 — the two commands:
#   make run    installs what is missing, builds and plays the demo
#   make test   installs what is missing, builds and passes every test
# and also: make bench, make assets, make previews, make web, make serve-web,
# make windows, make dist, make check-dist, make test-dist, make install,
# make uninstall, make clean.

BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_TOOLS ?= build-tools
BUILD_WEB  ?= build-web
BUILD_WINDOWS ?= build-windows
BUILD_DIST ?= build-dist
PREFIX     ?= /usr/local
WEB_PORT   ?= 8565
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all run test test-release test-sanitize test-web test-windows bench assets previews web \
  serve-web windows deps deps-test deps-bench deps-assets deps-web deps-windows deps-dist build build-tests \
  clean dist check-dist test-dist install uninstall

all: build

# `make run` installs only what building and playing the demo needs; each
# test, benchmark and other build installs what it adds.
deps:
	@scripts/install-deps.sh run

deps-test:
	@scripts/install-deps.sh test

deps-bench:
	@scripts/install-deps.sh bench

deps-web:
	@scripts/install-deps.sh web

deps-assets:
	@scripts/install-deps.sh assets

deps-windows:
	@scripts/install-deps.sh windows

deps-dist:
	@scripts/install-deps.sh dist

# The tests are built too where GoogleTest is installed (make test installs it).
build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The native build with its tests: the web and Windows tests compare with its
# frames and samples.
build-tests: deps-test build

run: build
	./$(BUILD)/src/orbit565

test: test-release test-sanitize test-web test-windows

# The release build, with the asset generators compiled too (not run) so that
# a change in the core that breaks one of them fails here.
test-release: deps-assets
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DORBIT_BUILD_TOOLS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The test suite once more under AddressSanitizer and UndefinedBehaviorSanitizer;
# any report fails the run.
test-sanitize: deps-test
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DORBIT_SANITIZE=ON -DORBIT_BUILD_DEMO=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" $(CMAKE_FLAGS)
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure --no-tests=error -j $(JOBS)

# The WebAssembly build with Debian's emscripten, offline. emcc finds its
# JavaScript tools through NODE_PATH, keeps its temporary files in the build
# tree, and the tests run under node (whose fetch would try to load the .wasm
# by path).
WEB_ENV = NODE_PATH=/usr/share/nodejs TMPDIR=$(CURDIR)/$(BUILD_WEB)/tmp

web: deps-web
	@mkdir -p $(BUILD_WEB)/tmp
	$(WEB_ENV) emcmake cmake -S . -B $(BUILD_WEB) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CROSSCOMPILING_EMULATOR="/usr/bin/node;--no-experimental-fetch" \
	  -DORBIT_NATIVE_BUILD=$(CURDIR)/$(BUILD) $(CMAKE_FLAGS)
	$(WEB_ENV) cmake --build $(BUILD_WEB) -j $(JOBS)

# Served with the cache headers and types the web download's README.txt asks
# of a host.
serve-web: web
	python3 tools/release/serve_web.py --port $(WEB_PORT) --bind 127.0.0.1 $(BUILD_WEB)

# The core and scene tests under node, and the page in headless Chromium
# compared with the native build's frames and samples.
test-web: build-tests web
	$(WEB_ENV) cmake --build $(BUILD_WEB) --target web_test_deps
	cd $(BUILD_WEB) && $(WEB_ENV) ctest --output-on-failure --no-tests=error -j $(JOBS)

# The Windows build: orbit565.exe, cross-compiled with mingw-w64 into one
# static x86-64 executable. PortAudio is built once for it into
# $(BUILD_WINDOWS)/deps and kept there.
WINDOWS_CMAKE = cmake -S . -B $(BUILD_WINDOWS) -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
  -DORBIT_WINDOWS_DEPS=$(CURDIR)/$(BUILD_WINDOWS)/deps/prefix

windows: deps-windows
	scripts/windows-deps.sh $(BUILD_WINDOWS)/deps portaudio
	$(WINDOWS_CMAKE) -DORBIT_BUILD_TESTS=OFF
	cmake --build $(BUILD_WINDOWS) -j $(JOBS) --target orbit565
	@echo "built $(CURDIR)/$(BUILD_WINDOWS)/src/orbit565.exe"

# The Windows build's tests under wine: the core and scene tests, and the
# demo itself against the native build's frames and music.
test-windows: deps-windows build-tests
	scripts/windows-deps.sh $(BUILD_WINDOWS)/deps portaudio
	$(WINDOWS_CMAKE) -DORBIT_BUILD_TESTS=ON -DORBIT_NATIVE_BUILD=$(CURDIR)/$(BUILD)
	cmake --build $(BUILD_WINDOWS) -j $(JOBS)
	cd $(BUILD_WINDOWS) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The release downloads in dist/: the source tarball, the Debian packages
# (dpkg-buildpackage over debian/) with their .buildinfo, the Windows zip, the
# web zip, a screenshot and SHA256SUMS (scripts/dist.sh), built in
# $(BUILD_DIST)/.
dist: deps-dist
	CMAKE_FLAGS="$(CMAKE_FLAGS)" JOBS=$(JOBS) scripts/dist.sh $(BUILD_DIST) dist

# Two clones of HEAD in two directories, make dist in each, and make dist
# once more from the first one's source tarball: the same sums; diffoscope
# explains any difference.
check-dist: deps-dist
	CMAKE_FLAGS="$(CMAKE_FLAGS)" JOBS=$(JOBS) scripts/check-dist.sh $(BUILD_DIST)/check

# The downloads used as a viewer would: the packages checked by lintian and
# installed, run and purged on fresh Debian 12 and Debian 13 roots
# (debootstrap) and by piuparts; the package installed with apt-get on this
# machine and played; the zip's executable under wine; the web zip served by
# python3 -m http.server to headless Chromium.
# The native build gives the expected frames and samples; the web build's
# tree holds puppeteer-core for the browser test.
test-dist: dist build web
	$(WEB_ENV) cmake --build $(BUILD_WEB) --target web_test_deps
	lintian --fail-on error,warning --display-info dist/*.deb
	scripts/test-deb-roots.sh dist $(BUILD) $(BUILD_DIST)/roots
	scripts/test-dist.sh dist $(BUILD) $(BUILD_WEB)

# The files the packages install, under PREFIX (Debian's layout: the program
# in PREFIX/games, the capture's companion in PREFIX/lib/orbit565). DESTDIR
# is honoured. Only the installed programs are built, not the tests.
install: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target orbit565 orbit565-capture orbit565_install_files
	cmake --install $(BUILD) --strip

# Removes what the last `make install` installed: the build tree's list of
# the files, under the same DESTDIR.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "nothing installed from $(BUILD)"; exit 1; }
	sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt | xargs -d '\n' rm -fv
	rm -f $(BUILD)/install_manifest.txt

bench: deps-bench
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
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_TOOLS) $(BUILD_WEB) $(BUILD_WINDOWS) $(BUILD_DIST) dist
