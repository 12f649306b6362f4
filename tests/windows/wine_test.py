"""orbit565.exe under wine, as a Windows user would run it, against the native
build:
  - `--frame MS --out FILE` writes PNGs byte-identical to the native build's;
  - the music decodes to the native build's samples within 1 LSB (stb_vorbis
    rounds its floats a little differently under mingw);
  - the live demo in a 1280 x 1024 Xvfb shows the picture letterboxed in a
    1280 x 720 viewport (wine offers no other mode there), and Escape ends it
    with status 0;
  - without OpenGL (an X server without GLX) the OpenGL presenter's
    "Failed!" box appears and the status is 1;
  - the executable is a GUI one: started from a console program in a
    terminal (cmd /c), it prints into that console; started from a GUI
    program, into a box; without a display it says so as the Linux build
    does;
  - with a sound card (the native build's real-rate ALSA sink, through
    wine's ALSA driver) the first music frame is heard 534 ms (within 10 ms)
    after the visual clock's origin, and the card plays the Windows decode
    × 0.97 exactly, in order, for several seconds.
Elsewhere there is no sound card: wine finds no waveOut device and the demo
runs silently.

usage: wine_test.py --wine-run WINE_RUN --wine-prefix PREFIX --exe ORBIT565_EXE
                    --expected-pcm EXPECTED_PCM_EXE --wine-clock WINE_CLOCK_EXE
                    [--native-build BUILD_DIR]"""

import argparse
import array
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from e2e_support import (HEARD_TARGET_MS, HEARD_TOLERANCE_MS, NO_AUDIO_CONFIG, Xvfb, fail,  # noqa: E402
                         heard_offset_ms, leading_silent_frames, quiet_audio_env, read_sink_log,
                         read_timing_log, real_rate_sink_config, require_tools, stop, temp_dir)
from audio_test import trim_silence  # noqa: E402
from display_test import answer_failure_box, check_letterbox, wait_for_scene, window_named  # noqa: E402

FRAME_TIMES = (1000, 25900, 100000, 163000)  # object, title picture, mid-run, fading
PLAY_SECONDS = 5.0  # music played at the real rate and compared
SOUND_TRIES = 3


class Wine:
    """Windows programs under wine, in the build tree's prefix."""

    def __init__(self, wine_run, prefix):
        self.wine_run = wine_run
        self.prefix = prefix

    def env(self, base=None):
        env = dict(base if base is not None else os.environ)
        env["WINEPREFIX"] = self.prefix
        env.setdefault("WINEDEBUG", "-all")
        env.setdefault("WINEDLLOVERRIDES", "mscoree=;mshtml=;winemenubuilder.exe=d")
        return env

    def run(self, args, cwd, timeout=240):
        """Runs to the end through the wrapper (which creates the prefix on
        first use); returns (status, stdout, stderr)."""
        result = subprocess.run([self.wine_run, self.prefix] + args, cwd=cwd, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=timeout)
        return result.returncode, result.stdout, result.stderr

    def restart_server(self):
        """Ends the prefix's wine session, so that the next program starts a
        new one on the display in its environment."""
        env = self.env()
        subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start(self, args, env, cwd, log):
        """Starts a program in the background; its output goes to the file log."""
        return subprocess.Popen(["wine"] + args, env=self.env(env), cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=log, stderr=log)


def check_frames(wine, exe, native, directory):
    for ms in FRAME_TIMES:
        ours, theirs = f"windows_{ms}.png", f"native_{ms}.png"
        status, _, err = wine.run([exe, "--frame", str(ms), "--out", ours], cwd=directory)
        if status != 0:
            fail(f"--frame {ms} under wine: status {status}: {err.decode(errors='replace')[:500]}")
        subprocess.run([native, "--frame", str(ms), "--out", theirs], cwd=directory, check=True, timeout=120)
        with open(os.path.join(directory, ours), "rb") as f:
            windows_png = f.read()
        with open(os.path.join(directory, theirs), "rb") as f:
            native_png = f.read()
        if windows_png != native_png:
            fail(f"--frame {ms}: the Windows PNG ({len(windows_png)} bytes) differs from the native one "
                 f"({len(native_png)} bytes)")


