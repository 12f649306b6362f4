"""The demo on screens it has no mode for, with sound set-ups that give it
nothing to play on, ended from outside. Each row runs the real program under
its own X server of that size, with no window manager:

- the picture lands where the mode switch would have put it: the mode scaled
  to the screen with its aspect kept, centred, and black around it;
- a sound set-up without any output runs silently, without a word on stderr,
  until a stop request ends the run as Escape would, with status 128 + signal;
- an output device that refuses two channels ends the run before its first
  frame, with status 1 and one line that says why.

usage: screens_test.py ORBIT565"""

import os
import signal
import subprocess
import sys
import time

from e2e_support import (NO_AUDIO_CONFIG, Xvfb, fail, quiet_audio_env, require_tools, rgb_of_565,
                         stop, temp_dir)

BACKGROUND = rgb_of_565(0x0823)  # (8, 4, 24)
BLACK = (0, 0, 0)

# No PCM defined at all: the sound library must not even be started.
NO_PCM_CONFIG = "# no sound devices\n"
# The default device takes one channel only, so a stereo stream is refused.
MONO_CONFIG = (
    "pcm.!default {\n"
    "  type multi\n"
    "  slaves.a.pcm \"silent\"\n"
    "  slaves.a.channels 1\n"
    "  bindings.0.slave a\n"
    "  bindings.0.channel 0\n"
    "}\n"
    "pcm.silent {\n"
    "  type null\n"
    "}\n"
)

# screen, arguments, ALSA configuration, signal sent once the scene shows
# (None: the run ends by itself), exit status, the picture's rectangle
# (left, top, width, height) on the screen.
CASES = [
    # no 800 x 600 mode: the 800 x 450 picture scaled by 2, centred
    ((1600, 1200), [], NO_PCM_CONFIG, signal.SIGINT, 130, (0, 150, 1600, 900)),
    # ... or by 0.8
    ((640, 480), [], NO_AUDIO_CONFIG, signal.SIGTERM, 143, (0, 60, 640, 360)),
    # no 1280 x 768 mode on a 1280 x 800 screen: centred, not 16 rows low
    ((1280, 800), [], NO_PCM_CONFIG, signal.SIGHUP, 129, (0, 40, 1280, 720)),
    # portrait: the screen's own mode; 1317 rows of bars, one more above
    ((1080, 1920), [], NO_AUDIO_CONFIG, signal.SIGTERM, 143, (0, 659, 1080, 603)),
    # a 2560 x 1440 window does not fit a 2560 x 1080 screen: shrunk, centred
    ((2560, 1080), ["--window"], NO_AUDIO_CONFIG, signal.SIGINT, 130, (320, 0, 1920, 1080)),
    # the sound device refuses the stream: the end before the first frame
    ((800, 600), [], MONO_CONFIG, None, 1, None),
]


def inside_corners(rect):
    left, top, width, height = rect
    inset = 24
    return ((left + inset, top + inset), (left + width - 1 - inset, top + inset),
            (left + inset, top + height - 1 - inset), (left + width - 1 - inset, top + height - 1 - inset))


def wait_for_scene(xvfb, process, rect, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            fail(f"the demo ended before its scene was shown (status {process.returncode})")
        shot = xvfb.screenshot()
        if all(shot[2](x, y) == BACKGROUND for x, y in inside_corners(rect)):
            return shot
        time.sleep(0.2)
    fail(f"the scene did not appear in {rect}")


def check_picture(shot, screen, rect):
    """Black everywhere outside rect, up to its edges; lit on each of its edges."""
    width, height, pixel = shot
    if (width, height) != screen:
        fail(f"screen is {width}x{height}")
    left, top, w, h = rect
    right, bottom = left + w - 1, top + h - 1
    samples = [i / 8 for i in range(1, 8)]
    for y in (top - 1, bottom + 1):
        if 0 <= y < height:
            dark = [x for x in range(0, width, 4) if pixel(x, y) != BLACK]
            if dark:
                fail(f"row {y}, just outside the picture, is lit at columns {dark[:8]}")
    for x in (left - 1, right + 1):
        if 0 <= x < width:
            dark = [y for y in range(0, height, 4) if pixel(x, y) != BLACK]
            if dark:
                fail(f"column {x}, just outside the picture, is lit at rows {dark[:8]}")
    for y in list(range(0, top, 16)) + list(range(bottom + 1, height, 16)):
        for x in range(0, width, 16):
            if pixel(x, y) != BLACK:
                fail(f"bar pixel ({x}, {y}) is {pixel(x, y)}, expected black")
    for y in (top, bottom):
        unlit = [x for x in (left + round(s * (w - 1)) for s in samples) if pixel(x, y) == BLACK]
        if unlit:
            fail(f"the picture's edge row {y} is black at columns {unlit}")
    for x in (left, right):
        unlit = [y for y in (top + round(s * (h - 1)) for s in samples) if pixel(x, y) == BLACK]
        if unlit:
            fail(f"the picture's edge column {x} is black at rows {unlit}")


def run_case(binary, directory, case):
    screen, args, config_text, stop_signal, expected_status, rect = case
    label = f"{screen[0]}x{screen[1]} {' '.join(args)}".strip()
    config = os.path.join(directory, "asound.conf")
    with open(config, "w") as f:
        f.write(config_text)
    with Xvfb(*screen) as xvfb:
        log = open(os.path.join(directory, "stderr.txt"), "w+")
        process = subprocess.Popen([binary] + args, env=xvfb.env(quiet_audio_env(config)),
                                   stdout=subprocess.DEVNULL, stderr=log)
        try:
            if rect is not None:
                check_picture(wait_for_scene(xvfb, process, rect, 60), screen, rect)
                if process.poll() is not None:
                    fail(f"{label}: the demo ended by itself (status {process.returncode})")
                process.send_signal(stop_signal)
            try:
                status = process.wait(timeout=30 if rect is None else 5)
            except subprocess.TimeoutExpired:
                fail(f"{label}: the demo did not end")
            log.seek(0)
            lines = log.read().splitlines()
        finally:
            stop(process)
            log.close()
    if status != expected_status:
        fail(f"{label}: exit status {status}, expected {expected_status}; stderr {lines[-5:]}")
    ours = [line for line in lines if line.startswith("orbit565:")]
    if expected_status == 1:
        # Our line alone: the audio library's own lines about the refusal are not shown.
        if len(ours) != 1 or lines != ours or "sound device could not be opened" not in ours[0] \
                or "channels" not in ours[0]:
            fail(f"{label}: expected one line about the sound device, got {lines}")
    elif lines:
        fail(f"{label}: unexpected output on stderr: {lines[:5]}")
    print(f"screens: {label}: ok (status {status})")


def main():
    binary = sys.argv[1]
    require_tools("Xvfb", "xwd")
    with temp_dir() as directory:
        for case in CASES:
            run_case(binary, directory, case)
    print("screens: ok")


if __name__ == "__main__":
    main()
