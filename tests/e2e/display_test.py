"""The live demo under a private X server of 1280 x 1024: no aspect band
matches, so the picture fills a 1280 x 720 viewport with 152 black rows above
and below it. Escape ends the demo at once with status 0. When the window
cannot be created, a message box says "Failed!" and the status is 1; where
not even the box can be shown, a second line on stderr says why.

usage: display_test.py ORBIT565"""

import os
import shutil
import subprocess
import sys
import time

from e2e_support import (NO_AUDIO_CONFIG, Xvfb, fail, quiet_audio_env, require_tools, rgb_of_565,
                         stop, temp_dir)

BACKGROUND = rgb_of_565(0x0823)  # (8, 4, 24)
BLACK = (0, 0, 0)
TOP, BOTTOM = 152, 871           # first and last row of the viewport
INSIDE_CORNERS = ((24, TOP + 24), (1255, TOP + 24), (24, BOTTOM - 24), (1255, BOTTOM - 24))


def wait_for_scene(xvfb, process, seconds):
    """Screenshots until the scene's background shows in all four corners."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            fail(f"the demo ended before its scene was shown (status {process.returncode})")
        shot = xvfb.screenshot()
        if all(shot[2](x, y) == BACKGROUND for x, y in INSIDE_CORNERS):
            return shot
        time.sleep(0.2)
    fail("the scene did not appear")


def check_letterbox(shot):
    width, height, pixel = shot
    if (width, height) != (1280, 1024):
        fail(f"screen is {width}x{height}")
    for y in list(range(0, TOP)) + list(range(BOTTOM + 1, 1024)):
        step = 1 if y in (TOP - 1, BOTTOM + 1) else 16
        for x in range(0, 1280, step):
            if pixel(x, y) != BLACK:
                fail(f"bar pixel ({x}, {y}) is {pixel(x, y)}, expected black")
    for y in (TOP, BOTTOM):
        dark = [x for x in range(16, 1264, 16) if pixel(x, y) == BLACK]
        if dark:
            fail(f"viewport row {y} is black at columns {dark[:8]}")
    for x, y in INSIDE_CORNERS:
        if pixel(x, y) != BACKGROUND:
            fail(f"viewport pixel ({x}, {y}) is {pixel(x, y)}, expected {BACKGROUND}")
    if all(pixel(x, 512) == BACKGROUND for x in range(0, 1280, 4)):
        fail("no object in the middle of the picture")


def window_named(xvfb, name):
    tree = subprocess.run(["xwininfo", "-root", "-tree", "-display", xvfb.display],
                          stdout=subprocess.PIPE, check=True).stdout.decode(errors="replace")
    for line in tree.splitlines():
        if f'"{name}"' in line:
            return line.split()[0]
    return None


def wait_for_window(process, xvfb, name, deadline, poll_seconds):
    """The id of the top-level window called `name`, waited for until the
    monotonic `deadline` or the process's end; None when it never came."""
    window = None
    while window is None and time.monotonic() < deadline and process.poll() is None:
        time.sleep(poll_seconds)
        window = window_named(xvfb, name)
    return window


def check_failure_box(binary, env, xvfb):
    """Without an OpenGL library the OpenGL presenter has no window: the box,
    its reason on stderr, then status 1. (Left to choose, the demo would present on the CPU.)"""
    env = dict(env, SDL_OPENGL_LIBRARY="/nonexistent/libGL.so.1")
    process = subprocess.Popen([binary, "--presenter", "gl"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    try:
        answer_failure_box(process, xvfb, env, appear_seconds=20, exit_seconds=10)
        reason = process.stderr.read().decode(errors="replace")
        if "Failed!" not in reason or "/nonexistent/libGL.so.1" not in reason:
            fail(f"the box's reason is not on stderr: {reason!r}")
    finally:
        stop(process)


def answer_failure_box(process, xvfb, env, appear_seconds, exit_seconds):
    """Waits for the \"Error!\" box, closes it with Return, and expects the
    demo to end with status 1."""
    box = wait_for_window(process, xvfb, "Error!", time.monotonic() + appear_seconds, 0.2)
    if box is None:
        fail(f"no \"Error!\" box (status {process.poll()})")
    subprocess.run(["xdotool", "windowfocus", box], env=env, check=True)
    subprocess.run(["xdotool", "key", "Return"], env=env, check=True)
    try:
        status = process.wait(timeout=exit_seconds)
    except subprocess.TimeoutExpired:
        fail("the demo did not end after its message box was closed")
    if status != 1:
        fail(f"exit status {status} after the failure box, expected 1")


def main():
    binary = sys.argv[1]
    require_tools("Xvfb", "xwd", "xdotool")
    with temp_dir() as directory, Xvfb() as xvfb:
        config = os.path.join(directory, "asound.conf")
        with open(config, "w") as f:
            f.write(NO_AUDIO_CONFIG)
        env = xvfb.env(quiet_audio_env(config))
        log = open(os.path.join(directory, "stderr.txt"), "w+")
        process = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=log)
        try:
            check_letterbox(wait_for_scene(xvfb, process, 45))
            if process.poll() is not None:
                fail("the demo ended by itself")

            subprocess.run(["xdotool", "keydown", "Escape"], env=env, check=True)
            pressed = time.monotonic()
            try:
                status = process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                fail("Escape did not end the demo")
            took = time.monotonic() - pressed
            subprocess.run(["xdotool", "keyup", "Escape"], env=env)
            if status != 0:
                fail(f"exit status {status} after Escape")
            if took > 1.0:
                fail(f"the demo took {took:.2f} s to end after Escape")
            log.seek(0)
            chatter = log.read()
            if chatter.strip():
                fail(f"unexpected output on stderr: {chatter[:500]}")
        finally:
            stop(process)
            log.close()
        if shutil.which("xwininfo"):
            check_failure_box(binary, env, xvfb)
        else:
            print("display: failure box not checked: xwininfo (x11-utils) is not installed")
        check_no_box(binary, env)
    print(f"display: ok (ended {took * 1000:.0f} ms after Escape)")


def check_no_box(binary, env):
    """A server with only its built-in fonts cannot draw the box either: a
    line on stderr says why the window failed, and a second why the box did. (The
    OpenGL presenter, again, is the one that fails without OpenGL.)"""
    with Xvfb(800, 600, extra_args=("-fp", "built-ins")) as bare:
        env = bare.env(dict(env, SDL_OPENGL_LIBRARY="/nonexistent/libGL.so.1"))
        try:
            result = subprocess.run([binary, "--presenter", "gl"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    timeout=30)
        except subprocess.TimeoutExpired:
            fail("without fonts the demo waited (a box was shown after all?)")
    lines = result.stderr.decode(errors="replace").splitlines()
    if result.returncode != 1 or len(lines) != 2 or "Failed!" not in lines[0] \
            or "/nonexistent/libGL.so.1" not in lines[0] or "message box" not in lines[1]:
        fail(f"no box: status {result.returncode}, stderr {lines}")


if __name__ == "__main__":
    main()
