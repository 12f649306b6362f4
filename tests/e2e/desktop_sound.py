"""Desktop sound servers for the end-to-end tests, each started in a private
session (its own runtime, home and configuration directories, its own
socket; the machine's own sound configuration is never read or touched):
PulseAudio with a null sink, and PipeWire with a null sink behind its
PulseAudio server. What the sink plays is recorded from its monitor through
libpulse-simple (ctypes, no build step), each block stamped on the monotonic
clock, the clock of the demo's timing log. Standard library only."""

import array
import ctypes
import ctypes.util
import os
import signal
import subprocess
import threading
import time

from e2e_support import fail, stop

RATE = 44100
SINK = "orbit"
# pipewire-alsa's plugin: the package's own where it is installed, else the
# copy scripts/install-deps.sh unpacks beside PulseAudio (the two packages
# conflict); ORBIT565_PIPEWIRE_ALSA_PLUGIN names another.
PIPEWIRE_ALSA_PLUGIN = os.environ.get("ORBIT565_PIPEWIRE_ALSA_PLUGIN") or next(
    (path for path in ("/usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_pipewire.so",
                       "/usr/local/lib/orbit565-tests/pipewire-alsa/libasound_module_pcm_pipewire.so")
     if os.path.exists(path)), "")


def _private_env(directory):
    runtime = os.path.join(directory, "runtime")
    home = os.path.join(directory, "home")
    for path in (runtime, home):
        os.makedirs(path, mode=0o700, exist_ok=True)
    env = dict(os.environ)
    env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_STATE_HOME=os.path.join(home, ".state"), XDG_DATA_HOME=os.path.join(home, ".data"),
               DBUS_SESSION_BUS_ADDRESS="disabled:", PULSE_RUNTIME_PATH=os.path.join(runtime, "pulse"))
    for name in ("PULSE_SERVER", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "WAYLAND_DISPLAY", "DISPLAY"):
        env.pop(name, None)
    return env


def _wait_for(path, process, what, seconds=20):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if process.poll() is not None or time.monotonic() > deadline:
            fail(f"{what} did not start (status {process.poll()})")
        time.sleep(0.05)



def placed_origins(events):
    """Where each visual origin of a timing log holds from, as (monotonic
    time, origin) pairs: the start's from the beginning, each move's from its
    "clock moved" mark. Empty when the log has no origin."""
    origins = [t for label, t in events if label == "visual origin"]
    marks = [t for label, t in events if label == "clock moved"]
    return [(-1e18, origins[0])] + list(zip(marks, origins[1:])) if origins else []


def visual_time(placed, t):
    """Visual time in ms at monotonic time t, from the latest origin placed
    before t (the first one for any earlier time)."""
    origin = placed[0][1]
    for when, value in placed:
        if when > t:
            break
        origin = value
    return (t - origin) * 1000.0