def check_music(wine, expected_pcm_exe, native_expected_pcm, directory):
    status, _, err = wine.run([expected_pcm_exe, "windows.raw"], cwd=directory)
    if status != 0:
        fail(f"expected_pcm under wine: status {status}: {err.decode(errors='replace')[:500]}")
    subprocess.run([native_expected_pcm, "native.raw"], cwd=directory, check=True, timeout=120)
    samples = []
    for name in ("windows.raw", "native.raw"):
        values = array.array("h")
        with open(os.path.join(directory, name), "rb") as f:
            values.frombytes(f.read())
        if sys.byteorder != "little":
            values.byteswap()
        samples.append(values)
    windows, native = samples
    if len(windows) != len(native) or not native:
        fail(f"the music decodes to {len(windows) // 2} frames on Windows, {len(native) // 2} natively")
    differ = 0
    for i, (a, b) in enumerate(zip(windows, native)):
        if a != b:
            if abs(a - b) > 1:
                fail(f"music sample {i}: {a} on Windows, {b} natively")
            differ += 1
    return len(native) // 2, differ


def check_live(wine, exe, directory):
    config = os.path.join(directory, "asound.conf")
    with open(config, "w") as f:
        f.write(NO_AUDIO_CONFIG)
    with Xvfb() as xvfb:
        env = xvfb.env(quiet_audio_env(config))
        wine.restart_server()
        log_path = os.path.join(directory, "live.txt")
        with open(log_path, "w") as log:
            process = wine.start([exe], env, directory, log)
        try:
            check_letterbox(wait_for_scene(xvfb, process, 150))
            if process.poll() is not None:
                fail("the demo ended by itself")
            subprocess.run(["xdotool", "keydown", "Escape"], env=env, check=True)
            pressed = time.monotonic()
            try:
                status = process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                fail("Escape did not end the demo")
            took = time.monotonic() - pressed
            subprocess.run(["xdotool", "keyup", "Escape"], env=env)
            if status != 0:
                fail(f"exit status {status} after Escape")
            with open(log_path) as log:
                chatter = log.read()
            if chatter.strip():
                fail(f"unexpected output: {chatter[:500]}")
        finally:
            stop(process)
            wine.restart_server()
    return took


def steady_clock_of_wine(wine, wine_clock_exe, directory):
    """Which host clock a Windows program's steady clock reads under wine:
    0 for CLOCK_MONOTONIC, 1 for CLOCK_MONOTONIC_RAW (the index into the
    sink's timestamps)."""
    status, out, err = wine.run([wine_clock_exe], cwd=directory)
    if status != 0:
        fail(f"wine_clock: status {status}: {err.decode(errors='replace')[:300]}")
    gaps = [[], []]
    for line in out.decode().splitlines():
        words = line.split()
        steady, monotonic, raw = int(words[1]), int(words[3]), int(words[5])
        gaps[0].append(abs(steady - monotonic))
        gaps[1].append(abs(steady - raw))
    for clock in (0, 1):
        if gaps[clock] and max(gaps[clock]) < 2_000_000:
            return clock
    fail(f"the Windows steady clock reads neither host clock (apart by {gaps} ns)")


def compare_with_gaps(played, expected):
    """Every frame the card played is the expected music's next frame, none
    missing or changed, except runs of silence that wine's driver inserts
    when its feed is late. Returns (music frames compared, silent runs)."""
    p = e = runs = 0
    frame = 4
    while p < len(played) and e < len(expected):
        if played[p:p + frame] == expected[e:e + frame]:
            p += frame
            e += frame
        elif played[p:p + frame] == b"\0\0\0\0":
            runs += 1
            while p < len(played) and played[p:p + frame] == b"\0\0\0\0":
                p += frame
        else:
            fail(f"the card played something else at music frame {e // frame}")
    return e // frame, runs


