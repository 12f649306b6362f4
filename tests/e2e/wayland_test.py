"""The demo on Wayland: weston (its X11 backend on a private Xvfb, 1280 x
720, with XWayland) in a private runtime directory; the demo in a plain
window (--window), silent:
  - natively on Wayland with the CPU presenter: frames are presented;
  - through XWayland: frames are presented, and the window with weston's
    decorations fits inside the 1280 x 720 screen;
  - natively with an OpenGL presenter that cannot be had: the run fails
    with status 1 and names the cause on stderr.
A run that a busy machine leaves with too few frames is tried again once.

usage: wayland_test.py ORBIT565"""

import os
import re
import signal
import subprocess
import sys
import time

from e2e_support import (NO_AUDIO_CONFIG, Xvfb, fail, kill, quiet_audio_env, read_timing_log, require_tools, stop,
                         temp_dir)

SCREEN = (1280, 720)
RUN_S = 12.0  # the start-up takes several seconds on a busy machine
MIN_FRAMES = 20


class Weston:
    def __init__(self, directory, xvfb):
        self.runtime = os.path.join(directory, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        config = os.path.join(directory, "weston.ini")
        with open(config, "w") as f:
            f.write("[core]\nxwayland=true\nidle-time=0\n[shell]\nlocking=false\npanel-position=none\n")
        self.socket = f"orbit565-{os.getpid()}"
        self.log_path = os.path.join(directory, "weston.log")
        self.log = open(self.log_path, "w")
        env = dict(os.environ, DISPLAY=xvfb.display, XDG_RUNTIME_DIR=self.runtime)
        env.pop("WAYLAND_DISPLAY", None)
        self.process = subprocess.Popen(
            ["weston", "--backend=x11-backend.so", f"--socket={self.socket}", f"--width={SCREEN[0]}",
             f"--height={SCREEN[1]}", f"--config={config}", "--xwayland"],
            env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while not os.path.exists(os.path.join(self.runtime, self.socket)):
            if self.process.poll() is not None or time.monotonic() > deadline:
                fail(f"weston did not start:\n{self.text()[-2000:]}")
            time.sleep(0.1)
        self.x_display = None

    def text(self):
        with open(self.log_path) as f:
            return f.read()

    def xwayland_display(self):
        """XWayland's display (weston starts it for the first X client)."""
        deadline = time.monotonic() + 30
        while self.x_display is None and time.monotonic() < deadline:
            found = re.search(r"xserver listening on display (:\d+)", self.text())
            if found:
                self.x_display = found.group(1)
            else:
                time.sleep(0.1)
        if self.x_display is None:
            fail(f"weston started no XWayland:\n{self.text()[-2000:]}")
        return self.x_display

    def close(self):
        stop(self.process, timeout=10)
        self.log.close()


def run_demo(binary, env, timing_path, args, watch=None):
    """Runs the demo for RUN_S seconds (watch(process) called meanwhile),
    then asks it to stop; returns (status, stderr, frames, presenter)."""
    env = dict(env, ORBIT565_TIMING_LOG=timing_path)
    process = subprocess.Popen([binary] + args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        time.sleep(RUN_S)
        extra = watch(process) if watch else None
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
        _, errors = process.communicate(timeout=30)
    finally:
        kill(process)
    frames, presenter = 0, ""
    if os.path.exists(timing_path):
        frames = sum(1 for label, _ in read_timing_log(timing_path) if label == "frame")
        with open(timing_path) as f:
            presenter = next((line.split()[1] for line in f if line.startswith("presenter ")), "")
    return process.returncode, errors.decode(errors="replace"), frames, presenter, extra


def frame_extents(x_display, env):
    """(x, y, width, height) of the demo's window with its frame, on XWayland."""
    env = dict(env, DISPLAY=x_display)
    ids = subprocess.run(["xdotool", "search", "--name", "^orbit565$"], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, timeout=10).stdout.split()
    if not ids:
        return None
    info = subprocess.run(["xwininfo", "-frame", "-id", ids[0].decode()], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=10).stdout.decode()
    values = {}
    for key, name in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"), ("w", "Width"),
                      ("h", "Height")):
        found = re.search(rf"{name}:\s+(-?\d+)", info)
        if found:
            values[key] = int(found.group(1))
    if len(values) != 4:
        return None
    return values["x"], values["y"], values["w"], values["h"]


def check(tag, attempt_once):
    for attempt in range(2):
        trouble = attempt_once(f"{tag}-{attempt}")
        if trouble is None:
            return
        print(f"{tag}: attempt {attempt + 1}: {trouble}")
    fail(f"{tag}: {trouble}")


def main():
    binary = sys.argv[1]
    require_tools("Xvfb", "weston", "Xwayland", "xdotool", "xwininfo")
    with temp_dir() as directory, Xvfb(1400, 900) as xvfb:
        config = os.path.join(directory, "asound.conf")
        with open(config, "w") as f:
            f.write(NO_AUDIO_CONFIG)
        weston = Weston(directory, xvfb)
        try:
            base = quiet_audio_env(config)
            base.pop("DISPLAY", None)
            base["XDG_RUNTIME_DIR"] = weston.runtime
            native = dict(base, WAYLAND_DISPLAY=weston.socket, SDL_VIDEODRIVER="wayland")

            def wayland_cpu(tag):
                status, errors, frames, presenter, _ = run_demo(
                    binary, native, os.path.join(directory, f"{tag}.log"), ["--window", "--presenter", "cpu"])
                if status != 128 + signal.SIGTERM or errors.strip() or presenter != "cpu":
                    fail(f"{tag}: status {status}, presenter '{presenter}', stderr: {errors[:500]}")
                if frames < MIN_FRAMES:
                    return f"only {frames} frames presented in {RUN_S:.0f} s"
                print(f"{tag}: {frames} frames presented on Wayland with the CPU presenter")
                return None

            check("wayland-cpu", wayland_cpu)

            x_display = weston.xwayland_display()
            # As in a Wayland session, whose X clients know its display too.
            xwayland = dict(base, DISPLAY=x_display, SDL_VIDEODRIVER="x11", WAYLAND_DISPLAY=weston.socket)

            def through_xwayland(tag):
                status, errors, frames, presenter, extents = run_demo(
                    binary, xwayland, os.path.join(directory, f"{tag}.log"), ["--window"],
                    watch=lambda process: frame_extents(x_display, base))
                if status != 128 + signal.SIGTERM or errors.strip():
                    fail(f"{tag}: status {status}, stderr: {errors[:500]}")
                if extents is None:
                    return "the demo's window was not found on XWayland"
                x, y, w, h = extents
                if x < 0 or y < 0 or x + w > SCREEN[0] or y + h > SCREEN[1]:
                    fail(f"{tag}: the window with its frame ({w} x {h} at {x}, {y}) does not fit the "
                         f"{SCREEN[0]} x {SCREEN[1]} screen")
                if frames < MIN_FRAMES:
                    return f"only {frames} frames presented in {RUN_S:.0f} s"
                print(f"{tag}: {frames} frames presented through XWayland ({presenter}); the window with its "
                      f"frame is {w} x {h} at {x}, {y}")
                return None

            check("xwayland", through_xwayland)

            # No OpenGL library: the OpenGL presenter has no window, and the
            # reason is named (Wayland has no message box here either).
            broken = dict(native, SDL_OPENGL_LIBRARY="/nonexistent/libGL.so.1", SDL_VIDEO_EGL_DRIVER="/nonexistent/libEGL.so.1")
            result = subprocess.run([binary, "--window", "--presenter", "gl"], env=broken, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, timeout=60)
            errors = result.stderr.decode(errors="replace").strip()
            if result.returncode != 1 or "Failed! The window could not be opened (" not in errors \
                    or "()" in errors:
                fail(f"a window that cannot be opened: status {result.returncode}, stderr {errors[:500]}")
            print(f"failed window: {errors.splitlines()[0][:200]}")
        finally:
            weston.close()
    print("wayland: ok")


if __name__ == "__main__":
    main()
