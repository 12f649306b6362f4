#!/usr/bin/env python3
"""Measures the live demo under Xvfb: how evenly frames are presented, the
CPU it uses, its peak resident memory and its start-up timeline, for each
presenter at each screen size. A measurement, not a test: it reports and
never fails on a figure.

The demo writes its timing log (ORBIT565_TIMING_LOG, see the README) when it
ends; the script starts it, lets it run, samples /proc, ends it with Escape
and reads the log. Times are CLOCK_MONOTONIC on both sides, so "after exec"
is measured from the moment the script starts the process.

usage: bench/present_fps.py [--binary build/src/orbit565] [--sizes 1920x1080,2560x1440,3840x2160]
                            [--presenters cpu,gl] [--seconds 30] [--warmup 5]
                            [--startup-runs 0] [--startup-wait 6] [--sound]

  --seconds N        length of the measured stretch of each run
  --warmup N         seconds after the first scene frame before measuring
  --startup-runs N   instead of the long runs: N short runs per presenter and
                     size, each ended after --startup-wait seconds, for the
                     start-up timeline (medians)
  --startup-wait N   seconds each short run lasts (long enough for its first
                     scene frame)
  --sound            give the demo an ALSA device (a sink that discards
                     everything) instead of none: the stream then waits its
                     half second before starting
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from e2e_support import NO_AUDIO_CONFIG, Xvfb, stop  # noqa: E402

SINK_CONFIG = ('pcm.!default {\n  type file\n  slave.pcm "null"\n  file "/dev/null"\n  format "raw"\n}\n'
               'pcm.null {\n  type null\n}\n')
STAGES = ("run", "video", "display", "first black", "black", "content", "audio", "decoded", "origin", "stream")
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS  # utime + stime


def status_kb(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def read_log(path):
    info, events = {}, []
    with open(path) as f:
        for line in f:
            label, _, value = line.rstrip("\n").rpartition(" ")
            if line.startswith(("presenter ", "renderer ")):
                key, _, text = line.rstrip("\n").partition(" ")
                info[key] = text
            else:
                events.append((label, float(value)))
    return info, events


def wait_for_frames(log_hint_process, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if log_hint_process.poll() is not None:
            return False
        time.sleep(0.05)
    return True


def run_once(binary, xvfb, env, presenter, directory, warmup, seconds, startup_only, startup_wait=6.0):
    log = os.path.join(directory, "timing.log")
    if os.path.exists(log):
        os.remove(log)
    run_env = dict(env, ORBIT565_TIMING_LOG=log)
    args = [binary] + ([] if presenter == "auto" else ["--presenter", presenter])
    started = time.monotonic()
    process = subprocess.Popen(args, env=run_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    result = {}
    try:
        # The log is written at the end, so the first frame's time is only
        # known afterwards: wait long enough for any start-up seen so far.
        if startup_only:
            wait_for_frames(process, startup_wait)
        else:
            wait_for_frames(process, 5.0 + warmup)
            cpu0, wall0 = cpu_seconds(process.pid), time.monotonic()
            xcpu0 = cpu_seconds(xvfb.process.pid)
            wait_for_frames(process, seconds)
            cpu1, wall1 = cpu_seconds(process.pid), time.monotonic()
            xcpu1 = cpu_seconds(xvfb.process.pid)
            result["window"] = (wall0, wall1)
            result["cpu_percent"] = 100.0 * (cpu1 - cpu0) / (wall1 - wall0)
            result["xvfb_cpu_percent"] = 100.0 * (xcpu1 - xcpu0) / (wall1 - wall0)
        if process.poll() is None:
            result["peak_rss_mb"] = status_kb(process.pid, "VmHWM") / 1024
            result["rss_mb"] = status_kb(process.pid, "VmRSS") / 1024
            subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
            process.wait(timeout=20)
    finally:
        stop(process)
    info, events = read_log(log)
    result["info"] = info
    marks = {}
    for label, t in events:
        if label in STAGES and label not in marks:
            marks[label] = t - started
    frames = [t for label, t in events if label == "frame"]
    if frames:
        marks["first frame"] = frames[0] - started
    result["marks"] = marks
    if "window" in result:
        lo, hi = result["window"]
        inside = [t for t in frames if lo <= t <= hi]
        intervals = [(b - a) * 1000 for a, b in zip(inside, inside[1:])]
        result["frames"] = len(inside)
        result["fps"] = (len(inside) - 1) / (inside[-1] - inside[0]) if len(inside) > 1 else 0.0
        result["intervals"] = len(intervals)
        result["over25"] = sum(1 for i in intervals if i > 25.0)
        result["max_interval"] = max(intervals) if intervals else 0.0
        result["median_interval"] = statistics.median(intervals) if intervals else 0.0
        # The work of a frame (render, convert, present) against the wait
        # for the next one.
        dues = [t for label, t in events if label == "due" and lo <= t <= hi]
        work = []
        for due in dues:
            after = next((t for t in inside if t >= due), None)
            if after is not None:
                work.append((after - due) * 1000)
        if work:
            work.sort()
            result["work_median"] = work[len(work) // 2]
            result["work_p99"] = work[min(len(work) - 1, int(len(work) * 0.99))]
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "src", "orbit565"))
    parser.add_argument("--sizes", default="1920x1080,2560x1440,3840x2160")
    parser.add_argument("--presenters", default="cpu,gl")
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--warmup", type=float, default=5.0)
    parser.add_argument("--startup-runs", type=int, default=0)
    parser.add_argument("--startup-wait", type=float, default=6.0)
    parser.add_argument("--sound", action="store_true")
    options = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="orbit565-fps-") as directory:
        config = os.path.join(directory, "asound.conf")
        with open(config, "w") as f:
            f.write(SINK_CONFIG if options.sound else NO_AUDIO_CONFIG)
        base = dict(os.environ, ALSA_CONFIG_PATH=config, JACK_NO_START_SERVER="1")
        for name in ("SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "WAYLAND_DISPLAY", "PULSE_SERVER",
                     "LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER"):
            base.pop(name, None)
        for size in options.sizes.split(","):
            width, height = (int(v) for v in size.split("x"))
            with Xvfb(width, height) as xvfb:
                env = xvfb.env(base)
                for presenter in options.presenters.split(","):
                    if options.startup_runs:
                        runs = [run_once(options.binary, xvfb, env, presenter, directory, 0, 0, True,
                                         options.startup_wait)
                                for _ in range(options.startup_runs)]
                        report_startup(size, presenter, runs)
                    else:
                        r = run_once(options.binary, xvfb, env, presenter, directory, options.warmup,
                                     options.seconds, False)
                        report_run(size, presenter, r)
                    sys.stdout.flush()


def report_run(size, presenter, r):
    info = r["info"]
    print(f"{size} {presenter:4} ({info.get('presenter')}, renderer '{info.get('renderer', '')}'): "
          f"{r.get('frames', 0)} frames in {r['window'][1] - r['window'][0]:.1f} s = {r.get('fps', 0):.2f} fps; "
          f"intervals over 25 ms: {r.get('over25', 0)} of {r.get('intervals', 0)} "
          f"({100.0 * r.get('over25', 0) / max(r.get('intervals', 1), 1):.2f} %); "
          f"median {r.get('median_interval', 0):.1f} ms, max {r.get('max_interval', 0):.1f} ms; "
          f"frame work median {r.get('work_median', 0):.2f} ms, 99th percentile {r.get('work_p99', 0):.2f} ms; "
          f"CPU {r['cpu_percent']:.1f} % of one core (Xvfb {r['xvfb_cpu_percent']:.1f} %); "
          f"peak RSS {r.get('peak_rss_mb', 0):.1f} MB; first scene frame {r['marks'].get('first frame', -1):.3f} s")


def report_startup(size, presenter, runs):
    labels = list(STAGES) + ["first frame"]
    info = runs[0]["info"]
    print(f"{size} {presenter} ({info.get('presenter')}, renderer '{info.get('renderer', '')}'), "
          f"{len(runs)} runs, seconds after exec (median [min-max]):")
    for label in labels:
        values = [r["marks"][label] for r in runs if label in r["marks"]]
        if values:
            print(f"  {label:12} {statistics.median(values):6.3f} [{min(values):.3f}-{max(values):.3f}]")
    rss = [r["peak_rss_mb"] for r in runs if "peak_rss_mb" in r]
    if rss:
        print(f"  peak RSS     {statistics.median(rss):.1f} MB")


if __name__ == "__main__":
    main()
