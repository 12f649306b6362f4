"""Sound and picture together on the desktop sound servers: the first music
frame is heard 534 ms (within 10 ms) after the visual clock's origin; after
the server stops for 300 ms in the middle of the run, the picture is back on
the sound (within one 20 ms frame) within 1 s; and what the demo writes is
the music exactly, nothing cut or skipped.

Each server runs in a private session (desktop_sound.py) with a 44,100 Hz
null sink whose monitor is recorded with monotonic timestamps:
  - PulseAudio, the demo through ALSA's pulse plugin;
  - PipeWire, the demo through the pulse plugin into pipewire-pulse, and
    through pipewire-alsa's plugin (the Debian package conflicts with
    PulseAudio's, which this test also needs: scripts/install-deps.sh
    unpacks the plugin for the tests; without it that case is left out).
The stall is the sound server stopped for 300 ms (SIGSTOP, SIGCONT). The
demo runs for a few seconds and is then asked to stop. The visual clock is
read from the demo's timing log: its origin ("visual origin", again after
each move of the clock). What the demo writes is kept by an ALSA file
plugin in front of the server's; what the sink played, and what the server
lost or changed, is reported. A run that a busy machine spoils (a late
sound, a server held up) is tried again, twice at most, with what went
wrong printed.

usage: desktop_audio_test.py ORBIT565 EXPECTED_PCM"""

import os
import signal
import statistics
import subprocess
import sys
import time

from desktop_sound import (PIPEWIRE_ALSA_PLUGIN, PipeWire, PulseAudio, MonitorRecorder, music_losses,
                           pipewire_alsa_config, placed_origins, pulse_plugin_config, sounding_frames,
                           visual_time)
from e2e_support import (HEARD_TARGET_MS, HEARD_TOLERANCE_MS, Xvfb, fail, kill,
                         quiet_audio_env, read_expected_pcm, read_timing_log, require_tools, temp_dir)

TRIES = 3
STALL_AFTER_S = 2.5    # after the first sound
STALL_S = 0.3
RUN_AFTER_STALL_S = 2.5
REJOIN_S = 1.0
FRAME_MS = 20.0


