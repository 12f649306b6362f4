"""orbit565.exe's display under wine in Xvfb, as a Windows user sees it:
  - the two presenters: the OpenGL one (wine over Mesa's software renderer)
    and the CPU one (our scaler into a DIB section, shown with GDI) show the
    same still frame, at most 2 levels apart on average over the screen and
    over every 32 x 32 block, with black bars; the CPU one loads no
    opengl32.dll (wine's load trace), and left to choose, the demo takes it
    here, OpenGL having named a software renderer;
  - Escape pressed in another program before the demo starts does not end
    the demo; Escape pressed while it runs does, with status 0;
  - --window at several screen sizes: the whole window, frame included, lies
    on the screen, as large as fits and centred (wine draws the frame itself
    here, so its outer edge shows in a screenshot).

usage: wine_display_test.py --wine-run WINE_RUN --wine-prefix PREFIX --exe ORBIT565_EXE"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from e2e_support import (NO_AUDIO_CONFIG, Xvfb, fail, quiet_audio_env, require_tools,  # noqa: E402
                         stop, temp_dir)
from presenter_test import check_bars, compare, read_log  # noqa: E402
from wine_test import Wine, wine_arguments  # noqa: E402

STILL_MS = "10000"
# Screen sizes for --window: 16:9 (height-limited), 5:4, 4:3 (width-limited).
WINDOW_SCREENS = ((1920, 1080), (1280, 1024), (1024, 768), (800, 600))
WINE_X11_KEY = r"HKCU\Software\Wine\X11 Driver"


class EndedEarly(AssertionError):
    """The program ended before a steady frame stood on the screen."""


def rgbx_screenshot(xvfb):
    """(width, height, bytes): the screen as 4 bytes a pixel, R, G, B, 0."""
    width, height, pixel = xvfb.screenshot()
    data = bytearray(width * height * 4)
    for y in range(height):
        for x in range(width):
            r, g, b = pixel(x, y)
            i = (y * width + x) * 4
            data[i:i + 3] = bytes((r, g, b))
    return width, height, bytes(data)


def wait_for_steady(xvfb, process, what, seconds=90):
    """Screenshots until one shows something in the middle row and equals the
    one before; returns it."""
    deadline = time.monotonic() + seconds
    previous = None
    while True:
        if process.poll() is not None:
            raise EndedEarly(f"{what} ended with status {process.returncode} before a steady frame")
        if time.monotonic() > deadline:
            fail(f"{what}: no steady frame")
        time.sleep(0.5)
        width, height, pixel = xvfb.screenshot()
        middle = [pixel(x, height // 2) for x in range(0, width, 4)]
        if any(p != (0, 0, 0) for p in middle) and middle == previous:
            return rgbx_screenshot(xvfb)
        previous = middle


def end_with_escape(process, env, what):
    """Holds Escape down (wherever the keyboard's focus is) until the demo ends."""
    subprocess.run(["xdotool", "keydown", "Escape"], env=env, check=True)
    try:
        status = process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        fail(f"Escape did not end {what}")
    finally:
        subprocess.run(["xdotool", "keyup", "Escape"], env=env)
    if status != 0:
        fail(f"{what}: status {status} after Escape")


def run_still(wine, exe, xvfb, env, directory, args, what, log_name):
    """The still frame through the given arguments, once it stands on the
    screen; then Escape. Returns (width, height, pixels, output).

    A run that ends before anything stands on the screen is tried once more,
    its output (wine's errors included) printed: rarely, on a wine session
    just restarted, the program has ended with status 1 before its window
    was up."""
    log_path = os.path.join(directory, log_name)
    env = dict(env)
    env.setdefault("WINEDEBUG", "-all,err+all")
    for attempt in (1, 2):
        with open(log_path, "w") as log:
            process = wine.start([exe, "--still", STILL_MS] + args, env, directory, log)
        try:
            width, height, shot = wait_for_steady(xvfb, process, what)
            end_with_escape(process, env, what)
            break
        except AssertionError as error:
            stop(process)
            with open(log_path, errors="replace") as log:
                output = log.read()
            if attempt == 2 or not isinstance(error, EndedEarly):
                fail(f"{error}; it printed:\n{output}")
            print(f"{error}; trying once more. It printed:\n{output}", file=sys.stderr)
        finally:
            stop(process)
    with open(log_path, errors="replace") as log:
        return width, height, shot, log.read()


def check_presenters(wine, exe, directory):
    config = os.path.join(directory, "asound.conf")
    with Xvfb(1024, 768) as xvfb:
        env = xvfb.env(quiet_audio_env(config))
        wine.restart_server()
        try:
            width, _, gl, _ = run_still(wine, exe, xvfb, env, directory, ["--presenter", "gl"], "the OpenGL presenter",
                                        "gl.txt")
            traced = dict(env, WINEDEBUG="+loaddll")
            _, _, cpu, trace = run_still(wine, exe, xvfb, traced, directory, ["--presenter", "cpu"],
                                         "the CPU presenter", "cpu.txt")
            if "Loaded" not in trace:
                fail("wine's load trace is empty: cannot tell which libraries were loaded")
            if "opengl32" in trace.lower():
                fail("the CPU presenter loaded opengl32.dll")
            stride = width * 4
            check_bars(stride, gl, "gl")
            check_bars(stride, cpu, "cpu")
            mean, worst_block = compare(stride, gl, cpu)
            if mean > 2.0 or worst_block > 2.0:
                fail(f"the presenters differ: {mean:.3f} levels on average, {worst_block:.3f} in the worst block")

            timing = os.path.join(directory, "timing.log")
            logged = dict(env, ORBIT565_TIMING_LOG="Z:" + timing.replace("/", "\\"))
            _, _, auto, _ = run_still(wine, exe, xvfb, logged, directory, [], "the chosen presenter", "auto.txt")
            entries = read_log(timing)
            renderer = entries.get("renderer", [""])[0]
            if entries.get("presenter") != ["cpu"] or "llvmpipe" not in renderer and "softpipe" not in renderer:
                fail(f"left to choose: presenter {entries.get('presenter')}, renderer '{renderer}'")
            if auto != cpu:
                fail("the chosen CPU presenter's picture differs from the forced one's")
        finally:
            wine.restart_server()
    return mean, worst_block, renderer


def check_escape_before_launch(wine, exe, directory):
    """Escape goes down and up in another wine program; then the demo starts
    and must keep running until Escape is pressed again."""
    config = os.path.join(directory, "asound.conf")
    with Xvfb(1024, 768) as xvfb:
        env = xvfb.env(quiet_audio_env(config))
        wine.restart_server()
        other = None
        process = None
        try:
            with open(os.path.join(directory, "other.txt"), "w") as log:
                other = wine.start(["notepad"], env, directory, log)
            # The window is named before it is mapped, and a window that is
            # not mapped yet cannot take the focus: ask again until it does.
            deadline = time.monotonic() + 60
            focused = False
            while not focused and time.monotonic() < deadline:
                time.sleep(0.5)
                found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Notepad"], env=env,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.split()
                focused = bool(found) and subprocess.run(
                    ["xdotool", "windowfocus", "--sync", found[0].decode()], env=env,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
            if not focused:
                fail("notepad's window did not appear and take the focus")
            subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
            time.sleep(0.5)
            with open(os.path.join(directory, "escape.txt"), "w") as log:
                process = wine.start([exe, "--still", STILL_MS, "--presenter", "cpu"], env, directory, log)
            wait_for_steady(xvfb, process, "the demo started after Escape")
            time.sleep(2)
            if process.poll() is not None:
                fail(f"the demo ended by itself (status {process.returncode}) after an earlier Escape")
            end_with_escape(process, env, "the demo")
        finally:
            if process is not None:
                stop(process)
            if other is not None:
                stop(other)
            wine.restart_server()


def window_box(width, height, shot):
    """The bounding box (left, top, right, bottom) of everything not black."""
    def lit(x, y):
        i = (y * width + x) * 4
        return shot[i] or shot[i + 1] or shot[i + 2]
    rows = [y for y in range(height) if any(lit(x, y) for x in range(0, width, 2))]
    columns = [x for x in range(width) if any(lit(x, y) for y in range(0, height, 2))]
    if not rows:
        fail("nothing on the screen")
    return columns[0], rows[0], columns[-1], rows[-1]


def check_window_fit(wine, exe, directory):
    """--window at each screen size: the window, frame included, inside the
    screen, centred, and as large as fits (touching two opposite edges)."""
    config = os.path.join(directory, "asound.conf")
    sizes = []
    # Wine draws the frame itself rather than leaving it to a window manager
    # (there is none here), so that the frame shows in the screenshot.
    wine.run(["reg", "add", WINE_X11_KEY, "/v", "Decorated", "/t", "REG_SZ", "/d", "N", "/f"], cwd=directory)
    try:
        for screen_width, screen_height in WINDOW_SCREENS:
            what = f"--window at {screen_width}x{screen_height}"
            with Xvfb(screen_width, screen_height) as xvfb:
                env = xvfb.env(quiet_audio_env(config))
                wine.restart_server()
                try:
                    _, _, shot, _ = run_still(wine, exe, xvfb, env, directory, ["--window", "--presenter", "cpu"], what,
                                              "window.txt")
                finally:
                    wine.restart_server()
            left, top, right, bottom = window_box(screen_width, screen_height, shot)
            outer_width, outer_height = right - left + 1, bottom - top + 1
            if left != (screen_width - outer_width) // 2 or top != (screen_height - outer_height) // 2:
                fail(f"{what}: window {outer_width}x{outer_height} at ({left}, {top}) is not centred")
            if not ((left == 0 and right == screen_width - 1) or (top == 0 and bottom == screen_height - 1)):
                fail(f"{what}: window {outer_width}x{outer_height} at ({left}, {top}) could be larger")
            # The frame's outer edge is one colour all round: nothing of it is
            # cut off by the screen's edge.
            edge = shot[(bottom * screen_width + right) * 4:(bottom * screen_width + right) * 4 + 3]
            for x in range(left + 2, right + 1):
                if shot[(bottom * screen_width + x) * 4:(bottom * screen_width + x) * 4 + 3] != edge:
                    fail(f"{what}: the frame's bottom edge is broken at column {x}")
            for y in range(top + 2, bottom + 1):
                if shot[(y * screen_width + right) * 4:(y * screen_width + right) * 4 + 3] != edge:
                    fail(f"{what}: the frame's right edge is broken at row {y}")
            sizes.append(f"{outer_width}x{outer_height} on {screen_width}x{screen_height}")
    finally:
        wine.run(["reg", "delete", WINE_X11_KEY, "/v", "Decorated", "/f"], cwd=directory)
    return sizes


def main():
    args = wine_arguments()
    require_tools("wine", "wineserver", "Xvfb", "xwd", "xdotool")
    wine = Wine(args.wine_run, args.wine_prefix)
    with temp_dir() as directory:
        with open(os.path.join(directory, "asound.conf"), "w") as f:
            f.write(NO_AUDIO_CONFIG)
        wine.run(["cmd", "/c", "exit"], cwd=directory)  # the prefix, made once
        mean, worst_block, renderer = check_presenters(wine, args.exe, directory)
        check_escape_before_launch(wine, args.exe, directory)
        sizes = check_window_fit(wine, args.exe, directory)
    print(f"windows display: ok (OpenGL '{renderer}' and CPU differ by {mean:.3f} levels on average, "
          f"{worst_block:.3f} in the worst block; Escape before launch ignored; windows {', '.join(sizes)})")


if __name__ == "__main__":
    main()
