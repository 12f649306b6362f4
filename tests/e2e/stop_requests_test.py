"""Stop requests while start-up blocks: a display server that accepts the
connection and never answers, and the failure box. Until the demo holds a
display to give back, a request ends it at once with 128 + the signal, and
the box's own process goes with it.

usage: stop_requests_test.py ORBIT565"""

import os
import signal
import socket
import subprocess
import sys
import time

from display_test import window_named
from e2e_support import NO_AUDIO_CONFIG, Xvfb, fail, quiet_audio_env, require_tools, stop, temp_dir


def ends_within(process, seconds):
    try:
        return process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        return None


# (signal, status, whether a GPU device node makes the demo start its
# presenter probe, a child process that then waits on the same silent server)
SILENT_DISPLAY_CASES = [
    (signal.SIGTERM, 143, False),
    (signal.SIGINT, 130, False),
    (signal.SIGHUP, 129, True),
]


def check_silent_display(binary, directory):
    """DISPLAY names a server that accepts and never answers: the connection
    waits for ever. A stop request ends the demo promptly all the same, and
    the probe's child process with it."""
    with socket.socket() as server:
        server.bind(("127.0.0.1", 0))
        server.listen(8)
        number = server.getsockname()[1] - 6000  # X display N listens on TCP port 6000 + N
        for stop_signal, status, probe in SILENT_DISPLAY_CASES:
            nodes = os.path.join(directory, f"gpu-{stop_signal.name}")
            os.makedirs(nodes)
            if probe:
                open(os.path.join(nodes, "nvidiactl"), "w").close()  # "a GPU": the probe is started
            env = {k: v for k, v in os.environ.items()
                   if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER")}
            env.update(DISPLAY=f"127.0.0.1:{number}", ORBIT565_GPU_NODES=nodes)
            process = subprocess.Popen([binary, "--window"], env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            try:
                time.sleep(1.5)
                if process.poll() is not None:
                    fail(f"silent display: the demo ended by itself with status {process.returncode}")
                helpers = children_of(process.pid)
                if probe and not helpers:
                    fail("silent display: no presenter probe was started")
                process.send_signal(stop_signal)
                got = ends_within(process, 5)
            finally:
                stop(process)
            if got != status:
                fail(f"silent display, {stop_signal.name}: status {got}, expected {status} within 5 s")
            expect_gone(helpers, f"silent display, {stop_signal.name}: the probe")


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found.append(int(entry))
    return found


def alive(pid):
    """Running, not merely a zombie waiting for a parent to reap it."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def expect_gone(pids, what):
    deadline = time.monotonic() + 5
    while any(alive(p) for p in pids) and time.monotonic() < deadline:
        time.sleep(0.1)
    left = [p for p in pids if alive(p)]
    if left:
        fail(f"{what}: processes {left} outlived the demo")


def check_failure_box(binary, directory):
    """SIGTERM while the "Error!" box waits for an answer: status 143 at
    once, and neither the box nor its process is left."""
    require_tools("Xvfb", "xwininfo")
    config = os.path.join(directory, "asound.conf")
    with open(config, "w") as f:
        f.write(NO_AUDIO_CONFIG)
    with Xvfb(800, 600) as xvfb:
        env = xvfb.env(quiet_audio_env(config))
        env["SDL_OPENGL_LIBRARY"] = "/nonexistent/libGL.so.1"
        process = subprocess.Popen([binary, "--presenter", "gl"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 30
            while window_named(xvfb, "Error!") is None:
                if process.poll() is not None or time.monotonic() > deadline:
                    fail(f"no \"Error!\" box (status {process.poll()})")
                time.sleep(0.2)
            helpers = children_of(process.pid)
            process.send_signal(signal.SIGTERM)
            got = ends_within(process, 5)
        finally:
            stop(process)
        if got != 143:
            fail(f"failure box, SIGTERM: status {got}, expected 143 within 5 s")
        expect_gone(helpers, "failure box, SIGTERM: the box's helper")
        if window_named(xvfb, "Error!") is not None:
            fail("failure box, SIGTERM: the box stayed on the screen")


def main():
    binary = sys.argv[1]
    with temp_dir() as directory:
        check_silent_display(binary, directory)
        check_failure_box(binary, directory)
    print("stop requests: ok")


if __name__ == "__main__":
    main()
