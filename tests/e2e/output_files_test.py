"""Output files against objects planted beside them or in their place, stop
requests while they are written, and a timing log that cannot be written.

usage: output_files_test.py ORBIT565 SLOW_SYNC_LIBRARY"""

import os
import signal
import stat
import subprocess
import sys
import time

from e2e_support import NO_AUDIO_CONFIG, Xvfb, fail, quiet_audio_env, require_tools, stop, temp_dir

VICTIM_TEXT = b"not to be touched\n"


def headless_env():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["SDL_AUDIODRIVER"] = "dummy"
    return env


def plant(kind, path, victim):
    if kind == "symlink":
        os.symlink(victim, path)
    elif kind == "fifo":
        os.mkfifo(path)
    else:
        os.mkdir(path)


def describe(path):
    """What is at path, without following a link."""
    info = os.lstat(path)
    if stat.S_ISLNK(info.st_mode):
        return ("symlink", os.readlink(path))
    if stat.S_ISFIFO(info.st_mode):
        return ("fifo",)
    if stat.S_ISDIR(info.st_mode):
        return ("directory", tuple(sorted(os.listdir(path))))
    with open(path, "rb") as f:
        return ("file", f.read())


def last_pid():
    try:
        with open("/proc/sys/kernel/ns_last_pid") as f:
            return int(f.read())
    except OSError:
        return None


def sibling_names(target):
    """Names beside the target that a careless writer would pick: the names
    this program used before (NAME.partial; .NAME.PID.tmp for the next pids)."""
    directory, name = os.path.split(target)
    names = [target + ".partial", target + ".tmp"]
    pid = last_pid()
    if pid is not None:
        names += [os.path.join(directory, f".{name}.{p}.tmp") for p in range(pid + 1, pid + 41)]
    return names


def is_png(path):
    with open(path, "rb") as f:
        return f.read(8) == b"\x89PNG\r\n\x1a\n"


# (what writes, kind of object, where it is planted, expected status, the
# reason in the one stderr line when the write is refused). Beside the target
# the object is never used; in its place a link is replaced by the file (not
# followed), a pipe with no reader is refused at once, a directory is refused.
CASES = [
    ("frame", "symlink", "beside", 0, None),
    ("frame", "fifo", "beside", 0, None),
    ("frame", "directory", "beside", 0, None),
    ("frame", "symlink", "target", 0, None),
    ("frame", "fifo", "target", 1, "it is a pipe with no reader"),
    ("frame", "directory", "target", 1, "Is a directory"),
    ("capture", "symlink", "beside", 0, None),
    ("capture", "fifo", "beside", 0, None),
    ("capture", "symlink", "target", 0, None),
    ("capture", "fifo", "target", 1, "it is a pipe with no reader"),
]


def run_planted_case(binary, root, case):
    writer, kind, where, status, reason = case
    label = f"{writer}: {kind} {where} the target"
    work = os.path.join(root, f"{writer}-{kind}-{where}")
    outside = os.path.join(root, f"{writer}-{kind}-{where}-outside")
    os.mkdir(work)
    os.mkdir(outside)
    victim = os.path.join(outside, "victim")
    with open(victim, "wb") as f:
        f.write(VICTIM_TEXT)
    target = os.path.join(work, "out.png" if writer == "frame" else "out.mkv")
    planted = [target] if where == "target" else sibling_names(target)
    for path in planted:
        plant(kind, path, victim)
    before = {name: describe(os.path.join(work, name)) for name in os.listdir(work)}
    args = ["--frame", "1000", "--out", target] if writer == "frame" else \
        ["--capture", target, "--scale", "1", "--to", "100"]
    try:
        result = subprocess.run([binary] + args, env=headless_env(), stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, timeout=60)
    except subprocess.TimeoutExpired:
        fail(f"{label}: the program waited (on the planted object?)")
    lines = result.stderr.decode(errors="replace").splitlines()
    if result.returncode != status:
        fail(f"{label}: status {result.returncode}, expected {status}: {lines}")
    if reason is not None and lines != [f"orbit565: cannot write '{target}': {reason}"]:
        fail(f"{label}: expected one line with '{reason}', got {lines}")
    # Nothing outside the target changed: the victim, the planted objects
    # beside it, and no file left over.
    if describe(victim) != ("file", VICTIM_TEXT) or os.listdir(outside) != ["victim"]:
        fail(f"{label}: the file outside was changed")
    after = {name: describe(os.path.join(work, name)) for name in os.listdir(work)}
    target_name = os.path.basename(target)
    if status == 0:
        if after.get(target_name, ("",))[0] != "file" or (writer == "frame" and not is_png(target)):
            fail(f"{label}: the target is {after.get(target_name)}, not the written file")
        after.pop(target_name)
        before.pop(target_name, None)
    if after != before:
        fail(f"{label}: the directory changed: {sorted(set(after) ^ set(before))} "
             f"{[n for n in after if n in before and after[n] != before[n]]}")


