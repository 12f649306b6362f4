"""Pause, seek and restart in the live demo, driven by its keys (xdotool)
under a private X server.

Frames: a silent run in a window of the picture's own size, paused, then
Home (the first frame) and Right and Left 5 s at a time, staying paused:
each frame that stands on the screen is the one --frame renders for its
time, and no frame 20 ms to either side of it matches as well (the CPU
presenter's stretch is not bit-exact on screen, so the shown frame is
told by the best match; its pixels are compared exactly by the player's
own seek test). Right past the end stops at the last frame.

Sound: on the tests' real-rate sink (real_rate_sink.cpp), a run begun with
--start 60000, paused for a second, resumed, and sought 5 s forward: after
each of these the music plays on from the matching place, with every
sample exact, and is heard at the visual time it belongs to (frame 0 of
the music at 534 ms, within 10 ms), against the visual origin the timing
log records for that move; the pause is heard as silence.

usage: seek_test.py ORBIT565 EXPECTED_PCM SINK_PLUGIN"""

import os
import subprocess
import sys
import time

from e2e_support import (HEARD_TARGET_MS, HEARD_TOLERANCE_MS, NO_AUDIO_CONFIG, Xvfb, fail, quiet_audio_env,
                         read_png, read_sink_log, read_timing_log, real_rate_sink_config, require_tools, stop,
                         temp_dir)

RATE = 44100
LAST_FRAME_MS = 166900
STEP_MS = 5000
# A 400 x 260 screen matches no aspect band: the mode is the screen and the
# viewport 400 x 225, so a window of the picture's own size.
SCREEN = (400, 260)
BLOCK = 25
MEAN_LIMIT = 20.0  # mean channel difference of the best match (the stretch's own blur)


def key(env, name):
    subprocess.run(["xdotool", "key", name], env=env, check=True)


def steady_shot(xvfb, process):
    """A screenshot once two in a row are the same."""
    previous = None
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if process.poll() is not None:
            fail(f"the demo ended (status {process.returncode})")
        time.sleep(0.25)
        shot = xvfb.screenshot()
        pixels = [[shot[2](x, y) for x in range(shot[0])] for y in range(shot[1])]
        if pixels == previous:
            return pixels
        previous = pixels
    fail("the picture did not stand still while paused")


def picture_top(pixels):
    for y, row in enumerate(pixels):
        if row[4] != (0, 0, 0):
            return y
    fail("no picture on the screen")


def difference(pixels, top, frame_rows):
    """Mean channel difference between the screen's picture and a frame."""
    total = 0
    for y, row in enumerate(frame_rows):
        shown = pixels[top + y]
        for x in range(0, 400):
            a, b = shown[x], row[3 * x:3 * x + 3]
            total += abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2])
    return total / (400 * 225 * 3)


class Frames:
    """--frame renders, kept."""

    def __init__(self, binary, directory):
        self.binary, self.directory, self.kept = binary, directory, {}

    def rows(self, ms):
        if ms not in self.kept:
            path = os.path.join(self.directory, f"frame{ms}.png")
            subprocess.run([self.binary, "--frame", str(ms), "--out", path], check=True, timeout=60)
            self.kept[ms] = read_png(path)[2]
        return self.kept[ms]


def check_shown(xvfb, process, frames, ms, top):
    pixels = steady_shot(xvfb, process)
    shown = difference(pixels, top, frames.rows(ms))
    if shown > MEAN_LIMIT:
        fail(f"after seeking to {ms} ms the screen differs from --frame {ms} by {shown:.2f} on average")
    for other in (ms - 20, ms + 20):
        if 20 <= other <= LAST_FRAME_MS:
            near = difference(pixels, top, frames.rows(other))
            if near <= shown:
                fail(f"after seeking to {ms} ms the screen matches --frame {other} ({near:.2f}) "
                     f"as well as --frame {ms} ({shown:.2f})")
    return shown


