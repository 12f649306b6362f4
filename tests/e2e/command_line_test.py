"""The command line, and a machine without a display.

usage: command_line_test.py ORBIT565"""

import os
import subprocess
import sys

from e2e_support import fail, temp_dir


def run(binary, args, env=None, timeout=30):
    return subprocess.run([binary] + args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout)


def without_display(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    env.update(extra)
    return env


def main():
    binary = sys.argv[1]

    result = run(binary, ["--help"])
    if result.returncode != 0 or b"--frame MS --out FILE.png" not in result.stdout:
        fail(f"--help: status {result.returncode}, stdout {result.stdout!r}")

    for args in (["--bogus"], ["--frame", "abc", "--out", "x.png"], ["--frame", "100"],
                 ["--out", "x.png"], ["--frame", "10", "--out", "x.png"], ["extra"]):
        result = run(binary, args)
        if result.returncode != 2 or b"usage: orbit565" not in result.stderr or result.stdout:
            fail(f"{args}: status {result.returncode}, stderr {result.stderr!r}")

    # No display: one clear line that says how to render frames instead.
    for extra in ({}, {"SDL_VIDEODRIVER": "offscreen"}, {"SDL_VIDEODRIVER": "dummy"}):
        for args in ([], ["--window"]):
            result = run(binary, args, env=without_display(**extra))
            lines = result.stderr.decode(errors="replace").strip().splitlines()
            if result.returncode != 1 or len(lines) != 1 or "no display" not in lines[0] \
                    or "--frame MS --out FILE.png" not in lines[0]:
                fail(f"no display {extra} {args}: status {result.returncode}, stderr {lines}")

    # A file that cannot be written is an error of its own.
    with temp_dir() as directory:
        path = os.path.join(directory, "missing", "frame.png")
        result = run(binary, ["--frame", "20", "--out", path])
        if result.returncode != 1 or b"cannot write" not in result.stderr:
            fail(f"unwritable --out: status {result.returncode}, stderr {result.stderr!r}")
    print("command line: ok")


if __name__ == "__main__":
    main()
