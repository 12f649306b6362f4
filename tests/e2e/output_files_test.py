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


def as_ordinary_user():
    """The command prefix that runs a program as nobody when we are root."""
    if os.getuid() != 0:
        return []
    require_tools("setpriv")
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def on_descriptor_3(f):
    """Popen arguments that give the child the open file f as descriptor 3."""
    fileno = f.fileno()
    return {"preexec_fn": lambda: os.dup2(fileno, 3), "pass_fds": (3,)}


def dev_entries():
    return {name: describe(os.path.join("/dev", name)) for name in ("stdout", "stderr", "fd")}


# (name, the --out path, how the test hands it the target, run as an
# ordinary user): a descriptor the process holds is written through, from
# the shell's redirection to a file or a pipe, exactly the bytes --out FILE
# gives, and nothing in /dev is touched.
DESCRIPTOR_CASES = [
    ("/dev/stdout into a file", "/dev/stdout", "file", False),
    ("/dev/stdout into a file, as an ordinary user", "/dev/stdout", "file", True),
    ("/dev/stdout into a pipe", "/dev/stdout", "pipe", False),
    ("/dev/stderr into a file", "/dev/stderr", "file", False),
    ("/dev/fd/3 into a file", "/dev/fd/3", "fd3", False),
    ("/proc/self/fd/3 into a file, as an ordinary user", "/proc/self/fd/3", "fd3", True),
]


def check_descriptors(binary, root):
    reference = os.path.join(root, "reference.png")
    subprocess.run([binary, "--frame", "30000", "--out", reference], env=headless_env(), check=True, timeout=60)
    with open(reference, "rb") as f:
        expected = f.read()
    dev_before = dev_entries()
    for label, out, how, ordinary in DESCRIPTOR_CASES:
        sink = os.path.join(root, "held.png")
        command = (as_ordinary_user() if ordinary else []) + [binary, "--frame", "30000", "--out", out]
        with open(sink, "wb") as f:
            streams = {"stdout": subprocess.DEVNULL, "stderr": subprocess.PIPE}
            if how == "file" and out == "/dev/stdout":
                streams["stdout"] = f
            elif how == "file":
                streams["stderr"] = f
            elif how == "pipe":
                streams["stdout"] = subprocess.PIPE
            fds = on_descriptor_3(f) if how == "fd3" else {}
            result = subprocess.run(command, env=headless_env(), timeout=60, **streams, **fds)
        got = result.stdout if how == "pipe" else open(sink, "rb").read()
        if result.returncode != 0 or got != expected:
            fail(f"{label}: status {result.returncode}, {len(got)} bytes "
                 f"({'the same' if got == expected else 'not'} the file --out FILE writes): {result.stderr!r}")
        os.remove(sink)
    if dev_entries() != dev_before:
        fail(f"/dev changed: {dev_before} -> {dev_entries()}")
    if os.listdir(root) != ["reference.png"]:
        fail(f"files left beside: {os.listdir(root)}")
    # A descriptor that is not open is said at once.
    result = subprocess.run([binary, "--frame", "20", "--out", "/dev/fd/9"], env=headless_env(),
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
    if result.returncode != 1 or result.stderr != b"orbit565: cannot write '/dev/fd/9': descriptor 9 is not open\n":
        fail(f"/dev/fd/9 not open: status {result.returncode}, {result.stderr!r}")


def check_named_targets(binary, root):
    """A link at the target is replaced whatever it points to (a pipe, a
    device); a pipe named directly is written in place for its reader; a
    replaced file keeps its permission bits."""
    work = os.path.join(root, "named")
    os.mkdir(work)
    pipe = os.path.join(work, "pipe")
    os.mkfifo(pipe)
    for pointee in (pipe, "/dev/null"):
        target = os.path.join(work, "link.png")
        os.symlink(pointee, target)
        result = subprocess.run([binary, "--frame", "1000", "--out", target], env=headless_env(),
                                stderr=subprocess.PIPE, timeout=60)
        if result.returncode != 0 or describe(target)[0] != "file" or not is_png(target):
            fail(f"a link to {pointee} at the target: status {result.returncode}, {describe(target)[0]} "
                 f"{result.stderr!r}")
        os.remove(target)
    if describe(pipe) != ("fifo",):
        fail("the pipe a link pointed to was changed")

    # A pipe named directly, with a reader: the PNG arrives through it.
    reader = subprocess.Popen(["cat", pipe], stdout=subprocess.PIPE)
    result = subprocess.run([binary, "--frame", "30000", "--out", pipe], env=headless_env(),
                            stderr=subprocess.PIPE, timeout=60)
    data, _ = reader.communicate(timeout=30)
    reference = os.path.join(root, "reference.png")
    subprocess.run([binary, "--frame", "30000", "--out", reference], env=headless_env(), check=True, timeout=60)
    with open(reference, "rb") as f:
        if result.returncode != 0 or data != f.read():
            fail(f"a pipe with a reader: status {result.returncode}, {len(data)} bytes {result.stderr!r}")

    for mode in (0o600, 0o640, 0o755):
        target = os.path.join(work, f"mode-{mode:o}.png")
        with open(target, "wb") as f:
            f.write(b"an earlier frame")
        os.chmod(target, mode)
        subprocess.run([binary, "--frame", "1000", "--out", target], env=headless_env(), check=True, timeout=60)
        if stat.S_IMODE(os.stat(target).st_mode) != mode or not is_png(target):
            fail(f"a {mode:o} file replaced: now {stat.S_IMODE(os.stat(target).st_mode):o}")

    # Another user's pipe in a shared directory (sticky, writable by all) is
    # not ours to write into, reader or not.
    if os.getuid() == 0:
        shared = os.path.join(root, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        planted = os.path.join(shared, "out.png")
        os.mkfifo(planted)
        os.chown(planted, 65534, 65534)
        result = subprocess.run([binary, "--frame", "1000", "--out", planted], env=headless_env(),
                                stderr=subprocess.PIPE, timeout=60)
        if result.returncode != 1 or b"another user's pipe or device in a shared directory" not in result.stderr:
            fail(f"a planted pipe in a shared directory: status {result.returncode}, {result.stderr!r}")


def check_leftovers_named(binary, root):
    """A temporary file an earlier run left (killed outright) is named in a
    warning; one that is newer than this run, or open in a process, is not."""
    work = os.path.join(root, "leftovers")
    os.mkdir(work)
    target = os.path.join(work, "out.png")
    stale = target + ".0123456789abcdef.partial"
    held = target + ".fedcba9876543210.partial"
    other = os.path.join(work, "other.png.0123456789abcdef.partial")
    for path in (stale, held, other):
        with open(path, "wb") as f:
            f.write(b"half a frame")
        os.utime(path, (time.time() - 3600, time.time() - 3600))
    with open(held, "rb"):
        result = subprocess.run([binary, "--frame", "1000", "--out", target], env=headless_env(),
                                stderr=subprocess.PIPE, timeout=60)
    lines = result.stderr.decode(errors="replace").splitlines()
    if result.returncode != 0 or len(lines) != 1 or f"'{stale}'" not in lines[0] or "warning" not in lines[0]:
        fail(f"a leftover temporary file: status {result.returncode}, stderr {lines}")
    if sorted(os.listdir(work)) != sorted(os.path.basename(p) for p in (target, stale, held, other)):
        fail(f"leftovers: the directory is now {sorted(os.listdir(work))}")


def check_stop_while_writing(binary, slow_sync, root):
    """A stop request while --frame's file is written but not yet renamed
    (fsync held up by the preloaded library): status 128 + the signal, the
    temporary file removed, the earlier file untouched. Every signal whose
    default action would end the process is such a request."""
    for number, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129),
                           (signal.SIGQUIT, 131), (signal.SIGUSR1, 138), (signal.SIGXCPU, 152),
                           (signal.SIGALRM, 142)):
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


