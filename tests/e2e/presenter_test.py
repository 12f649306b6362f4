"""The two presenters under a private X server of 1024 x 768 (a 1024 x 576
viewport with 96 black rows above and below): the OpenGL presenter (Mesa's
software renderer here) and the CPU presenter show the same frame alike, at
most 2 levels apart on average over the screen and over every 32 x 32 block;
left to choose, the demo takes the CPU presenter here (no GPU device node)
and loads no OpenGL driver for it; where a GPU node is seen, it asks OpenGL
for its renderer in a child process and still takes the CPU presenter for
Mesa's software one; and it takes it where there is no OpenGL at all.

usage: presenter_test.py ORBIT565"""

import os
import struct
import subprocess
import sys
import time

from e2e_support import NO_AUDIO_CONFIG, Xvfb, fail, quiet_audio_env, require_tools, stop, temp_dir

WIDTH, HEIGHT = 1024, 768
TOP, BOTTOM = 96, 671  # first and last row of the viewport
BLOCK = 32
STILL_MS = "10000"
DRIVER_LIBRARIES = ("libGLX_mesa", "_dri.so", "libLLVM", "libgallium")


def raw_screenshot(xvfb):
    """(bytes per line, pixel bytes) of a 32-bit XWD screenshot: B, G, R, pad."""
    data = subprocess.run(["xwd", "-root", "-silent", "-display", xvfb.display],
                          check=True, stdout=subprocess.PIPE).stdout
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height, bits, stride, ncolors = (fields[0], fields[4], fields[5], fields[11],
                                                         fields[12], fields[19])
    if (width, height, bits) != (WIDTH, HEIGHT, 32):
        fail(f"screen is {width}x{height} at {bits} bits per pixel")
    offset = header_size + 12 * ncolors
    return stride, data[offset:offset + stride * height]


def read_log(path):
    entries = {}
    with open(path) as f:
        for line in f:
            label, _, value = line.rstrip("\n").partition(" ")
            entries.setdefault(label, []).append(value)
    return entries


def driver_libraries(pid):
    with open(f"/proc/{pid}/maps") as f:
        maps = f.read()
    return sorted({name for name in DRIVER_LIBRARIES if name in maps})


