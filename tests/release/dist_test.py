"""The downloads in dist/ used as a viewer would use them.

usage: dist_test.py DIST_DIR NATIVE_BUILD WEB_BUILD

- The Debian package: apt-get installs it, the installed program reports its
  version, renders the same --frame PNGs as the build's program and plays in
  a window under Xvfb; its man page and desktop entry are where they belong;
  apt-get purge removes every file it installed. (Needs root: it installs
  into the system.)
- The Windows zip: README.txt and the licences have CRLF line ends; under
  wine the executable's version resource, icon and DPI-aware manifest are
  what Windows reads, and it renders the same --frame PNGs.
- The web zip: hashed names, precompressed files beside each .js and .wasm,
  served by python3 -m http.server and played in headless Chromium by
  tests/web/browser_test.js, frames and samples compared with the native
  build.
"""
import glob
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from e2e_support import NO_AUDIO_CONFIG, Xvfb, fail, quiet_audio_env, stop, temp_dir  # noqa: E402

FRAMES_MS = (20, 10000, 30000, 120000)


def say(what):
    print("ok    " + what, flush=True)


def run(args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"project\(orbit565 VERSION (\d+\.\d+\.\d+)", f.read()).group(1)


def native_frames(binary, directory):
    frames = {}
    for ms in FRAMES_MS:
        path = os.path.join(directory, f"native_{ms}.png")
        subprocess.run([binary, "--frame", str(ms), "--out", path], check=True)
        with open(path, "rb") as f:
            frames[ms] = f.read()
    return frames


def check_frames(command, frames, directory, label, path_for=lambda p: p):
    for ms, expected in frames.items():
        path = os.path.join(directory, f"{label}_{ms}.png")
        result = run(command + ["--frame", str(ms), "--out", path_for(path)], timeout=300)
        if result.returncode != 0 or not os.path.exists(path):
            fail(f"{label} --frame {ms}: status {result.returncode}, {result.stderr[-300:]}")
        with open(path, "rb") as f:
            if f.read() != expected:
                fail(f"{label} --frame {ms} differs from the build's")
    say(f"{label}: --frame {', '.join(map(str, frames))} byte-identical to the build's")


def check_deb(dist, frames, directory, version):
    debs = glob.glob(os.path.join(dist, "orbit565_*.deb"))
    if len(debs) != 1:
        fail(f"expected one .deb in {dist}, found {debs}")
    deb = os.path.abspath(debs[0])
    if run(["dpkg-query", "-W", "orbit565"]).returncode == 0:
        fail("orbit565 is installed already: purge it first (apt-get purge orbit565)")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    result = run(["apt-get", "install", "-y", "--no-install-recommends", deb], env=env, timeout=600)
    if result.returncode != 0:
        fail(f"apt-get install {deb}: {result.stdout[-500:]} {result.stderr[-500:]}")
    try:
        listed = run(["dpkg-query", "-L", "orbit565"]).stdout.split()
        files = [p for p in listed if os.path.isfile(p)]
        for expected in ("/usr/games/orbit565", "/usr/share/man/man6/orbit565.6.gz",
                         "/usr/share/applications/orbit565.desktop", "/usr/share/doc/orbit565/copyright",
                         "/usr/share/doc/orbit565/changelog.gz", "/usr/share/doc/orbit565/THIRD_PARTY_NOTICES.gz",
                         "/usr/share/icons/hicolor/16x16/apps/orbit565.png",
                         "/usr/share/icons/hicolor/scalable/apps/orbit565.svg"):
            if expected not in files:
                fail(f"the package does not install {expected}")
        say(f"apt-get installs {os.path.basename(deb)}: {len(files)} files")
        result = run(["/usr/games/orbit565", "--version"])
        if result.returncode != 0 or not result.stdout.startswith(f"orbit565 {version}"):
            fail(f"installed --version: {result.stdout!r}")
        say(f"the installed program says {result.stdout.strip()!r}")
        result = run(["man", "-w", "6", "orbit565"])
        if result.returncode != 0 or result.stdout.strip() != "/usr/share/man/man6/orbit565.6.gz":
            fail(f"man -w 6 orbit565: {result.stdout!r} {result.stderr!r}")
        check_frames(["/usr/games/orbit565"], frames, directory, "installed")
        check_plays(directory)
    finally:
        result = run(["apt-get", "purge", "-y", "orbit565"], env=env, timeout=600)
        if result.returncode != 0:
            fail(f"apt-get purge orbit565: {result.stderr[-500:]}")
    left = [p for p in files if os.path.lexists(p)]
    if left or os.path.exists("/usr/share/doc/orbit565") or run(["dpkg-query", "-W", "orbit565"]).returncode == 0:
        fail(f"apt-get purge left {left or 'the package known to dpkg'}")
    say(f"apt-get purge removes all {len(files)} files")


