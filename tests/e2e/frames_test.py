"""Headless frames: `orbit565 --frame MS --out FILE.png` renders what the demo
shows at MS milliseconds, with no display or audio device at all.

usage: frames_test.py ORBIT565 ASSETS_DIR"""

import os
import subprocess
import sys

from e2e_support import fail, read_png, rgb_of_565, temp_dir

BACKGROUND = rgb_of_565(0x0823)  # (8, 4, 24)


_rendered = {}


def render(binary, ms, directory):
    if ms in _rendered:
        return _rendered[ms]
    path = os.path.join(directory, f"frame_{ms}.png")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    result = subprocess.run([binary, "--frame", str(ms), "--out", path], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if result.returncode != 0:
        fail(f"--frame {ms} exited with {result.returncode}: {result.stderr.decode(errors='replace')}")
    width, height, rows = read_png(path)
    if (width, height) != (400, 225):
        fail(f"--frame {ms}: picture is {width}x{height}, expected 400x225")
    _rendered[ms] = rows
    return rows


def pixel(rows, x, y):
    return tuple(rows[y][3 * x:3 * x + 3])


def picture_pixels(assets, name):
    """(x, y, rgb) of every pixel of an overlay picture whose colour is not 0."""
    with open(os.path.join(assets, name + ".idx"), "rb") as f:
        indices = f.read()
    with open(os.path.join(assets, name + ".pal"), "rb") as f:
        stored = f.read()
    palette = [stored[2 * i] * 256 + stored[2 * i + 1] for i in range(256)]
    return [(i % 400, i // 400, rgb_of_565(palette[index]))
            for i, index in enumerate(indices) if palette[index] != 0]


def shown_fraction(rows, opaque):
    return sum(1 for x, y, rgb in opaque if pixel(rows, x, y) == rgb) / len(opaque)


def main():
    binary, assets = sys.argv[1], sys.argv[2]
    with temp_dir() as directory:
        # Sub-mode 0: the object over the background; the corners are background.
        for ms in (20, 1000, 25880):
            rows = render(binary, ms, directory)
            for x, y in ((0, 0), (399, 0), (0, 224), (399, 224)):
                if pixel(rows, x, y) != BACKGROUND:
                    fail(f"--frame {ms}: pixel ({x}, {y}) is {pixel(rows, x, y)}, expected {BACKGROUND}")
            if all(pixel(rows, x, 112) == BACKGROUND for x in range(400)):
                fail(f"--frame {ms}: no object on the middle row")

        # The title picture is shown from 25.9 s up to 49.8 s, exactly as stored
        # wherever its colour is not transparent; not before and not after.
        title = picture_pixels(assets, "title")
        if len(title) < 1000:
            fail(f"the title picture has only {len(title)} opaque pixels")
        for ms in (25900, 37000, 49780):
            fraction = shown_fraction(render(binary, ms, directory), title)
            if fraction != 1.0:
                fail(f"--frame {ms}: only {fraction:.3f} of the title's pixels are shown")
        for ms in (25880, 49800, 50000):
            fraction = shown_fraction(render(binary, ms, directory), title)
            if fraction > 0.5:
                fail(f"--frame {ms}: the title seems shown ({fraction:.3f} of its pixels)")

        # The fade starts at 162 s and takes one step per frame; from its 252nd
        # frame (167.04 s) on, the picture is black to the last frame the live
        # demo draws (just under its 167.4 s run time).
        for ms in (167040, 167380):
            rows = render(binary, ms, directory)
            lit = sum(1 for row in rows for value in row if value != 0)
            if lit:
                fail(f"--frame {ms}: {lit} bytes are not black")

        # Rendering is deterministic and rounds down to the 20 ms frame grid.
        first = render(binary, 12345, directory)
        again = render(binary, 12340, directory)
        if first != again:
            fail("--frame 12345 and --frame 12340 differ")
    print("frames: ok")


if __name__ == "__main__":
    main()
