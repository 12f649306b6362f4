"""The video capture: `orbit565 --capture FILE` writes what a live run shows
and plays, frame for frame and sample for sample, with no display or audio
device; its failures leave no file behind.

usage: capture_test.py ORBIT565 EXPECTED_PCM"""

import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import time

from e2e_support import fail, read_png, require_tools, temp_dir

SLOTS_PER_MS = 44.1
STREAM_START_SLOT = 22667  # the stream starts 514 ms after the clock's origin: 22,667.4 slots


def headless_env():
    return {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}


def run(args, timeout=120, **kwargs):
    return subprocess.run(args, env=headless_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout, **kwargs)


def capture(binary, path, *options):
    result = run([binary, "--capture", path, *options])
    if result.returncode != 0:
        fail(f"--capture {path} {' '.join(options)} exited with {result.returncode}: "
             f"{result.stderr.decode(errors='replace')}")
    # Not a terminal: no bar, only the summary line.
    lines = result.stderr.decode().splitlines()
    if len(lines) != 1 or not lines[0].startswith(f"orbit565: wrote '{path}'"):
        fail(f"expected one summary line on stderr, got {lines!r}")
    leftovers = partial_files(os.path.dirname(path))
    if leftovers:
        fail(f"partial files left: {leftovers}")


def probe(path):
    result = run(["ffprobe", "-v", "error", "-count_frames", "-show_format", "-show_streams",
                  "-of", "json", path])
    if result.returncode != 0:
        fail(f"ffprobe {path}: {result.stderr.decode(errors='replace')}")
    info = json.loads(result.stdout)
    streams = {s["codec_type"]: s for s in info["streams"]}
    if sorted(streams) != ["audio", "video"] or len(info["streams"]) != 2:
        fail(f"{path}: expected one video and one audio stream, got {[s['codec_type'] for s in info['streams']]}")
    return info["format"], streams["video"], streams["audio"]


def expect(what, got, wanted):
    if got != wanted:
        fail(f"{what}: {got!r}, expected {wanted!r}")


def decode(path, *output):
    result = run(["ffmpeg", "-v", "error", "-i", path, *output, "-"])
    if result.returncode != 0 or result.stderr:
        fail(f"decoding {path} ({' '.join(output)}): {result.stderr.decode(errors='replace')}")
    return result.stdout


def frame_png(binary, ms, directory):
    path = os.path.join(directory, f"frame_{ms}.png")
    result = run([binary, "--frame", str(ms), "--out", path])
    if result.returncode != 0:
        fail(f"--frame {ms}: {result.stderr.decode(errors='replace')}")
    return read_png(path)[2]


def enlarged(rows, scale):
    """A 400 x 225 RGB picture with every pixel an N x N block, as raw rgb24 bytes."""
    out = bytearray()
    for row in rows:
        wide = b"".join(row[3 * x:3 * x + 3] * scale for x in range(400))
        out += wide * scale
    return bytes(out)


