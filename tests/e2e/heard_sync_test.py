"""The music is heard where the pictures expect it: the first music frame
starts to play 534 ms (within 10 ms) after the visual clock's origin, on a
sound card that plays at exactly its rate, whatever that card's latency.

The card is the tests' real-rate ALSA sink (real_rate_sink.cpp) on the
monotonic clock, the clock of the demo's timing log. It runs once with a
46 ms buffer and once with a 186 ms one (without the alignment the music
would come that much later). After 1.5 s at the real
rate the sink plays as fast as it is fed, so the whole song is checked too:
every sample the device plays is the decoded music × 0.97, in order, with
no underrun. (A machine too busy to feed the card in time makes it run
dry, and the frames it held are lost, as on hardware: such a run is tried
again, twice at most.)

usage: heard_sync_test.py ORBIT565 EXPECTED_PCM SINK_PLUGIN"""

import os
import subprocess
import sys

from audio_test import trim_silence
from e2e_support import (HEARD_TARGET_MS, HEARD_TOLERANCE_MS, Xvfb, fail, heard_offset_ms, leading_silent_frames,
                         quiet_audio_env, read_expected_pcm, read_sink_log, read_timing_log, real_rate_sink_config,
                         require_tools, temp_dir)

BUFFERS = (2048, 8192)  # the sink's least buffer, frames
TRIES = 3


def run_once(binary, plugin, xvfb, directory, expected, lead, min_buffer):
    tag = f"buffer{min_buffer}"
    log_path = os.path.join(directory, f"{tag}.sink.log")
    played_path = os.path.join(directory, f"{tag}.raw")
    timing_path = os.path.join(directory, f"{tag}.timing.log")
    config = os.path.join(directory, f"{tag}.asound.conf")
    with open(config, "w") as f:
        f.write(real_rate_sink_config(plugin, log_path, played_path, min_buffer, unpaced_after=1.5))
    env = xvfb.env(quiet_audio_env(config))
    env["ORBIT565_TIMING_LOG"] = timing_path
    try:
        result = subprocess.run([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=75)
    except subprocess.TimeoutExpired:
        fail(f"{tag}: the demo did not end when the music was played out")
    if result.returncode != 0 or result.stderr.strip():
        fail(f"{tag}: exit status {result.returncode}: {result.stderr.decode(errors='replace')[:500]}")

    first_sound, underruns = read_sink_log(log_path)
    if first_sound is None:
        fail(f"{tag}: the sink played no sound")
    if underruns:
        return None, f"{tag}: the sink ran dry {len(underruns)} times (after frames {underruns[:5]})"
    offset, unaligned = heard_offset_ms(read_timing_log(timing_path), first_sound[0], lead)
    if abs(offset - HEARD_TARGET_MS) > HEARD_TOLERANCE_MS:
        fail(f"{tag}: the first music frame was heard at visual time {offset:.1f} ms, "
             f"not {HEARD_TARGET_MS:.0f} ± {HEARD_TOLERANCE_MS:.0f} ms")
    with open(played_path, "rb") as f:
        played, _ = trim_silence(f.read())
    if played != expected:
        same = next((i for i in range(min(len(played), len(expected))) if played[i] != expected[i]),
                    min(len(played), len(expected)))
        fail(f"{tag}: played {len(played) // 4} frames, expected {len(expected) // 4}; "
             f"first difference at frame {same // 4}")
    return (offset, unaligned), None


def main():
    binary, expected_pcm, plugin = sys.argv[1], sys.argv[2], sys.argv[3]
    require_tools("Xvfb")
    offsets = []
    with temp_dir() as directory, Xvfb() as xvfb:
        raw = read_expected_pcm(expected_pcm, directory)
        lead = leading_silent_frames(raw)
        expected, _ = trim_silence(raw)
        for min_buffer in BUFFERS:
            for attempt in range(TRIES):
                offset, trouble = run_once(binary, plugin, xvfb, directory, expected, lead, min_buffer)
                if trouble is None:
                    break
                print(trouble, file=sys.stderr)
            else:
                fail(trouble)
            offsets.append(f"{offset[0]:.1f} ms with a {min_buffer}-frame buffer (unaligned {offset[1]:.1f} ms)")
    print(f"heard sync: ok (first music frame at visual {', '.join(offsets)}; target {HEARD_TARGET_MS:.0f} ms; "
          f"samples exact)")


if __name__ == "__main__":
    main()