def run_once(tag, binary, server, alsa_config, extra_env, xvfb, directory, expected, music):
    config = os.path.join(directory, f"{tag}.asound.conf")
    written_path = os.path.join(directory, f"{tag}.written.raw")
    with open(config, "w") as f:
        f.write(alsa_config(written_path))
    timing_path = os.path.join(directory, f"{tag}.timing.log")
    env = xvfb.env(quiet_audio_env(config))
    env.update(extra_env)
    env["ORBIT565_TIMING_LOG"] = timing_path
    recorder = MonitorRecorder(server.pulse_server)
    process = subprocess.Popen([binary, "--window"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    stall = None
    try:
        deadline = time.monotonic() + 60
        first = None
        while first is None and time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.05)
            first = recorder.first_sound_time()
        if first is None:
            fail(f"{tag}: no sound reached the sink (status {process.poll()})\n{server.server_log()}")
        time.sleep(max(0.0, first + STALL_AFTER_S - time.monotonic()))
        stall = time.monotonic()
        server.stall(STALL_S)
        stall_end = time.monotonic()
        time.sleep(RUN_AFTER_STALL_S)
        process.send_signal(signal.SIGTERM)
        _, errors = process.communicate(timeout=20)
    finally:
        kill(process)
        recorder.stop()
    if process.returncode != 128 + signal.SIGTERM or errors.strip():
        fail(f"{tag}: exit status {process.returncode}: {errors.decode(errors='replace')[:500]}")

    events = read_timing_log(timing_path)
    moves = sum(1 for label, _ in events if label == "clock moved")
    placed = placed_origins(events)
    if not placed:
        fail(f"{tag}: the timing log has no visual origin (the stream gave no timing)")

    # When the music's first frame was heard: from the steady recording
    # before the stall (each block's end less the music it holds), the
    # median, so that the first blocks' timing (the recording's own start)
    # does not count.
    timeline = recorder.music_timeline(music)
    starts = [t - frame / 44100.0 for t, frame in timeline if first + 0.3 < t < stall - 0.05]
    if len(starts) < 20:
        fail(f"{tag}: too little sound recorded before the stall")
    heard_first = statistics.median(starts)
    said = next((t for label, t in events if label == "music heard"), None)
    if said is not None:
        print(f"{tag}: the device said the first frame is heard {1000 * (said - heard_first):+.1f} ms from "
              f"when the sink's monitor recorded it")
    offset = visual_time(placed, heard_first)
    troubles = []
    if abs(offset - HEARD_TARGET_MS) > HEARD_TOLERANCE_MS:
        troubles.append(f"first music frame heard at visual time {offset:.1f} ms, "
                        f"not {HEARD_TARGET_MS:.0f} ± {HEARD_TOLERANCE_MS:.0f} ms")

    # After the stall and a second for the picture to rejoin: the picture's
    # visual time and the visual time of the music heard, one frame apart
    # at most. Blocks before the stall are checked too (away from it).
    worst_after, worst_before, judged_after = 0.0, 0.0, 0
    for t, frame in timeline:
        heard_ms = HEARD_TARGET_MS + frame * 1000.0 / 44100.0
        gap = visual_time(placed, t) - heard_ms
        if t > stall_end + REJOIN_S and t < stall_end + RUN_AFTER_STALL_S - 0.2:
            worst_after = max(worst_after, abs(gap))
            judged_after += 1
        elif heard_first + 1.0 < t < stall - 0.1:
            worst_before = max(worst_before, abs(gap))
    if judged_after < 20:
        troubles.append(f"only {judged_after} blocks of the music recognised in the sink's monitor after the stall")
    elif worst_after > FRAME_MS:
        troubles.append(f"picture and sound {worst_after:.1f} ms apart 1 s after the stall")

    # Exact and whole: the frames the demo wrote, silence left out, are the
    # music's from its start; what the sink played is compared too, and a
    # loss there reported (the pulse plugin's, on an underrun).
    with open(written_path, "rb") as f:
        written = sounding_frames(f.read())
    if len(written) < 44100 or written != expected[:len(written)]:
        losses = music_losses(written, expected)
        fail(f"{tag}: the demo wrote {len(written)} frames of sound that differ from the music: "
             f"(frame, frames missing) {losses[:5]}")
    # What the sink played: the server's business (an underrun through the
    # pulse plugin loses what it held; PipeWire resamples a stream it has to
    # rate-match after a stall), reported, not held against the demo.
    played = sounding_frames(recorder.pcm())
    losses = music_losses(played, expected)
    parted = next((frame for frame, skip in losses if skip is None), None)
    losses = [(frame, skip) for frame, skip in losses if skip is not None]
    sink = (f"the sink lost {sum(d for _, d in losses)} frames in {len(losses)} places" +
            (f" and played other samples from frame {parted} on" if parted is not None else ", the rest exact"))
    figures = (f"{tag}: first frame heard at {offset:+.1f} ms on the visual clock "
               f"({offset - HEARD_TARGET_MS:+.1f} ms from its target); clock moved {moves} times; "
               f"largest gap before the stall {worst_before:.1f} ms, from 1 s after it {worst_after:.1f} ms; "
               f"{len(written)} frames written exact; {sink}")
    return figures, troubles


def run_stack(tag, binary, server, alsa_config, extra_env, xvfb, directory, expected, music):
    for attempt in range(TRIES):
        figures, troubles = run_once(f"{tag}-{attempt}", binary, server, alsa_config, extra_env, xvfb, directory,
                                     expected, music)
        print(figures)
        if not troubles:
            return
        print(f"{tag}: attempt {attempt + 1}: " + "; ".join(troubles))
    fail(f"{tag}: " + "; ".join(troubles))


def main():
    binary, expected_pcm = sys.argv[1], sys.argv[2]
    require_tools("Xvfb", "pulseaudio", "pactl", "pipewire", "pipewire-pulse", "wireplumber")
    with temp_dir() as directory, Xvfb() as xvfb:
        raw = read_expected_pcm(expected_pcm, directory)
        music = raw[:4 * 44100 * 30]
        expected = sounding_frames(music)

        os.makedirs(os.path.join(directory, "pulseaudio"))
        # The server's threads real-time, as rtkit makes them on a desktop
        # (and as PipeWire makes its own): a starved server is not the case
        # measured here, the stall is.
        with PulseAudio(os.path.join(directory, "pulseaudio"), realtime=True) as server:
            run_stack("pulseaudio", binary, server, lambda path: pulse_plugin_config(server.pulse_server, path), {},
                      xvfb, directory, expected, music)
        os.makedirs(os.path.join(directory, "pipewire"))
        with PipeWire(os.path.join(directory, "pipewire")) as server:
            run_stack("pipewire-pulse", binary, server,
                      lambda path: pulse_plugin_config(server.pulse_server, path), {}, xvfb,
                      directory, expected, music)
            if os.path.exists(PIPEWIRE_ALSA_PLUGIN):
                run_stack("pipewire-alsa", binary, server, pipewire_alsa_config, server.client_env(), xvfb,
                          directory, expected, music)
            else:
                print("pipewire-alsa: not run, its ALSA plugin is not there (scripts/install-deps.sh test, as root)")
    print("desktop audio: ok")


if __name__ == "__main__":
    main()