def still_shot(binary, env, xvfb, presenter, directory):
    """The still frame through `presenter`, once it stands on the screen."""
    log = os.path.join(directory, f"still_{presenter}.log")
    args = [binary, "--still", STILL_MS] + ([] if presenter == "auto" else ["--presenter", presenter])
    process = subprocess.Popen(args, env=dict(env, ORBIT565_TIMING_LOG=log),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 30
        previous = None
        while True:
            if process.poll() is not None:
                fail(f"--still with the {presenter} presenter ended with status {process.returncode}")
            if time.monotonic() > deadline:
                fail(f"the {presenter} presenter never showed a steady frame")
            time.sleep(0.3)
            stride, shot = raw_screenshot(xvfb)
            middle = shot[stride * (HEIGHT // 2):stride * (HEIGHT // 2 + 1)]
            if any(middle) and shot == previous:
                break
            previous = shot
        libraries = driver_libraries(process.pid)
        subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
        try:
            if process.wait(timeout=10) != 0:
                fail(f"--still with the {presenter} presenter: status {process.returncode}")
        except subprocess.TimeoutExpired:
            fail(f"Escape did not end --still with the {presenter} presenter")
    finally:
        stop(process)
    return stride, shot, read_log(log), libraries


def compare(stride, a, b):
    """Mean channel difference over the screen and the worst 32 x 32 block."""
    blocks_x = WIDTH // BLOCK
    block_sums = [0] * (blocks_x * (HEIGHT // BLOCK))
    total = 0
    for y in range(HEIGHT):
        row_a = a[y * stride:y * stride + WIDTH * 4]
        row_b = b[y * stride:y * stride + WIDTH * 4]
        if row_a == row_b:
            continue
        base = (y // BLOCK) * blocks_x
        for bx in range(blocks_x):
            start, end = bx * BLOCK * 4, (bx + 1) * BLOCK * 4
            s = sum(abs(p - q) for i, (p, q) in enumerate(zip(row_a[start:end], row_b[start:end])) if i % 4 != 3)
            block_sums[base + bx] += s
            total += s
    per_block = BLOCK * BLOCK * 3
    return total / (WIDTH * HEIGHT * 3), max(block_sums) / per_block


def check_bars(stride, shot, presenter):
    for y in list(range(0, TOP)) + list(range(BOTTOM + 1, HEIGHT)):
        row = shot[y * stride:y * stride + WIDTH * 4]
        if any(row[i] for i in range(len(row)) if i % 4 != 3):
            fail(f"{presenter}: bar row {y} is not black")
    for y in (TOP, BOTTOM):
        row = shot[y * stride:y * stride + WIDTH * 4]
        if not any(row):
            fail(f"{presenter}: viewport row {y} is black")


def main():
    binary = sys.argv[1]
    require_tools("Xvfb", "xwd", "xdotool")
    with temp_dir() as directory, Xvfb(WIDTH, HEIGHT) as xvfb:
        config = os.path.join(directory, "asound.conf")
        with open(config, "w") as f:
            f.write(NO_AUDIO_CONFIG)
        env = xvfb.env(quiet_audio_env(config))
        for name in ("LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER", "SDL_OPENGL_LIBRARY", "ORBIT565_GPU_NODES"):
            env.pop(name, None)
        # A stand-in GPU node, so that the demo asks OpenGL what it is.
        devices = os.path.join(directory, "devices")
        os.makedirs(os.path.join(devices, "dri"))
        open(os.path.join(devices, "dri", "renderD128"), "w").close()
        with_gpu = dict(env, ORBIT565_GPU_NODES=devices)

        stride, gl, gl_log, _ = still_shot(binary, env, xvfb, "gl", directory)
        _, cpu, cpu_log, cpu_libraries = still_shot(binary, env, xvfb, "cpu", directory)
        if gl_log["presenter"] != ["gl"] or cpu_log["presenter"] != ["cpu"]:
            fail(f"presenters logged: {gl_log['presenter']} and {cpu_log['presenter']}")
        if cpu_libraries:
            fail(f"the CPU presenter loaded OpenGL driver libraries: {cpu_libraries}")
        check_bars(stride, gl, "gl")
        check_bars(stride, cpu, "cpu")
        mean, worst_block = compare(stride, gl, cpu)
        if mean > 2.0 or worst_block > 2.0:
            fail(f"the presenters differ: {mean:.3f} levels on average, {worst_block:.3f} in the worst block")

        # Left to choose without a GPU node: the CPU presenter, OpenGL not asked.
        _, auto, auto_log, auto_libraries = still_shot(binary, env, xvfb, "auto", directory)
        if auto_log["presenter"] != ["cpu"] or auto_log["renderer"] != [""]:
            fail(f"no GPU node: presenter {auto_log['presenter']}, renderer {auto_log['renderer']}")
        if auto_libraries:
            fail(f"the chosen CPU presenter loaded OpenGL driver libraries: {auto_libraries}")
        if auto != cpu:
            fail("the chosen CPU presenter's picture differs from the forced one's")

        # With a GPU node: OpenGL is asked, names Mesa's software renderer, and
        # the CPU presenter is chosen with no driver left in the demo.
        _, _, asked_log, asked_libraries = still_shot(binary, with_gpu, xvfb, "auto", directory)
        renderer = asked_log["renderer"][0]
        if asked_log["presenter"] != ["cpu"] or "llvmpipe" not in renderer.lower() and "softpipe" not in renderer:
            fail(f"OpenGL asked: presenter {asked_log['presenter']}, renderer '{renderer}'")
        if asked_libraries:
            fail(f"the OpenGL probe left driver libraries in the demo: {asked_libraries}")

        # No OpenGL library at all: still a picture, through the CPU.
        _, _, none_log, _ = still_shot(binary, dict(with_gpu, SDL_OPENGL_LIBRARY="/nonexistent/libGL.so.1"),
                                       xvfb, "auto", directory)
        if none_log["presenter"] != ["cpu"] or none_log["renderer"] != [""]:
            fail(f"without OpenGL: presenter {none_log['presenter']}, renderer {none_log['renderer']}")
    print(f"presenter: ok (OpenGL '{renderer}' and CPU differ by {mean:.3f} levels on average, "
          f"{worst_block:.3f} in the worst block)")


if __name__ == "__main__":
    main()