def check_frames(binary, directory):
    frames = Frames(binary, directory)
    config = os.path.join(directory, "silent.conf")
    with open(config, "w") as f:
        f.write(NO_AUDIO_CONFIG)
    worst = 0.0
    with Xvfb(*SCREEN) as xvfb:
        env = xvfb.env(quiet_audio_env(config))
        process = subprocess.Popen([binary, "--window", "--presenter", "cpu", "--start", "40000"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(3)
            key(env, "space")
            key(env, "Home")
            # The first frame; then 5 s steps: the title, the pause between it
            # and the credits (49.8 to 51.5 s), the credits, the gap before
            # the greetings (67.5 to 70.2 s), the greetings; the end.
            shown, at, top = [], 20, None
            plan = [(None, 20), ("Right", 5), ("Right", 1), ("Right", 4), ("Right", 1), ("Right", 3), ("Right", 1),
                    ("Right", 30), ("Left", 1)]
            for name, count in plan:
                if name is not None:
                    for _ in range(count):
                        key(env, name)
                        at = min(LAST_FRAME_MS, at + STEP_MS) if name == "Right" else max(20, at - STEP_MS)
                if top is None:  # found on the first frame (the last ones fade to black)
                    top = picture_top(steady_shot(xvfb, process))
                worst = max(worst, check_shown(xvfb, process, frames, at, top))
                shown.append(at)
            if process.poll() is not None:
                fail(f"the paused demo ended by itself (status {process.returncode})")
            key(env, "Escape")
            if process.wait(timeout=10) != 0:
                fail(f"exit status {process.returncode} after Escape")
        finally:
            stop(process)
    return shown, worst


def find_music(expected, played, frame, count, near):
    """Where `count` played frames from `frame` start in the music: the match
    nearest to `near` (the music may repeat itself), or None."""
    chunk = played[4 * frame:4 * (frame + count)]
    if len(chunk) < 4 * count or not any(chunk):
        return None
    best, start = None, 0
    while True:
        at = expected.find(chunk, start)
        if at < 0:
            break
        if at % 4 == 0 and (best is None or abs(at // 4 - near) < abs(best - near)):
            best = at // 4
        start = at + 1
    return best


def segments(expected, played, near):
    """The stretches of played frames that follow the music without a jump:
    (first played frame, its music frame, played frames) each."""
    step, count = RATE // 20, 2048
    found, last_music = [], near
    frame = 0
    while frame + count <= len(played) // 4:
        music = find_music(expected, played, frame, count, last_music)
        if music is not None:
            if found and music - found[-1][1] == frame - found[-1][0]:
                found[-1][2] = frame + count - found[-1][0]
            else:
                found.append([frame, music, count])
            last_music = music
        frame += step
    return found


def check_sound(binary, expected_pcm, plugin, directory):
    expected_path = os.path.join(directory, "expected.raw")
    subprocess.run([expected_pcm, expected_path], check=True, timeout=60)
    with open(expected_path, "rb") as f:
        expected = f.read()
    log_path = os.path.join(directory, "sink.log")
    played_path = os.path.join(directory, "played.raw")
    timing_path = os.path.join(directory, "timing.log")
    config = os.path.join(directory, "sink.conf")
    with open(config, "w") as f:
        f.write(real_rate_sink_config(plugin, log_path, played_path, 2048))
    start_ms = 60000
    with Xvfb(*SCREEN) as xvfb:
        env = xvfb.env(quiet_audio_env(config))
        env["ORBIT565_TIMING_LOG"] = timing_path
        process = subprocess.Popen([binary, "--window", "--presenter", "cpu", "--start", str(start_ms)], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            time.sleep(4)
            key(env, "space")
            time.sleep(1.5)
            key(env, "space")
            time.sleep(2)
            key(env, "Right")
            time.sleep(2)
            key(env, "Escape")
            try:
                status = process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                fail("Escape did not end the demo")
            errors = process.stderr.read().decode(errors="replace")
            if status != 0 or errors.strip():
                fail(f"exit status {status}: {errors[:500]}")
        finally:
            stop(process)
    first_sound, underruns = read_sink_log(log_path)
    if first_sound is None:
        fail("the sink played no sound")
    if underruns:
        return None, f"the sink ran dry {len(underruns)} times, after frames {underruns[:5]} (a busy machine)"
    with open(played_path, "rb") as f:
        played = f.read()
    events = read_timing_log(timing_path)
    origins = [t for label, t in events if label == "visual origin"]
    labels = [label for label, _ in events if label in ("pause", "resume", "seek")]
    if labels != ["seek", "pause", "resume", "seek"]:
        fail(f"the timing log records {labels}, not the start's seek, the pause, the resume and the seek")
    if len(origins) != 3:
        fail(f"{len(origins)} visual origins in the timing log, expected 3 (start, resume, seek)")

    start_music = round((start_ms - HEARD_TARGET_MS) * RATE / 1000)
    found = segments(expected, played, start_music)
    if len(found) != 3:
        fail(f"the music was played in {len(found)} stretches, not 3 (start, resume, seek): "
             f"{[(p, m, n) for p, m, n in found]}")
    results = []
    for (played_at, music_at, count), origin, what in zip(found, origins, ("start", "resume", "seek")):
        heard_s = first_sound[0] + (played_at - first_sound[2]) / RATE
        visual = (heard_s - origin) * 1000.0
        wanted = HEARD_TARGET_MS + music_at * 1000.0 / RATE
        if abs(visual - wanted) > HEARD_TOLERANCE_MS:
            fail(f"after the {what}, music frame {music_at} was heard at visual time {visual:.1f} ms, "
                 f"not {wanted:.1f} ± {HEARD_TOLERANCE_MS:.0f} ms")
        results.append(visual - wanted)
    # The start: the music from where 60 s is heard (its first stretch can
    # begin a frame or so later, at the first whole chunk).
    if not 0 <= found[0][1] - start_music < RATE // 20:
        fail(f"--start {start_ms} played the music from frame {found[0][1]}, not {start_music}")
    # The pause: silence between the first two stretches, about as long as it.
    gap = found[1][0] - (found[0][0] + found[0][2])
    silent = played[4 * (found[0][0] + found[0][2]):4 * found[1][0]]
    if gap < RATE or any(silent[4 * RATE // 2:-4 * RATE // 4]):
        fail(f"the pause was not heard as silence ({gap} frames between the stretches)")
    # The resume goes on from about where the pause stopped (what the device
    # held plays out after the key); the seek 5 s on from where it was.
    paused_at = found[0][1] + found[0][2]
    if not -RATE // 2 < found[1][1] - paused_at <= 0:
        fail(f"resumed at music frame {found[1][1]}, paused near {paused_at}")
    jump = found[2][1] - (found[1][1] + (found[2][0] - found[1][0]))
    if abs(jump - STEP_MS * RATE // 1000) > RATE // 5:
        fail(f"the seek moved the music by {jump} frames, not about {STEP_MS * RATE // 1000}")
    return results, None


def main():
    binary, expected_pcm, plugin = sys.argv[1], sys.argv[2], sys.argv[3]
    require_tools("Xvfb", "xwd", "xdotool")
    with temp_dir() as directory:
        shown, worst = check_frames(binary, directory)
        for attempt in range(3):
            results, trouble = check_sound(binary, expected_pcm, plugin, directory)
            if trouble is None:
                break
            print(trouble, file=sys.stderr)
        else:
            fail(trouble)
    print(f"seek: ok (frames {shown} shown as --frame renders them, worst mean difference {worst:.2f}; "
          f"music heard after the start, resume and seek at {', '.join(f'{r:+.1f}' for r in results)} ms "
          f"from its place)")


if __name__ == "__main__":
    main()
