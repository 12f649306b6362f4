"""Helpers for the end-to-end tests: PNG and XWD readers, a private Xvfb
server, ALSA configurations and process handling. Standard library only."""

import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib


def fail(message):
    raise AssertionError(message)


# --- images -------------------------------------------------------------------

def read_png(path):
    """Returns (width, height, rows) of an 8-bit RGB PNG; rows are bytes, 3 per pixel."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path}: not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 2 or interlace != 0:
        fail(f"{path}: expected 8-bit RGB, not interlaced; got depth {depth} colour type {colour}")
    raw = zlib.decompress(idat)
    stride, bpp = width * 3, 3
    rows, prev = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def read_xwd(data):
    """Returns (width, height, pixel(x, y) -> (r, g, b)) of a 24- or 32-bit ZPixmap XWD dump."""
    fields = struct.unpack(">25I", data[:100])
    (header_size, _version, pixmap_format, _depth, width, height, _xoffset, byte_order,
     _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, _visual, red_mask,
     green_mask, blue_mask, _bits_rgb, _entries, ncolors) = fields[:20]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        fail(f"unexpected XWD format {pixmap_format} with {bits_per_pixel} bits per pixel")
    offset = header_size + 12 * ncolors
    size = bits_per_pixel // 8
    little = byte_order == 0

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)

    def pixel(x, y):
        start = offset + y * bytes_per_line + size * x
        value = int.from_bytes(data[start:start + size], "little" if little else "big")
        return ((value & red_mask) >> rs, (value & green_mask) >> gs, (value & blue_mask) >> bs)

    return width, height, pixel


def rgb_of_565(p):
    """The bytes a frame pixel becomes: low bits of each channel zero."""
    return ((p >> 11) << 3, ((p >> 5) & 63) << 2, (p & 31) << 3)


# --- environment ------------------------------------------------------------------

def require_tools(*names):
    missing = [n for n in names if shutil.which(n) is None]
    if missing:
        fail("missing tools: " + ", ".join(missing) + " (scripts/install-deps.sh installs them)")


def quiet_audio_env(config_path):
    """An environment whose ALSA knows only what config_path defines."""
    env = dict(os.environ)
    env["ALSA_CONFIG_PATH"] = config_path
    env["JACK_NO_START_SERVER"] = "1"
    for name in ("SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "WAYLAND_DISPLAY", "PULSE_SERVER"):
        env.pop(name, None)
    return env


# The default PCM is a sound card that does not exist, so no output device is
# found.
NO_AUDIO_CONFIG = "pcm.!default {\n  type hw\n  card 31\n}\n"


def file_sink_config(raw_path):
    """The default PCM writes every frame it is given to raw_path, unpaced."""
    return (
        "pcm.!default {\n"
        "  type file\n"
        "  slave.pcm \"null\"\n"
        f"  file \"{raw_path}\"\n"
        "  format \"raw\"\n"
        "}\n"
        "pcm.null {\n"
        "  type null\n"
        "}\n"
    )


def real_rate_sink_config(plugin, log_path, raw_path, min_buffer=0, unpaced_after=-1.0):
    """The default PCM is the tests' real-rate sink (real_rate_sink.cpp): it
    plays 44,100 frames a second on the monotonic clock, logs to log_path
    when the first sound starts and writes what it plays to raw_path;
    min_buffer frames at least of buffer; from unpaced_after seconds after
    the first sound (when not negative) it plays as fast as it is fed."""
    return (
        f"pcm_type.realrate {{\n  lib \"{plugin}\"\n}}\n"
        "pcm.!default {\n"
        "  type realrate\n"
        f"  log \"{log_path}\"\n"
        f"  raw \"{raw_path}\"\n"
        f"  min_buffer {int(min_buffer)}\n"
        f"  unpaced_after {float(unpaced_after)}\n"
        "}\n"
    )


def read_sink_log(path):
    """The real-rate sink's log: (first_sound, underruns), first_sound being
    (monotonic s, monotonic raw s, frames played before it) of the first
    frame that is not silence, or None; underruns the frames played before
    each underrun."""
    first, underruns = None, []
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                words = line.split()
                if words[:1] == ["first_sound"] and first is None:
                    first = (int(words[1]) / 1e9, int(words[2]) / 1e9, int(words[3]))
                elif words[:1] == ["underrun"]:
                    underruns.append(int(words[2]))
    return first, underruns


def read_timing_log(path):
    """The demo's ORBIT565_TIMING_LOG: a list of (label, seconds) in order."""
    events = []
    with open(path) as f:
        for line in f:
            label, _, value = line.rstrip("\n").rpartition(" ")
            try:
                events.append((label, float(value)))
            except ValueError:
                pass
    return events


def leading_silent_frames(pcm):
    """Frames of silence before the first sound in 16-bit stereo PCM."""
    start = 0
    while start < len(pcm) and pcm[start] == 0:
        start += 1
    return start // 4


# The first music frame is heard 514 ms (the stream's start-up wait) plus
# 20 ms (an ordinary device's latency) after the visual clock's origin.
HEARD_TARGET_MS = 534.0
HEARD_TOLERANCE_MS = 10.0


def heard_offset_ms(events, first_sound_s, lead_frames):
    """Visual time at which the first music frame started to play, given the
    moment the sink played the first sound (on the timing log's clock) and
    the music's silent frames before it; and the same on the clock as it was
    before the origin was placed (the stream's own lag)."""
    origins = [t for label, t in events if label == "visual origin"]
    if not origins:
        fail("the timing log has no visual origin (the stream gave no timing)")
    frames = [i for i, (label, _) in enumerate(events) if label == "frame"]
    placed = next(i for i, (label, _) in enumerate(events) if label == "visual origin")
    if frames and frames[0] < placed:
        fail("a frame was shown before the visual clock's origin was placed")
    heard = first_sound_s - lead_frames / 44100.0
    unaligned = next(t for label, t in events if label == "origin")
    return (heard - origins[0]) * 1000.0, (heard - unaligned) * 1000.0


class Xvfb:
    """A private X server on a free display number, 1280 x 1024 x 24;
    extra_args are further Xvfb options (such as "-extension", "GLX")."""

    def __init__(self, width=1280, height=1024, extra_args=()):
        require_tools("Xvfb")
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"] + list(extra_args),
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            self.close()
            fail("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def env(self, base):
        env = dict(base)
        env["DISPLAY"] = self.display
        return env

    def screenshot(self):
        # xwd can lose a race with a window's colormap going away (BadColor):
        # another try then sees the screen as it is.
        for attempt in range(3):
            result = subprocess.run(["xwd", "-root", "-silent", "-display", self.display],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if result.returncode == 0:
                return read_xwd(result.stdout)
            time.sleep(0.1)
        fail(f"xwd failed: {result.stderr.decode(errors='replace')[:300]}")

    def close(self):
        stop(self.process, timeout=10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def stop(process, timeout=5):
    """Ends a process this test started, if it is still running: SIGTERM, and
    SIGKILL after `timeout` seconds."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def kill(process):
    """Kills a process this test started, if it is still running (a test that
    failed half way leaves nothing behind)."""
    if process.poll() is None:
        process.kill()
        process.wait()


def read_expected_pcm(expected_pcm, directory):
    """The whole song as the demo writes it (44,100 Hz, 16-bit stereo), made
    by the expected_pcm program into `directory`."""
    path = os.path.join(directory, "expected.raw")
    subprocess.run([expected_pcm, path], check=True, timeout=60)
    with open(path, "rb") as f:
        return f.read()



def temp_dir():
    return tempfile.TemporaryDirectory(prefix="orbit565-e2e-")