def check_planted_objects(binary, root):
    for case in CASES:
        run_planted_case(binary, root, case)


def check_stop_while_writing(binary, slow_sync, root):
    """A stop request while --frame's file is written but not yet renamed
    (fsync held up by the preloaded library): status 128 + the signal, the
    temporary file removed, the earlier file untouched."""
    for number, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129)):
        work = os.path.join(root, f"stop-{number.name}")
        os.mkdir(work)
        target = os.path.join(work, "frame.png")
        with open(target, "wb") as f:
            f.write(b"an earlier frame")
        env = dict(headless_env(), LD_PRELOAD=slow_sync)
        process = subprocess.Popen([binary, "--frame", "20", "--out", target], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            deadline = time.monotonic() + 60
            partial = []
            while not partial and time.monotonic() < deadline and process.poll() is None:
                partial = [n for n in os.listdir(work) if n.endswith(".partial")]
                time.sleep(0.02)
            if not partial:
                fail(f"{number.name}: no temporary file appeared (status {process.poll()})")
            time.sleep(0.2)  # the PNG written, fsync under way
            process.send_signal(number)
            try:
                got = process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                fail(f"--frame did not end on {number.name} while writing")
        finally:
            stop(process)
        if got != status:
            fail(f"--frame stopped by {number.name}: status {got}, expected {status}")
        if os.listdir(work) != ["frame.png"]:
            fail(f"--frame stopped by {number.name}: left {os.listdir(work)}")
        with open(target, "rb") as f:
            if f.read() != b"an earlier frame":
                fail(f"--frame stopped by {number.name}: the earlier file was changed")


def check_timing_log_full(binary, root):
    """A timing log that cannot be written is said on stderr, and the run's
    status stays what the run made it."""
    require_tools("Xvfb", "xdotool", "xwininfo")
    from display_test import window_named
    config = os.path.join(root, "asound.conf")
    with open(config, "w") as f:
        f.write(NO_AUDIO_CONFIG)
    with Xvfb(800, 600) as xvfb:
        env = xvfb.env(quiet_audio_env(config))
        env["ORBIT565_TIMING_LOG"] = "/dev/full"
        process = subprocess.Popen([binary, "--still", "1000", "--presenter", "cpu"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            deadline = time.monotonic() + 30
            while window_named(xvfb, "orbit565") is None:
                if process.poll() is not None or time.monotonic() > deadline:
                    fail(f"--still never showed its window (status {process.poll()})")
                time.sleep(0.2)
            time.sleep(0.5)
            subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
            try:
                _, err = process.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                fail("Escape did not end --still")
        finally:
            stop(process)
    lines = err.decode(errors="replace").splitlines()
    if process.returncode != 0 or len(lines) != 1 or \
            "cannot write the timing log '/dev/full': No space left on device" not in lines[0]:
        fail(f"timing log to /dev/full: status {process.returncode}, stderr {lines}")


def main():
    binary, slow_sync = sys.argv[1], sys.argv[2]
    with temp_dir() as root:
        check_planted_objects(binary, root)
        check_stop_while_writing(binary, slow_sync, root)
        check_timing_log_full(binary, root)
    print("output files: ok")


if __name__ == "__main__":
    main()
