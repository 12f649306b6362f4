"""The music reaches the default audio device exactly: every decoded sample
scaled by 0.97 and truncated, in order. The device here is an ALSA file sink
over a null device; it takes samples as fast as they come, so the music plays
out in about a second and its end ends the demo with status 0.

usage: audio_test.py ORBIT565 EXPECTED_PCM"""

import os
import subprocess
import sys
import time

from e2e_support import Xvfb, fail, file_sink_config, quiet_audio_env, require_tools, temp_dir


def trim_silence(data):
    """The frames between the first and the last one that is not silent."""
    frame = 4
    start = 0
    while start < len(data) and data[start] == 0:
        start += 1
    end = len(data)
    while end > start and data[end - 1] == 0:
        end -= 1
    start -= start % frame
    end += (-end) % frame
    return data[start:end], start // frame


def main():
    binary, expected_pcm = sys.argv[1], sys.argv[2]
    require_tools("Xvfb")
    with temp_dir() as directory, Xvfb() as xvfb:
        expected_path = os.path.join(directory, "expected.raw")
        played_path = os.path.join(directory, "played.raw")
        subprocess.run([expected_pcm, expected_path], check=True, timeout=60)
        config = os.path.join(directory, "asound.conf")
        with open(config, "w") as f:
            f.write(file_sink_config(played_path))

        started = time.monotonic()
        try:
            result = subprocess.run([binary], env=xvfb.env(quiet_audio_env(config)),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=75)
        except subprocess.TimeoutExpired:
            fail("the demo did not end when the music was played out")
        took = time.monotonic() - started
        if result.returncode != 0:
            fail(f"exit status {result.returncode}: {result.stderr.decode(errors='replace')[:500]}")
        if result.stderr.strip():
            fail(f"unexpected output on stderr: {result.stderr.decode(errors='replace')[:500]}")

        with open(expected_path, "rb") as f:
            expected, _ = trim_silence(f.read())
        if not os.path.exists(played_path):
            fail("nothing was played")
        with open(played_path, "rb") as f:
            played, lead = trim_silence(f.read())
        if not expected:
            fail("the expected music is silent")
        if played != expected:
            same = next((i for i in range(min(len(played), len(expected))) if played[i] != expected[i]),
                        min(len(played), len(expected)))
            fail(f"played {len(played) // 4} frames, expected {len(expected) // 4}; "
                 f"first difference at frame {same // 4}")
    print(f"audio: ok ({len(expected) // 4} frames after {lead} silent ones; demo ran {took:.1f} s)")


if __name__ == "__main__":
    main()
