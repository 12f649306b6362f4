"""The command line, and a machine without a display.

usage: command_line_test.py ORBIT565"""

import os
import re
import resource
import shutil
import stat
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


def check_version(binary):
    """--version prints the version written in CMakeLists.txt and, in a git
    checkout, the commit's first 10 hex digits (and "-dirty" when tracked
    files have changes); with anything else it is a
    usage error."""
    source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with open(os.path.join(source, "CMakeLists.txt")) as f:
        version = re.search(r"project\(orbit565 VERSION (\d+\.\d+\.\d+)", f.read()).group(1)
    expected = f"orbit565 {version}"
    git = subprocess.run(["git", "-C", source, "rev-parse", "--show-toplevel", "HEAD"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True) \
        if shutil.which("git") else None
    if git and git.returncode == 0:
        top, head = git.stdout.split()
        if os.path.realpath(top) == os.path.realpath(source):
            status = subprocess.run(["git", "-C", source, "status", "--porcelain", "--untracked-files=no"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            dirty = "-dirty" if status.returncode != 0 or status.stdout else ""
            expected += f" (commit {head[:10]}{dirty})"
    result = run(binary, ["--version"])
    if result.returncode != 0 or result.stdout.decode() != expected + "\n" or result.stderr:
        fail(f"--version: status {result.returncode}, stdout {result.stdout!r}, expected {expected!r}")
    result = run(binary, ["--version", "--window"])
    if result.returncode != 2 or b"usage: orbit565" not in result.stderr:
        fail(f"--version --window: status {result.returncode}, stderr {result.stderr!r}")


def main():
    binary = sys.argv[1]

    result = run(binary, ["--help"])
    if result.returncode != 0 or b"--frame MS --out FILE.png" not in result.stdout:
        fail(f"--help: status {result.returncode}, stdout {result.stdout!r}")

    check_version(binary)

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

    check_failed_writes(binary)

    # --help into a full device is a failure too.
    with open("/dev/full", "wb") as full:
        result = subprocess.run([binary, "--help"], stdout=full, stderr=subprocess.PIPE, timeout=30)
    if result.returncode != 1 or b"cannot write the help text: No space left on device" not in result.stderr:
        fail(f"--help > /dev/full: status {result.returncode}, stderr {result.stderr!r}")
    print("command line: ok")


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (8192, 8192))


# A frame whose PNG is larger than 8 KiB, and a place that cannot take it:
# (name, how to run, path of --out relative to the directory or absolute,
# the reason the one stderr line gives). A file already there stays as it was,
# and nothing else is left behind.
FULL_TMPFS = ('mount -t tmpfs -o size=8k tmpfs "$1" && printf before > "$1/frame.png" && '
              '"$2" --frame 25900 --out "$1/frame.png"; status=$?; cat "$1/frame.png"; ls -a "$1"; exit $status')
WRITE_FAILURES = [
    ("/dev/full", None, "/dev/full", "No space left on device"),
    ("file size limit", limit_file_size, "frame.png", "File too large"),
    ("parent is a file", None, "before.txt/frame.png", "Not a directory"),
    ("target is a directory", None, "sub", "Is a directory"),
]


def check_failed_writes(binary):
    for name, preexec, out, reason in WRITE_FAILURES:
        with temp_dir() as directory:
            before = b"an earlier frame"
            for existing in ("frame.png", "before.txt"):
                with open(os.path.join(directory, existing), "wb") as f:
                    f.write(before)
            os.mkdir(os.path.join(directory, "sub"))
            path = out if os.path.isabs(out) else os.path.join(directory, out)
            result = subprocess.run([binary, "--frame", "25900", "--out", path], preexec_fn=preexec,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            lines = result.stderr.decode(errors="replace").splitlines()
            if result.returncode != 1 or lines != [f"orbit565: cannot write '{path}': {reason}"]:
                fail(f"--out {name}: status {result.returncode}, stderr {lines}")
            left = sorted(os.listdir(directory))
            if left != ["before.txt", "frame.png", "sub"] or os.listdir(os.path.join(directory, "sub")):
                fail(f"--out {name}: left behind {left}")
            for existing in ("frame.png", "before.txt"):
                with open(os.path.join(directory, existing), "rb") as f:
                    if f.read() != before:
                        fail(f"--out {name}: {existing} was changed")
    if not stat.S_ISCHR(os.stat("/dev/full").st_mode):
        fail("/dev/full is no longer a device")

    # A full disk, in a private mount namespace: a tmpfs of two pages.
    if shutil.which("unshare") is None:
        fail("unshare (util-linux) is missing")
    with temp_dir() as directory:
        result = subprocess.run(["unshare", "--map-root-user", "--mount", "sh", "-c", FULL_TMPFS, "sh",
                                 directory, binary], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        path = os.path.join(directory, "frame.png")
        lines = result.stderr.decode(errors="replace").splitlines()
        listing = result.stdout.decode(errors="replace").split()
        if result.returncode != 1 or lines != [f"orbit565: cannot write '{path}': No space left on device"] \
                or listing != ["before.", "..", "frame.png"]:
            fail(f"--out on a full disk: status {result.returncode}, stderr {lines}, left {listing}")


if __name__ == "__main__":
    main()