class SoundServer:
    """Base: processes started, a PulseAudio-protocol socket, the null sink."""

    name = ""

    def __init__(self, directory):
        self.directory = directory
        self.env = _private_env(directory)
        self.processes = []
        self.logs = []

    def start(self, argv, tag, extra_env=None):
        log = open(os.path.join(self.directory, f"{tag}.log"), "w+")
        self.logs.append((tag, log))
        env = dict(self.env, **(extra_env or {}))
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process

    def server_log(self):
        text = []
        for tag, log in self.logs:
            if log.closed:
                continue
            log.seek(0)
            text.append(f"--- {tag}\n{log.read()[-2000:]}")
        return "\n".join(text)

    @property
    def pulse_server(self):
        return "unix:" + self.socket

    def pactl(self, *args):
        env = dict(self.env, PULSE_SERVER=self.pulse_server)
        return subprocess.run(["pactl"] + list(args), env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=10)

    def wait_for_sink(self, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            result = self.pactl("list", "short", "sinks")
            if result.returncode == 0 and SINK in result.stdout.decode(errors="replace"):
                return
            time.sleep(0.1)
        fail(f"{self.name}: the null sink did not appear\n{self.server_log()}")

    def stall(self, seconds):
        """The server stops for `seconds` (stopped by a signal): its sink
        consumes nothing meanwhile, as a starved sound server does."""
        process = self.daemon
        process.send_signal(signal.SIGSTOP)
        try:
            time.sleep(seconds)
        finally:
            process.send_signal(signal.SIGCONT)

    def close(self):
        for process in reversed(self.processes):
            stop(process)
        for _, log in self.logs:
            log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class PulseAudio(SoundServer):
    """pulseaudio with a 44,100 Hz 16-bit stereo null sink, no other module."""

    name = "PulseAudio"

    def __init__(self, directory, realtime=False):
        super().__init__(directory)
        self.socket = os.path.join(directory, "pulse.socket")
        # realtime: the server's threads at the priorities a desktop gives it.
        flag = "yes" if realtime else "no"
        self.start(["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no",
                    "--system=no", f"--realtime={flag}", f"--high-priority={flag}", "--log-target=stderr",
                    "-L", f"module-null-sink sink_name={SINK} rate={RATE} channels=2 format=s16le",
                    "-L", f"module-native-protocol-unix auth-anonymous=1 socket={self.socket}"], "pulseaudio")
        self.daemon = self.processes[0]
        _wait_for(self.socket, self.daemon, "pulseaudio")
        self.wait_for_sink()


class PipeWire(SoundServer):
    """pipewire with a 44,100 Hz null sink, WirePlumber linking the streams
    to it, and pipewire-pulse serving the PulseAudio protocol."""

    name = "PipeWire"

    def __init__(self, directory):
        super().__init__(directory)
        self.socket = os.path.join(directory, "pipewire-pulse.socket")
        conf = os.path.join(self.env["XDG_CONFIG_HOME"], "pipewire")
        os.makedirs(os.path.join(conf, "pipewire.conf.d"), exist_ok=True)
        os.makedirs(os.path.join(conf, "pipewire-pulse.conf.d"), exist_ok=True)
        with open(os.path.join(conf, "pipewire.conf.d", "orbit-sink.conf"), "w") as f:
            f.write("context.properties = {\n  default.clock.rate = 44100\n"
                    "  default.clock.allowed-rates = [ 44100 ]\n}\n"
                    "context.objects = [\n  { factory = adapter\n    args = {\n"
                    "      factory.name = support.null-audio-sink\n"
                    f"      node.name = \"{SINK}\"\n      media.class = Audio/Sink\n"
                    "      audio.format = S16LE\n      audio.rate = 44100\n      audio.position = [ FL FR ]\n"
                    "      priority.session = 2000\n      node.driver = true\n"
                    "      monitor.channel-volumes = true\n    }\n  }\n]\n")
        with open(os.path.join(conf, "pipewire-pulse.conf.d", "orbit-socket.conf"), "w") as f:
            f.write(f"pulse.properties = {{\n  server.address = [ \"unix:{self.socket}\" ]\n}}\n")
        # WirePlumber needs a session bus: a private one.
        bus = os.path.join(directory, "bus")
        dbus = self.start(["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address=unix:path={bus}"],
                          "dbus")
        _wait_for(bus, dbus, "dbus-daemon")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={bus}"
        daemon = self.start(["pipewire"], "pipewire")
        self.daemon = daemon
        _wait_for(os.path.join(self.env["XDG_RUNTIME_DIR"], "pipewire-0"), daemon, "pipewire")
        self.start(["wireplumber"], "wireplumber")
        pulse = self.start(["pipewire-pulse"], "pipewire-pulse")
        _wait_for(self.socket, pulse, "pipewire-pulse")
        self.wait_for_sink()

    def client_env(self):
        return {"XDG_RUNTIME_DIR": self.env["XDG_RUNTIME_DIR"], "PIPEWIRE_RUNTIME_DIR": self.env["XDG_RUNTIME_DIR"]}


def _tee(written_path, slave):
    # What the demo writes is kept too, before the server sees it: the
    # server's own losses (ALSA's pulse plugin drops what it holds when it
    # recovers from an underrun) are told apart from the demo's.
    return ("pcm.!default {\n  type file\n  slave.pcm \"server\"\n"
            f"  file \"{written_path}\"\n  format \"raw\"\n}}\n"
            f"pcm.server {{\n{slave}}}\n")


def pulse_plugin_config(server, written_path):
    """ALSA's default PCM is the pulse plugin, talking to `server` alone,
    through a file plugin that keeps what is written in written_path."""
    return _tee(written_path, f"  type pulse\n  server \"{server}\"\n")


def pipewire_alsa_config(written_path):
    """The same through PipeWire's plugin (pipewire-alsa); the server is
    found through XDG_RUNTIME_DIR."""
    return (f"pcm_type.pipewire {{\n  lib \"{PIPEWIRE_ALSA_PLUGIN}\"\n}}\n" +
            _tee(written_path, "  type pipewire\n  playback_node \"-1\"\n  capture_node \"-1\"\n"))


def music_losses(played, expected):
    """Where frames of `expected` are missing from `played` (both as
    sounding_frames): a list of (frame played, frames missing); None as the
    count where the two part for good."""
    i = j = 0
    losses = []
    while i < len(played) and j < len(expected):
        if played[i] == expected[j]:
            i += 1
            j += 1
            continue
        part = played[i:i + 16]
        skip = next((d for d in range(1, 44100) if expected[j + d:j + d + 16] == part), None)
        losses.append((i, skip))
        if skip is None:
            break
        j += skip
    return losses


# --- the monitor's recording -------------------------------------------------------

class _SampleSpec(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32), ("channels", ctypes.c_uint8)]


