#!/usr/bin/env python3
"""The live demo beside busy processes: whether the sound holds and the
picture stays on it. A measurement, not a test: it reports and never fails
on a figure.

The demo runs in a plain window under Xvfb for --seconds, beside --busy
processes that spin on the CPU, and plays through a private sound server's
null sink (tests/e2e/desktop_sound.py: PulseAudio with its real-time
threads, or PipeWire through its PulseAudio server; both through ALSA's
pulse plugin), whose monitor is recorded (desktop_sound.MonitorRecorder:
timed by its own sample clock, each block found in the music by its
samples). Reported:
  - audio dropouts: stretches of silence the server put in the music
    (underruns), and the frames missing from the recording;
  - frame intervals over 25 ms, from the timing log's "frame" events;
  - the largest gap between picture and sound once rejoined: from 1 s after
    the first sound, the picture's visual time (the timing log's origin and
    its moves) against the visual time of the music heard, per 5 ms block,
    leaving out the second after each dropout and each time the sink stood
    still (the server held up);
  - how often the visual clock was moved onto the sound.

usage: bench/busy_sync.py [--binary build/src/orbit565] [--expected build/tests/e2e/expected_pcm]
                          [--server pulseaudio|pipewire] [--seconds 60] [--busy 2] [--runs 1]
                          [--record-ms 5]
"""

import argparse
import array
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from desktop_sound import (MonitorRecorder, PipeWire, PulseAudio, music_losses, placed_origins,  # noqa: E402
                           pulse_plugin_config, sounding_frames, visual_time)
from e2e_support import Xvfb, quiet_audio_env, read_timing_log  # noqa: E402

HEARD_TARGET_MS = 534.0


def silent_gaps(pcm, minimum=64):
    """Stretches of at least `minimum` silent frames after the first sound."""
    frames = array.array("I")
    frames.frombytes(pcm[:len(pcm) - len(pcm) % 4])
    first = next((i for i, f in enumerate(frames) if f != 0), len(frames))
    gaps, run = [], 0
    for i in range(first, len(frames)):
        if frames[i] == 0:
            run += 1
        else:
            if run >= minimum:
                gaps.append((i - run, run))
            run = 0
    return gaps


def one_run(args, server, xvfb, directory, run, expected, music):
    config = os.path.join(directory, f"run{run}.asound.conf")
    written = os.path.join(directory, f"run{run}.written.raw")
    timing = os.path.join(directory, f"run{run}.timing.log")
    with open(config, "w") as f:
        f.write(pulse_plugin_config(server.pulse_server, written))
    env = xvfb.env(quiet_audio_env(config))
    env["ORBIT565_TIMING_LOG"] = timing
    busy = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(args.busy)]
    recorder = MonitorRecorder(server.pulse_server, int(args.record_ms * 44.1))
    try:
        demo = subprocess.Popen([args.binary, "--window"], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        time.sleep(args.seconds)
        demo.send_signal(signal.SIGTERM)
        demo.wait(timeout=60)
    finally:
        recorder.stop()
        for process in busy:
            process.kill()
            process.wait()

    events = read_timing_log(timing)
    frames = [t for label, t in events if label == "frame"]
    intervals = [(b - a) * 1000 for a, b in zip(frames, frames[1:])]
    marks = [t for label, t in events if label == "clock moved"]
    placed = placed_origins(events)

    pcm = recorder.pcm()
    gaps = silent_gaps(pcm)
    played = sounding_frames(pcm)
    losses = [(i, d) for i, d in music_losses(played, expected) if d is not None]
    timeline = recorder.music_timeline(music)
    # Block times of the gaps' ends, and of where the sink stood still (the
    # recording's clock jumps), to leave a second after each out.
    block_ends, count, stood_still = [], 0, []
    for t, data in recorder.timed_blocks():
        count += len(data) // 4
        if block_ends and t - block_ends[-1][1] > 2.5 * len(data) / 4 / 44100:
            stood_still.append(t)
        block_ends.append((count, t))
    gap_times = [next((t for c, t in block_ends if c > start + length), 0) for start, length in gaps] + stood_still
    worst = 0.0
    if placed and timeline:
        first = timeline[0][0]
        for t, frame in timeline:
            if t < first + 1.0 or any(0 <= t - g < 1.0 for g in gap_times):
                continue
            worst = max(worst, abs(visual_time(placed, t) - (HEARD_TARGET_MS + frame * 1000 / 44100)))
    with open(written, "rb") as f:
        wrote = sounding_frames(f.read())
    exact = wrote == expected[:len(wrote)]
    print(f"run {run + 1}: {len(gaps)} dropouts ({sum(n for _, n in gaps) / 44.1:.0f} ms of silence put in), "
          f"{sum(d for _, d in losses)} frames missing from the recording; "
          f"{sum(1 for i in intervals if i > 25)} of {len(intervals)} frame intervals over 25 ms "
          f"(median {statistics.median(intervals) if intervals else 0:.1f} ms, "
          f"longest {max(intervals) if intervals else 0:.0f} ms); "
          f"largest picture/sound gap once rejoined {worst:.1f} ms; clock moved {len(marks)} times; "
          f"written samples {'exact' if exact else 'NOT exact'}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default="build/src/orbit565")
    parser.add_argument("--expected", default="build/tests/e2e/expected_pcm")
    parser.add_argument("--server", choices=("pulseaudio", "pipewire"), default="pulseaudio")
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--busy", type=int, default=2)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--record-ms", type=float, default=5.0,
                        help="the monitor recording's block: PipeWire runs its graph no coarser")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="orbit565-bench-") as directory, Xvfb() as xvfb:
        raw_path = os.path.join(directory, "expected.raw")
        subprocess.run([args.expected, raw_path], check=True)
        with open(raw_path, "rb") as f:
            raw = f.read()
        limit = 4 * 44100 * int(args.seconds + 10)
        music = raw[:limit]
        expected = sounding_frames(music)
        server_dir = os.path.join(directory, args.server)
        os.makedirs(server_dir)
        # The server at a desktop's priorities (PulseAudio's own real-time
        # threads; PipeWire's as it sets them itself), as rtkit gives them.
        server_kind = (lambda d: PulseAudio(d, realtime=True)) if args.server == "pulseaudio" else PipeWire
        with server_kind(server_dir) as server:
            print(f"{args.server}, {args.busy} busy processes, {args.seconds:.0f} s")
            for run in range(args.runs):
                one_run(args, server, xvfb, directory, run, expected, music)


if __name__ == "__main__":
    main()