def check_lossless_span(binary, pcm, directory):
    """Lossless capture around the title's appearance at 25.9 s, scale 2."""
    path = os.path.join(directory, "span.mkv")
    first, end, scale = 25800, 26000, 2
    capture(binary, path, "--scale", str(scale), "--from", str(first), "--to", str(end))
    container, video, audio = probe(path)
    frames = (end - first) // 20
    expect("video codec", (video["codec_name"], video["pix_fmt"]), ("ffv1", "bgr0"))
    expect("audio codec", (audio["codec_name"], audio["sample_fmt"]), ("flac", "s16"))
    expect("picture size", (video["width"], video["height"]), (400 * scale, 225 * scale))
    expect("frame rate", (video["r_frame_rate"], video["avg_frame_rate"]), ("50/1", "50/1"))
    expect("video frames", int(video["nb_read_frames"]), frames)
    expect("duration", float(container["duration"]), (end - first) / 1000)
    expect("stream starts", (float(video["start_time"]), float(audio["start_time"])), (0.0, 0.0))
    expect("audio format", (int(audio["sample_rate"]), audio["channels"]), (44100, 2))

    # Video frame k is the frame the demo renders at first + 20 k: before and
    # at the change, pixel for pixel, enlarged.
    pictures = decode(path, "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "rgb24")
    size = 400 * scale * 225 * scale * 3
    expect("decoded picture bytes", len(pictures), frames * size)
    for ms in (25880, 25900):
        k = (ms - first) // 20
        if pictures[k * size:(k + 1) * size] != enlarged(frame_png(binary, ms, directory), scale):
            fail(f"video frame {k} differs from --frame {ms} enlarged {scale} times")

    # The sound: the samples the stream plays in those slots of the clock's
    # 44,100 Hz grid, exactly; one sample early or late does not match.
    sound = decode(path, "-map", "0:a", "-f", "s16le")
    expect("audio frames", len(sound) // 4, frames * 882)
    music_index = int(first * SLOTS_PER_MS) - STREAM_START_SLOT
    for shift in (-1, 1):
        if sound == pcm[4 * (music_index + shift):4 * (music_index + shift) + len(sound)]:
            fail(f"the music here matches itself shifted by {shift}: pick another span")
    if sound != pcm[4 * music_index:4 * music_index + len(sound)]:
        fail(f"the audio is not the music from its frame {music_index}")


def check_lossless_start(binary, pcm, directory):
    """The first frames: silence until the stream starts, 494 ms after the
    first frame, then the music from its first sample."""
    path = os.path.join(directory, "start.mkv")
    end = 600
    capture(binary, path, "--scale", "1", "--to", str(end))
    container, video, _ = probe(path)
    expect("video frames", int(video["nb_read_frames"]), (end - 20) // 20)
    expect("duration", float(container["duration"]), (end - 20) / 1000)
    sound = decode(path, "-map", "0:a", "-f", "s16le")
    lead = STREAM_START_SLOT - int(20 * SLOTS_PER_MS)  # 21,785 slots of silence
    expect("audio frames", len(sound) // 4, (end - 20) // 20 * 882)
    if sound[:4 * lead] != bytes(4 * lead):
        fail("the audio is not silent before the stream starts")
    if sound[4 * lead:] != pcm[:len(sound) - 4 * lead]:
        fail(f"the music does not start at audio frame {lead}")
    pictures = decode(path, "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "rgb24")
    if pictures[:400 * 225 * 3] != enlarged(frame_png(binary, 20, directory), 1):
        fail("the first video frame is not the demo's frame at 20 ms")


def check_lossless_end(binary, pcm, directory):
    """The last frames: a live run with sound ends when the callback finds the
    music played out, 514 ms + its length after the origin; the video stops
    after the last frame rendered before that, the music's last sample inside it."""
    path = os.path.join(directory, "end.mkv")
    first = 166800
    capture(binary, path, "--scale", "1", "--from", str(first), "--to", "200000")
    music_frames = len(pcm) // 4
    finished_ms = (STREAM_START_SLOT + music_frames) / SLOTS_PER_MS
    last = max(t for t in range(20, 200000, 20) if t < finished_ms)
    container, video, _ = probe(path)
    expect("video frames", int(video["nb_read_frames"]), (last + 20 - first) // 20)
    expect("duration", float(container["duration"]), round((last + 20 - first) / 1000, 6))
    sound = decode(path, "-map", "0:a", "-f", "s16le")
    music_index = int(first * SLOTS_PER_MS) - STREAM_START_SLOT
    tail = pcm[4 * music_index:]
    expect("audio frames", len(sound) // 4, (last + 20 - first) // 20 * 882)
    if sound[:len(tail)] != tail or sound[len(tail):] != bytes(len(sound) - len(tail)):
        fail("the audio is not the music's end followed by silence")


def check_mp4(binary, directory):
    path = os.path.join(directory, "span.mp4")
    capture(binary, path, "--scale", "2", "--from", "25800", "--to", "26200")
    _, video, audio = probe(path)
    expect("video", (video["codec_name"], video["pix_fmt"], video["width"], video["height"]),
           ("h264", "yuv420p", 800, 450))
    expect("frame rate", video["r_frame_rate"], "50/1")
    expect("video frames", int(video["nb_read_frames"]), 20)
    expect("audio", (audio["codec_name"], int(audio["sample_rate"]), audio["channels"]), ("aac", 44100, 2))
    decode(path, "-f", "null")  # plays through without a single error


# The odd scales (a short span: two frames; the even ones are checked
# above). 4:2:0 needs an even height, so an odd scale's .mp4 gets one more
# row, a copy of the last; the lossless .mkv is exactly 225 N rows.
# (extension, scale)
SCALE_CASES = [(".mp4", 1), (".mp4", 3), (".mp4", 5), (".mp4", 7), (".mkv", 3)]


def check_scales(binary, directory):
    frame = None
    for extension, scale in SCALE_CASES:
        path = os.path.join(directory, f"scale{scale}{extension}")
        capture(binary, path, "--scale", str(scale), "--from", "25880", "--to", "25920")
        _, video, _ = probe(path)
        height = 225 * scale + (scale % 2 if extension == ".mp4" else 0)
        expect(f"{extension} at scale {scale}: picture size", (video["width"], video["height"]),
               (400 * scale, height))
        expect(f"{extension} at scale {scale}: frames", int(video["nb_read_frames"]), 2)
        if extension == ".mkv":
            frame = frame or frame_png(binary, 25880, directory)
            size = 400 * scale * 225 * scale * 3
            pictures = decode(path, "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "rgb24")
            if pictures[:size] != enlarged(frame, scale):
                fail(f"{extension} at scale {scale}: the first frame is not --frame 25880 enlarged")
        else:
            decode(path, "-f", "null")
        os.remove(path)


def read_all(stream, into):
    into.append(stream.read())


# Into a pipe the capture streams: Matroska without cues, MP4 in fragments;
# /dev/stdout (no extension) is Matroska, into a pipe or the file a shell
# redirected it to. (the target, how the test hands it over)
PIPE_CASES = [("x.mkv", "fifo"), ("x.mp4", "fifo"), ("/dev/stdout", "pipe"), ("/dev/stdout", "file")]


def check_into_pipes(binary, pcm, directory):
    first, end = 25800, 26000
    frames = (end - first) // 20
    frame = frame_png(binary, 25880, directory)
    for target, how in PIPE_CASES:
        command = [binary, "--capture", target, "--scale", "1", "--from", str(first), "--to", str(end)]
        received = os.path.join(directory, "received" + (os.path.splitext(target)[1] or ".mkv"))
        with open(received, "wb") as sink:
            if how == "fifo":
                target = os.path.join(directory, target)
                command[2] = target
                os.mkfifo(target)
                reader = subprocess.Popen(["cat", target], stdout=sink)
                result = run(command)
                reader.wait(timeout=60)
                os.remove(target)
            elif how == "pipe":
                process = subprocess.Popen(command, env=headless_env(), stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE)
                reader = subprocess.Popen(["cat"], stdin=process.stdout, stdout=sink)
                process.stdout.close()
                _, err = process.communicate(timeout=120)
                reader.wait(timeout=60)
                result = subprocess.CompletedProcess(command, process.returncode, None, err)
            else:
                result = subprocess.run(command, env=headless_env(), stdout=sink, stderr=subprocess.PIPE,
                                        timeout=120)
        if result.returncode != 0:
            fail(f"--capture into a pipe ({target}): status {result.returncode}: {result.stderr!r}")
        _, video, audio = probe(received)
        expect(f"{target}: video frames", int(video["nb_read_frames"]), frames)
        if video["codec_name"] == "ffv1":
            pictures = decode(received, "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "rgb24")
            k = (25880 - first) // 20
            if pictures[k * 270000:(k + 1) * 270000] != enlarged(frame, 1):
                fail(f"{target}: video frame {k} is not --frame 25880")
            sound = decode(received, "-map", "0:a", "-f", "s16le")
            music_index = int(first * SLOTS_PER_MS) - STREAM_START_SLOT
            if sound != pcm[4 * music_index:4 * music_index + frames * 882 * 4]:
                fail(f"{target}: the audio is not the music")
        else:
            decode(received, "-f", "null")
        os.remove(received)
    if partial_files(directory):
        fail(f"partial files left: {partial_files(directory)}")


def expect_failure(binary, path, reason, directory, *options, preexec_fn=None, wrapper=()):
    """The capture fails with one line naming the file and the reason, status 1, no file left."""
    before = sorted(os.listdir(directory))
    result = subprocess.run([*wrapper, binary, "--capture", path, *options], env=headless_env(),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, preexec_fn=preexec_fn)
    message = result.stderr.decode(errors="replace")
    if result.returncode != 1:
        fail(f"--capture {path}: status {result.returncode}, expected 1 ({message})")
    if len(message.splitlines()) != 1 or f"'{path}'" not in message or reason not in message:
        fail(f"--capture {path}: expected one line naming the file and '{reason}', got {message!r}")
    after = sorted(os.listdir(directory))
    if after != before:
        fail(f"--capture {path} left files behind: {sorted(set(after) - set(before))}")


def check_failures(binary, directory):
    # Nothing can be created there.
    expect_failure(binary, os.path.join(directory, "missing", "x.mkv"), "No such file or directory", directory)
    expect_failure(binary, os.path.join(directory, "x.avi"), "unknown extension '.avi'", directory)
    expect_failure(binary, "/dev/full", "no extension", directory)
    folder = os.path.join(directory, "folder.mkv")
    os.mkdir(folder)
    expect_failure(binary, folder, "it is a directory", directory)
    os.rmdir(folder)

    # A directory the user may not write to: as root, the capture runs as nobody.
    locked = os.path.join(directory, "locked")
    os.mkdir(locked)
    os.chmod(os.path.dirname(directory), 0o755)
    os.chmod(directory, 0o755)
    os.chmod(locked, 0o555)
    wrapper = ()
    if os.getuid() == 0:
        require_tools("setpriv")
        wrapper = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")
    expect_failure(binary, os.path.join(locked, "x.mkv"), "Permission denied", locked, wrapper=wrapper)

    # A disk that fills up: a file size limit cuts the writes short (and its
    # signal does not kill the capture before it can clean up) ...
    def small_files():
        resource.setrlimit(resource.RLIMIT_FSIZE, (200_000, 200_000))
    expect_failure(binary, os.path.join(directory, "big.mkv"), "File too large", directory,
                   "--scale", "1", "--to", "2000", preexec_fn=small_files)

    # ... and a tiny tmpfs runs out of space, where mounting one is allowed.
    mount_point = os.path.join(directory, "tiny")
    os.mkdir(mount_point)
    script = ('mount -t tmpfs -o size=256k tmpfs "$1" 2>/dev/null || exit 99\n'
              '"$2" --capture "$1/full.mkv" --scale 1 --to 2000\n'
              'status=$?\nls -A "$1"\nexit $status\n')
    result = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", mount_point, binary], env=headless_env(),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120) \
        if shutil.which("unshare") else None
    if result is None or result.returncode == 99 or b"unshare" in result.stderr[:200]:
        print("capture: tiny tmpfs not checked (mounting is not allowed here)")
    else:
        message = result.stderr.decode(errors="replace")
        expect("full tmpfs: status", result.returncode, 1)
        if "No space left on device" not in message or len(message.splitlines()) != 1:
            fail(f"full tmpfs: expected one line about the space, got {message!r}")
        expect("full tmpfs: files left", result.stdout.decode().split(), [])


def partial_files(directory):
    return [n for n in os.listdir(directory) if n.endswith(".partial")]


def check_interrupt(binary, directory):
    """A stop request while capturing: status 128 + the signal, a word of it
    on stderr and nothing left behind (the temporary file included)."""
    for number, status in ((signal.SIGINT, 130), (signal.SIGHUP, 129), (signal.SIGQUIT, 131)):
        path = os.path.join(directory, "long.mkv")
        process = subprocess.Popen([binary, "--capture", path, "--scale", "1"], env=headless_env(),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and process.poll() is None:
            partial = partial_files(directory)
            if partial and os.path.getsize(os.path.join(directory, partial[0])) > 300_000:
                break
            time.sleep(0.05)
        if process.poll() is not None:
            fail(f"the capture ended before it could be interrupted: {process.stderr.read().decode(errors='replace')}")
        process.send_signal(number)
        try:
            _, err = process.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            fail(f"the capture did not stop on {number.name}")
        expect(f"status after {number.name}", process.returncode, status)
        if "interrupted" not in err.decode(errors="replace"):
            fail(f"no word of the interruption: {err!r}")
        if os.listdir(directory):
            fail(f"files left after {number.name}: {os.listdir(directory)}")


def main():
    binary, expected_pcm = sys.argv[1], sys.argv[2]
    require_tools("ffmpeg", "ffprobe")
    with temp_dir() as directory:
        pcm_path = os.path.join(directory, "expected.raw")
        subprocess.run([expected_pcm, pcm_path], check=True, timeout=60)
        with open(pcm_path, "rb") as f:
            pcm = f.read()
        os.remove(pcm_path)
        for check in (check_lossless_span, check_lossless_start, check_lossless_end, check_into_pipes):
            work = os.path.join(directory, check.__name__)
            os.mkdir(work)
            check(binary, pcm, work)
        for check in (check_mp4, check_scales, check_failures, check_interrupt):
            work = os.path.join(directory, check.__name__)
            os.mkdir(work)
            check(binary, work)
    print("capture: ok")


if __name__ == "__main__":
    main()