def check_timing_logs(binary, root):
    """A timing log that cannot be written is said on stderr, and the run's
    status stays what the run made it; one into a descriptor the process
    holds is written through it, after the window is gone."""
    require_tools("Xvfb", "xdotool", "xwininfo")
    config = os.path.join(root, "asound.conf")
    with open(config, "w") as f:
        f.write(NO_AUDIO_CONFIG)
    log = os.path.join(root, "timing.log")
    for target in ("/dev/full", "/dev/fd/3"):
        with open(log, "wb") as held:
            err, status = run_still_to_escape(binary, config, target, held)
        lines = err.decode(errors="replace").splitlines()
        if target == "/dev/full":
            if status != 0 or len(lines) != 1 or \
                    "cannot write the timing log '/dev/full': No space left on device" not in lines[0]:
                fail(f"timing log to /dev/full: status {status}, stderr {lines}")
            continue
        with open(log) as f:
            text = f.read()
        if status != 0 or lines or not text.startswith("presenter cpu\n") or "\nframe " not in text:
            fail(f"timing log to {target}: status {status}, stderr {lines}, log {text[:80]!r}")


def run_still_to_escape(binary, config, log, held):
    from display_test import window_named
    with Xvfb(800, 600) as xvfb:
        env = xvfb.env(quiet_audio_env(config))
        env["ORBIT565_TIMING_LOG"] = log
        process = subprocess.Popen([binary, "--still", "1000", "--presenter", "cpu"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **on_descriptor_3(held))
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
    return err, process.returncode


def main():
    binary, slow_sync = sys.argv[1], sys.argv[2]
    with temp_dir() as root:
        check_planted_objects(binary, root)
        for check in (check_descriptors, check_named_targets, check_leftovers_named):
            work = os.path.join(root, check.__name__)
            os.mkdir(work)
            check(binary, work)
        check_stop_while_writing(binary, slow_sync, root)
        check_timing_logs(binary, root)
    print("output files: ok")


if __name__ == "__main__":
    main()