def check_heard_sync(wine, exe, plugin, windows_pcm, clock, directory):
    """The demo with a sound card: the real-rate sink through wine's ALSA
    driver. Wine starts the ALSA device from a timer thread that ticks every
    10 ms, a little after the stream is started and later still on a busy
    machine, which the program cannot see; a run whose card ran dry before
    the music began, or whose first music frame missed its time, is tried
    again (every try is reported)."""
    with open(windows_pcm, "rb") as f:
        raw = f.read()
    lead = leading_silent_frames(raw)
    expected, _ = trim_silence(raw)
    misses = []
    for attempt in range(SOUND_TRIES):
        tag = f"sound{attempt}"
        sink_log, played_path = os.path.join(directory, f"{tag}.sink.log"), os.path.join(directory, f"{tag}.raw")
        config = os.path.join(directory, f"{tag}.asound.conf")
        with open(config, "w") as f:
            f.write(real_rate_sink_config(plugin, sink_log, played_path))
        with Xvfb() as xvfb:
            env = xvfb.env(quiet_audio_env(config))
            env["ORBIT565_TIMING_LOG"] = f"{tag}.timing.log"  # in the working directory
            wine.restart_server()
            with open(os.path.join(directory, f"{tag}.txt"), "w") as log:
                process = wine.start([exe], env, directory, log)
            try:
                deadline = time.monotonic() + 150
                first_sound = None
                while first_sound is None and process.poll() is None and time.monotonic() < deadline:
                    time.sleep(0.2)
                    first_sound, _ = read_sink_log(sink_log)
                if first_sound is None:
                    fail("no sound reached the card under wine")
                time.sleep(PLAY_SECONDS)
                subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
                status = process.wait(timeout=30)
            finally:
                stop(process)
                wine.restart_server()
        if status != 0:
            fail(f"exit status {status} with sound under wine")
        first_sound, underruns = read_sink_log(sink_log)
        if any(at < first_sound[2] for at in underruns):
            misses.append("ran dry before the music")
            continue
        offset, unaligned = heard_offset_ms(read_timing_log(os.path.join(directory, f"{tag}.timing.log")),
                                            first_sound[clock], lead)
        if abs(offset - HEARD_TARGET_MS) > HEARD_TOLERANCE_MS:
            misses.append(f"{offset:.1f} ms")
            continue
        with open(played_path, "rb") as f:
            played, _ = trim_silence(f.read())
        frames, runs = compare_with_gaps(played, expected)
        if frames < (PLAY_SECONDS - 1) * 44100:
            fail(f"only {frames} music frames reached the card under wine")
        return offset, unaligned, frames, runs, misses
    fail(f"under wine the first music frame was not heard at visual time {HEARD_TARGET_MS:.0f} ± "
         f"{HEARD_TOLERANCE_MS:.0f} ms in {SOUND_TRIES} tries: {', '.join(misses)}")


def check_failure_box(wine, exe, directory):
    """An X server without GLX: the OpenGL presenter has no context, so the
    box, then status 1. (Left to choose, the demo would present on the CPU.)"""
    config = os.path.join(directory, "asound.conf")
    with Xvfb(extra_args=("-extension", "GLX")) as xvfb:
        env = xvfb.env(quiet_audio_env(config))
        wine.restart_server()
        with open(os.path.join(directory, "failure.txt"), "w") as log:
            process = wine.start([exe, "--presenter", "gl"], env, directory, log)
        try:
            answer_failure_box(process, xvfb, env, appear_seconds=90, exit_seconds=20)
        finally:
            stop(process)
            wine.restart_server()


def strip_terminal(data):
    """The text of a terminal's output: escape sequences and white space gone
    (wine's console draws spaces as cursor moves)."""
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", data.decode("utf-8", errors="replace"))
    return re.sub(r"\s+", "", text)


def check_console(wine, exe, directory):
    """cmd in a terminal (a pseudo-terminal from script) starts the demo with
    a usage error: the message and the usage reach the terminal, status 2."""
    require_tools("script")
    windows_exe = "Z:" + os.path.abspath(exe).replace("/", "\\")
    env = wine.env()
    env.pop("DISPLAY", None)
    # Output through a file: wine's helper processes may outlive the program.
    path = os.path.join(directory, "console.txt")
    with open(path, "wb") as out:
        result = subprocess.run(["script", "-qec", f"wine cmd /c '{windows_exe}' --bogus", "/dev/null"], env=env,
                                cwd=directory, stdin=subprocess.DEVNULL, stdout=out, timeout=120)
    with open(path, "rb") as out:
        text = strip_terminal(out.read())
    if result.returncode != 2 or "unknownargument'--bogus'" not in text or "usage:orbit565" not in text:
        fail(f"from cmd in a terminal: status {result.returncode}, output {text[:300]!r}")


