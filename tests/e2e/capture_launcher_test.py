"""--capture in the demo, which does not link FFmpeg: the demo becomes the
companion program orbit565-capture found where the install layout puts it
relative to the demo (in the build tree as installed). A copy of the demo
without the companion at that place fails with status 1, names the package
to install and writes nothing; the companion itself takes the capture's
options only.

usage: capture_launcher_test.py ORBIT565 ORBIT565_CAPTURE"""

import os
import shutil
import subprocess
import sys

from e2e_support import fail, temp_dir


def main():
    binary, helper = sys.argv[1], sys.argv[2]
    result = subprocess.run(["ldd", binary], stdout=subprocess.PIPE, text=True)
    if "libavcodec" in result.stdout or "libavformat" in result.stdout:
        fail(f"the demo links FFmpeg: {result.stdout}")
    with temp_dir() as directory:
        alone = os.path.join(directory, "games", "orbit565")
        os.makedirs(os.path.dirname(alone))
        shutil.copy(binary, alone)
        target = os.path.join(directory, "x.mkv")
        result = subprocess.run([alone, "--capture", target, "--to", "100"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=60)
        message = result.stderr.decode(errors="replace")
        if result.returncode != 1 or "orbit565-capture package" not in message or result.stdout \
                or len(message.splitlines()) != 1:
            fail(f"--capture without the companion: status {result.returncode}, stderr {message!r}")
        if sorted(os.listdir(directory)) != ["games"]:
            fail(f"--capture without the companion wrote {sorted(os.listdir(directory))}")
    for args in ([], ["--window"], ["--frame", "20", "--out", "x.png"]):
        result = subprocess.run([helper] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        if result.returncode != 2 or b"orbit565 --capture" not in result.stderr:
            fail(f"orbit565-capture {args}: status {result.returncode}, stderr {result.stderr!r}")
    print(f"capture launcher: ok (without the companion: {message.strip()})")


if __name__ == "__main__":
    main()