class _BufferAttr(ctypes.Structure):
    _fields_ = [("maxlength", ctypes.c_uint32), ("tlength", ctypes.c_uint32), ("prebuf", ctypes.c_uint32),
                ("minreq", ctypes.c_uint32), ("fragsize", ctypes.c_uint32)]


class MonitorRecorder:
    """Records the null sink's monitor in blocks of block_frames (5 ms) on a
    thread, asking the server for fragments no longer, which also sets how
    fine a quantum PipeWire runs its graph at: reads is a list of (t, data),
    t the monotonic time of the read. timed_blocks() gives each block the
    time its last frame was played by the sink."""

    def __init__(self, server, block_frames=220):
        self.block_frames = block_frames
        name = ctypes.util.find_library("pulse-simple")
        if name is None:
            fail("libpulse-simple is missing (scripts/install-deps.sh installs it)")
        self.lib = ctypes.CDLL(name)
        self.lib.pa_simple_new.restype = ctypes.c_void_p
        self.lib.pa_simple_new.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p,
                                           ctypes.c_char_p, ctypes.POINTER(_SampleSpec), ctypes.c_void_p,
                                           ctypes.POINTER(_BufferAttr), ctypes.POINTER(ctypes.c_int)]
        self.lib.pa_simple_read.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                                            ctypes.POINTER(ctypes.c_int)]
        self.lib.pa_simple_free.argtypes = [ctypes.c_void_p]
        sample_format = _SampleSpec(3, RATE, 2)  # PA_SAMPLE_S16LE
        block = self.block_frames * 4
        attr = _BufferAttr(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, block)
        error = ctypes.c_int(0)
        self.handle = self.lib.pa_simple_new(server.encode(), b"orbit565-test", 2, f"{SINK}.monitor".encode(),
                                             b"monitor", ctypes.byref(sample_format), None, ctypes.byref(attr),
                                             ctypes.byref(error))
        if not self.handle:
            fail(f"cannot record the sink's monitor (pulse error {error.value})")
        self.reads = []
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        # Real-time where the system allows it, so that a busy machine does
        # not make the recording itself lose frames.
        try:
            os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(10))
        except (AttributeError, OSError):
            pass
        block = self.block_frames * 4
        buffer = ctypes.create_string_buffer(block)
        error = ctypes.c_int(0)
        while self.running:
            if self.lib.pa_simple_read(self.handle, buffer, block, ctypes.byref(error)) < 0:
                break
            self.reads.append((time.monotonic(), buffer.raw))

    def stop(self):
        self.running = False
        self.thread.join(timeout=5)
        if not self.thread.is_alive():
            self.lib.pa_simple_free(self.handle)

    def pcm(self):
        return b"".join(data for _, data in self.reads)

    def timed_blocks(self, window_s=1.0):
        """(t, data) for each block, t when its last frame was played, on
        the recording's own sample clock: the monitor runs at the sink's
        rate, so frame n of the recording ends at T0 + n / RATE, T0 being the
        earliest that any block of the next window_s was read less the
        frames recorded by its end. A read that came late moves nothing; a
        stretch where the sink stood still (a stopped server) moves the
        clock from there on. The stream's latency report is not used: after
        a stall PipeWire's is tens of milliseconds off for seconds."""
        ends, count = [], 0
        for _, data in self.reads:
            count += len(data) // 4
            ends.append(count)
        window = max(1, int(window_s * RATE / self.block_frames))
        earliest, origins = [], [0.0] * len(self.reads)
        for k in range(len(self.reads) - 1, -1, -1):
            value = self.reads[k][0] - ends[k] / RATE
            while earliest and earliest[-1][1] >= value:
                earliest.pop()
            earliest.append((k, value))
            while earliest[0][0] > k + window - 1:
                earliest.pop(0)
            origins[k] = earliest[0][1]
        return [(origins[k] + ends[k] / RATE, data) for k, (_, data) in enumerate(self.reads)]

    def music_timeline(self, music):
        """(t, frame) pairs: music frame `frame` ends playing at t, for each
        block that holds sound. `music` is the music as the demo plays it
        (raw frames from the music's frame 0). Each block is found in the
        music by its samples, near where the one before was found, so that
        neither silence a server put in nor frames the recording lost move
        what follows; a block not found (a server that resampled it) is left
        out."""
        points, guess = [], None
        for t, data in self.timed_blocks():
            frames = len(data) // 4
            sounding = [i for i in range(frames) if data[4 * i:4 * i + 4] != b"\0\0\0\0"]
            if len(sounding) < 32:
                continue
            first, last = sounding[0], sounding[-1]
            at = _find_frames(music, data[4 * first:4 * (last + 1)], guess)
            if at is None:
                continue
            guess = at + last + 1 - first
            points.append((t - (frames - 1 - last) / RATE, guess))
        return points

    def first_sound_time(self):
        """Monotonic time at which the first frame that is not silent played."""
        for t, data in self.timed_blocks():
            count = len(data) // 4
            at = next((i for i in range(0, len(data), 4) if data[i:i + 4] != b"\0\0\0\0"), None)
            if at is not None:
                return t - (count - at // 4) / RATE
        return None


def _find_frames(music, part, guess):
    """The frame of `music` where the raw frames `part` begin: nearest to
    frame `guess` first (50 ms, then 2 s either side), anywhere when there is
    no guess; None when they are not there."""
    windows = [(guess - 2205, guess + 2205), (guess - 88200, guess + 88200)] if guess is not None else [(0, None)]
    for low, high in windows:
        start = 4 * max(0, low)
        end = len(music) if high is None else min(len(music), 4 * high + len(part))
        at = music.find(part, start, end)
        while at >= 0 and at % 4:
            at = music.find(part, at + 1, end)
        if at >= 0:
            return at // 4
    return None


def sounding_frames(pcm):
    """The frames that are not silence, in order: a sound server fills a
    stream's underrun with silence, which this leaves out."""
    frames = array.array("I")
    frames.frombytes(pcm[:len(pcm) - len(pcm) % 4])
    return array.array("I", (f for f in frames if f != 0))