def check_plays(directory):
    """The installed program in a window under Xvfb: still playing after 4 s,
    something other than black on the screen, and SIGTERM ends it as Escape
    does (status 143)."""
    config = os.path.join(directory, "asound.conf")
    with open(config, "w") as f:
        f.write(NO_AUDIO_CONFIG)
    with Xvfb(width=800, height=600) as x:
        process = subprocess.Popen(["/usr/games/orbit565", "--window", "--presenter", "cpu"],
                                   env=x.env(quiet_audio_env(config)), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        try:
            time.sleep(4)
            if process.poll() is not None:
                fail(f"the installed program stopped early: {process.returncode}, "
                     f"{process.stderr.read().decode(errors='replace')[-300:]}")
            width, height, pixel = x.screenshot()
            lit = sum(1 for y in range(0, height, 10) for xx in range(0, width, 10) if pixel(xx, y) != (0, 0, 0))
            if lit < 20:
                fail("the installed program's window stays black")
            process.send_signal(signal.SIGTERM)
            status = process.wait(timeout=20)
        finally:
            stop(process)
    if status != 143:
        fail(f"SIGTERM: status {status}")
    say(f"the installed program plays in a window ({lit} sampled pixels lit) and SIGTERM ends it (143)")


def check_windows_zip(dist, frames, directory, version, native_build):
    path = os.path.join(dist, f"orbit565-{version}-windows-x86_64.zip")
    top = f"orbit565-{version}-windows-x86_64/"
    with zipfile.ZipFile(path) as archive:
        names = sorted(archive.namelist())
        expected = [top + n for n in ("LICENSE.txt", "README.txt", "THIRD_PARTY_NOTICES.txt", "orbit565.com",
                                      "orbit565.exe")]
        if names != expected:
            fail(f"windows zip holds {names}")
        for name in ("README.txt", "LICENSE.txt", "THIRD_PARTY_NOTICES.txt"):
            text = archive.read(top + name)
            if text.count(b"\n") == 0 or text.count(b"\n") != text.count(b"\r\n"):
                fail(f"{name} in the windows zip has lines without CRLF")
        archive.extractall(directory)
    say("windows zip: orbit565.exe, orbit565.com, README.txt, LICENSE.txt, THIRD_PARTY_NOTICES.txt, text with CRLF")
    exe = os.path.join(directory, top, "orbit565.exe")
    info = os.path.join(directory, "resource_info.exe")
    subprocess.run(["x86_64-w64-mingw32-gcc-posix", "-O2", "-Wall", "-Wextra", "-o", info,
                    os.path.join(HERE, "resource_info.c"), "-lversion"], check=True)
    wine_run = os.path.join(SOURCE, "tests", "windows", "wine_run.sh")
    prefix = os.path.join(native_build, "dist-test-wine")
    result = run([wine_run, prefix, info, "Z:" + exe.replace("/", "\\")], timeout=300)
    out = result.stdout
    wanted = [f"ProductVersion={version}", f"FileVersion={version}", "icon=yes", "<dpiAware", "PerMonitorV2"]
    missing = [w for w in wanted if w not in out]
    if result.returncode != 0 or missing:
        fail(f"resources of orbit565.exe under wine: missing {missing}; status {result.returncode}, {out[:400]!r}")
    say(f"under wine, orbit565.exe shows version {version}, an icon and a DPI-aware manifest")
    check_frames([wine_run, prefix, exe], frames, directory, "windows",
                 path_for=lambda p: "Z:" + p.replace("/", "\\"))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def check_web_zip(dist, directory, version, native_build, web_build):
    path = os.path.join(dist, f"orbit565-{version}-web.zip")
    top = f"orbit565-{version}-web"
    with zipfile.ZipFile(path) as archive:
        archive.extractall(directory)
    site = os.path.join(directory, top)
    names = sorted(os.listdir(site))
    hashed = [n for n in names if re.fullmatch(r"[\w-]+\.[0-9a-f]{10}\.(js|wasm)", n)]
    icons = [n for n in names if re.fullmatch(r"icon-(192|512|maskable-512)\.[0-9a-f]{10}\.png", n)]
    if "index.html" not in names or not any(n.endswith(".wasm") for n in hashed) or len(icons) != 3:
        fail(f"web zip holds {names}")
    for name in hashed + ["index.html"]:
        with open(os.path.join(site, name), "rb") as f:
            body = f.read()
        for suffix in (".br", ".gz"):
            if name + suffix not in names:
                fail(f"no {name}{suffix} beside {name}")
        if subprocess.run(["brotli", "-dc", os.path.join(site, name + ".br")], stdout=subprocess.PIPE).stdout != body or \
                subprocess.run(["gzip", "-dc", os.path.join(site, name + ".gz")], stdout=subprocess.PIPE).stdout != body:
            fail(f"{name}.br or {name}.gz does not unpack to {name}")
    with open(os.path.join(site, "index.html")) as f:
        page = f.read()
    for name in hashed:
        base = re.sub(r"\.[0-9a-f]{10}\.", ".", name)
        if re.search(r"(?<![\w.-])" + re.escape(base) + r"(?![\w-])", page):
            fail(f"index.html still names {base}")
    say(f"web zip: {len(hashed)} hashed .js/.wasm files and the page, each with .br and .gz; index.html names "
        f"them; {len(icons)} PNG icons")

    port = free_port()
    server = subprocess.Popen([sys.executable, "-m", "http.server", str(port), "--bind", "127.0.0.1",
                               "--directory", site], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1)
        npm = os.path.join(web_build, "npm", "node_modules")
        result = subprocess.run(
            ["node", os.path.join(SOURCE, "tests", "web", "browser_test.js"),
             "--url", f"http://127.0.0.1:{port}/", "--chromium", shutil.which("chromium"),
             "--demo", os.path.join(native_build, "src", "orbit565"),
             "--expected-pcm", os.path.join(native_build, "tests", "e2e", "expected_pcm")],
            env=dict(os.environ, NODE_PATH=npm), timeout=600)
    finally:
        stop(server)
    if result.returncode != 0:
        fail("the web zip's page fails the browser test")
    say("the web zip, served by python3 -m http.server, passes the browser test in headless Chromium")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    dist, native_build, web_build = (os.path.abspath(a) for a in sys.argv[1:])
    version = project_version()
    with temp_dir() as directory:
        frames = native_frames(os.path.join(native_build, "src", "orbit565"), directory)
        check_windows_zip(dist, frames, directory, version, native_build)
        check_web_zip(dist, directory, version, native_build, web_build)
        check_deb(dist, frames, directory, version)
    print("dist_test: all downloads pass")


if __name__ == "__main__":
    main()