def check_output_box(wine, exe, directory):
    """Started by a GUI program (as from Explorer: no console, no standard
    handles), what the demo prints appears in a box titled orbit565."""
    windows_exe = "Z:" + os.path.abspath(exe).replace("/", "\\")
    with Xvfb() as xvfb:
        env = xvfb.env(os.environ)
        wine.restart_server()
        with open(os.path.join(directory, "box.txt"), "w") as log:
            launcher = wine.start(["rundll32", "shell32.dll,ShellExec_RunDLL", windows_exe, "--bogus"], env,
                                  directory, log)
        try:
            deadline = time.monotonic() + 60
            box = None
            while box is None and time.monotonic() < deadline:
                time.sleep(0.5)
                box = window_named(xvfb, "orbit565")
            if box is None:
                fail("started without a console, the usage error showed no box")
            # The box may be listed a moment before it can take the focus.
            while subprocess.run(["xdotool", "windowfocus", box], env=env, stderr=subprocess.DEVNULL).returncode != 0:
                if time.monotonic() > deadline:
                    fail("the output box never took the focus")
                time.sleep(0.3)
            subprocess.run(["xdotool", "key", "Return"], env=env, check=True)
            deadline = time.monotonic() + 20
            while window_named(xvfb, "orbit565") is not None:
                if time.monotonic() > deadline:
                    fail("the output box did not close")
                time.sleep(0.3)
        finally:
            stop(launcher)
            wine.restart_server()


def check_no_display(wine, exe, directory):
    env = wine.env()
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    wine.restart_server()
    path = os.path.join(directory, "no_display.txt")
    with open(path, "wb") as err:
        result = subprocess.run(["wine", exe], env=env, cwd=directory, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err, timeout=120)
    wine.restart_server()
    with open(path, "rb") as err:
        message = err.read().decode(errors="replace")
    if result.returncode != 1 or "orbit565: no display found;" not in message:
        fail(f"without a display: status {result.returncode}, stderr {message[:300]!r}")


def wine_arguments(*extra):
    """The command line every Windows test takes (--wine-run, --wine-prefix,
    --exe, and the `extra` options it names, all required), parsed."""
    parser = argparse.ArgumentParser()
    for name in ("--wine-run", "--wine-prefix", "--exe") + extra:
        parser.add_argument(name, required=True)
    return parser.parse_args()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--wine-prefix", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--expected-pcm", required=True)
    parser.add_argument("--wine-clock", required=True)
    parser.add_argument("--native-build", default="")
    args = parser.parse_args()
    require_tools("wine", "wineserver", "Xvfb", "xwd", "xdotool", "xwininfo")
    wine = Wine(args.wine_run, args.wine_prefix)
    native = os.path.join(args.native_build, "src", "orbit565") if args.native_build else ""
    native_pcm = os.path.join(args.native_build, "tests", "e2e", "expected_pcm") if args.native_build else ""
    plugin = (os.path.join(args.native_build, "tests", "e2e", "libasound_module_pcm_realrate.so")
              if args.native_build else "")

    report = []
    with temp_dir() as directory:
        if native and all(os.path.exists(p) for p in (native, native_pcm, plugin)):
            check_frames(wine, args.exe, native, directory)
            report.append(f"frames at {', '.join(map(str, FRAME_TIMES))} ms byte-identical")
            frames, differ = check_music(wine, args.expected_pcm, native_pcm, directory)
            report.append(f"music {frames} frames, {differ} samples 1 LSB apart")
            clock = steady_clock_of_wine(wine, args.wine_clock, directory)
            offset, unaligned, played, runs, misses = check_heard_sync(wine, args.exe, plugin, os.path.join(directory, "windows.raw"),
                                                    clock, directory)
            report.append(f"first music frame heard at visual {offset:.1f} ms (unaligned {unaligned:.1f} ms; clock "
                          f"{('CLOCK_MONOTONIC', 'CLOCK_MONOTONIC_RAW')[clock]}), {played} frames played exactly"
                          + (f" around {runs} runs of inserted silence" if runs else "")
                          + (f"; earlier tries: {', '.join(misses)}" if misses else ""))
        else:
            fail(f"no native build to compare with (--native-build '{args.native_build}'); "
                 "build it first (make build)")
        took = check_live(wine, args.exe, directory)
        report.append(f"letterboxed, ended {took * 1000:.0f} ms after Escape")
        check_failure_box(wine, args.exe, directory)
        report.append("failure box")
        check_console(wine, args.exe, directory)
        check_output_box(wine, args.exe, directory)
        check_no_display(wine, args.exe, directory)
        report.append("prints into a console parent, or a box without one; no display said")
    print("windows: ok (" + "; ".join(report) + ")")


if __name__ == "__main__":
    main()
