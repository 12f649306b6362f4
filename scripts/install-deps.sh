#!/usr/bin/env bash
# Installs the Debian packages a target needs, when they are missing.
#   scripts/install-deps.sh run      - build and run the demo (make run)
#   scripts/install-deps.sh test     - additionally build and pass the native tests
#   scripts/install-deps.sh bench    - additionally build the benchmarks
#   scripts/install-deps.sh assets   - the tests, and regenerate assets/
#   scripts/install-deps.sh web      - additionally build the web page and test it
#   scripts/install-deps.sh windows  - additionally cross-build for Windows and
#                                      test that build under wine
#   scripts/install-deps.sh dist     - additionally build the release artefacts
#                                      (make dist) and check them
# As root it runs apt-get; otherwise it prints the exact command and stops.
set -euo pipefail

# Together with their dependencies, these are every program, library and font
# that the build, the tests and the demo use, on a machine that has only
# Debian's required packages (the e2e tests also use unshare, from the
# essential util-linux).
#
# What building and playing the demo needs, no more: the compiler, CMake,
# SDL2 and OpenGL's headers, PortAudio and ALSA, stb, and the FFmpeg
# libraries the video capture links.
run_packages=(
  build-essential cmake pkg-config
  libsdl2-dev libgl-dev portaudio19-dev libasound2-dev libstb-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
)
test_packages=(
  # unit tests
  libgtest-dev
  # the end-to-end tests: a private X server, screenshots, key presses,
  # window lookup; Python for the scripts; ffprobe and ffmpeg for the capture
  xvfb xdotool x11-apps x11-utils xauth python3 ffmpeg
  # the window system's "Failed!" box draws its text with X core fonts
  xfonts-base
  # sound: ALSA's tools and plugins; the desktop sound servers, each started
  # by the test in a private session: PulseAudio (pactl from pulseaudio-utils,
  # libpulse-simple to record a sink's monitor), PipeWire with WirePlumber
  # and its PulseAudio server, and a private D-Bus session bus for WirePlumber.
  # (pipewire-alsa conflicts with pulseaudio: its ALSA plugin is unpacked for
  # the tests alone, see below.)
  alsa-utils libasound2-plugins
  pulseaudio pulseaudio-utils libpulse0 pipewire pipewire-bin pipewire-pulse wireplumber dbus-daemon
  # Wayland: weston (its X11 backend on the private Xvfb), XWayland, and the
  # title bar SDL draws on Wayland (libdecor's plugin)
  weston xwayland libdecor-0-plugin-1-cairo
  # the desktop entry's and the AppStream metadata's validators
  desktop-file-utils appstream
)
bench_packages=(
  libbenchmark-dev
)
# The web build, its tests under node and the page in Chromium.
web_packages=(
  emscripten googletest nodejs chromium
)
asset_packages=(
  libfluidsynth-dev fluid-soundfont-gm libvorbis-dev xplanet-images
)
# mingw-w64's -posix compilers (winpthreads, so std::mutex and std::thread),
# ninja and dpkg-dev to build PortAudio from Debian's source package,
# googletest for its sources, wine to run the result.
windows_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  ninja-build dpkg-dev googletest wine wine64 libwine
  # script(1) gives the console test a terminal (essential, named for clarity)
  bsdutils
)

# make dist: the Windows and web builds as above; debhelper (with dpkg-dev)
# builds the Debian packages, lintian checks them, brotli precompresses the
# web files, git gives the commit and its time, diffoscope explains a
# difference between two builds (make check-dist), debootstrap makes the
# Debian 12 and 13 roots and piuparts checks the packages (make test-dist).
dist_packages=(
  "${windows_packages[@]}"
  "${web_packages[@]}"
  debhelper dpkg-dev lintian brotli diffoscope-minimal git debootstrap piuparts
)

packages=("${run_packages[@]}")
case "${1:-run}" in
  run) ;;
  test) packages+=("${test_packages[@]}") ;;
  bench) packages+=("${bench_packages[@]}") ;;
  assets) packages+=("${test_packages[@]}" "${asset_packages[@]}") ;;
  web)
    packages+=("${test_packages[@]}" "${web_packages[@]}")
    # The browser test installs puppeteer-core with npm. Debian ships npm as
    # its own package; a node.js installed another way may bring its own npm.
    if ! command -v npm >/dev/null 2>&1; then
      packages+=(npm)
    fi
    ;;
  windows) packages+=("${test_packages[@]}" "${windows_packages[@]}") ;;
  dist)
    packages+=("${test_packages[@]}" "${dist_packages[@]}")
    if ! command -v npm >/dev/null 2>&1; then
      packages+=(npm)
    fi
    ;;
  *)
    echo "usage: $0 run|test|bench|assets|web|windows|dist" >&2
    exit 2
    ;;
esac

# pipewire-alsa conflicts with pulseaudio, and the tests need both: the
# plugin is taken from the package of the installed PipeWire's version and
# unpacked, for the tests alone, into /usr/local/lib/orbit565-tests; nothing
# of the system's sound configuration changes.
PIPEWIRE_ALSA_DIR=/usr/local/lib/orbit565-tests/pipewire-alsa
unpack_pipewire_alsa() {
  [ -f "$PIPEWIRE_ALSA_DIR/libasound_module_pcm_pipewire.so" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "note: the tests' pipewire-alsa case needs its plugin, unpacked as root by $0" >&2
    return 0
  fi
  local version work
  version=$(dpkg-query -W -f='${Version}' libpipewire-0.3-0 2>/dev/null) || return 0
  work=$(mktemp -d)
  chmod 0755 "$work"
  chown _apt "$work" 2>/dev/null || true
  if (cd "$work" && { apt-get download -q "pipewire-alsa=$version" >/dev/null 2>&1 ||
                      { apt-get update -qq && apt-get download -q "pipewire-alsa=$version" >/dev/null; }; }) &&
     dpkg-deb -x "$work"/pipewire-alsa_*.deb "$work/root"; then
    install -d "$PIPEWIRE_ALSA_DIR"
    install -m 0644 "$work"/root/usr/lib/*/alsa-lib/libasound_module_pcm_pipewire.so "$PIPEWIRE_ALSA_DIR/"
  else
    echo "note: pipewire-alsa $version could not be fetched; the tests leave its case out" >&2
  fi
  rm -rf "$work"
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
tests_wanted=false
case "${1:-run}" in test|assets|web|windows|dist) tests_wanted=true ;; esac
if [ ${#missing[@]} -eq 0 ]; then
  if $tests_wanted; then unpack_pipewire_alsa; fi
  exit 0
fi

cmd=(apt-get install -y --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -ne 0 ]; then
  echo "orbit565 needs these Debian packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get update && sudo ${cmd[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
"${cmd[@]}"
if $tests_wanted; then unpack_pipewire_alsa; fi
