"""orbit565 at a Windows command prompt, under wine: cmd in a terminal (a
pseudo-terminal from script) types `orbit565`, which finds orbit565.com
first; it starts orbit565.exe, waits for it and passes on its status, so
the messages come before cmd's next command and %ERRORLEVEL% is the
program's: 2 after a usage error, 1 after a failed write whose message
names café.png as typed (UTF-8 in the console). Then the GUI executable's
window under Xvfb carries the executable's icon (wine gives the window
class's icon to the X window as _NET_WM_ICON).

usage: wine_console_test.py --wine-run WINE_RUN --wine-prefix PREFIX --exe ORBIT565_EXE"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from e2e_support import Xvfb, fail, require_tools, stop, temp_dir  # noqa: E402
from display_test import wait_for_window  # noqa: E402
from wine_test import Wine, strip_terminal, wine_arguments  # noqa: E402


def check_prompt(wine, directory):
    env = dict(wine.env(), LC_ALL="C.UTF-8")
    env.pop("DISPLAY", None)
    # No quotes in the line: wine passes it to cmd as one quoted argument.
    missing = "missing-folder\\café.png"
    line = (f"orbit565 --bogus & echo STATUS=!ERRORLEVEL! & orbit565 --frame 1000 --out {missing} "
            f"& echo STATUS=!ERRORLEVEL!")
    path = os.path.join(directory, "console.txt")
    with open(path, "wb") as out:
        subprocess.run(["script", "-qec", f"wine cmd /v:on /c '{line}'", "/dev/null"], env=env, cwd=directory,
                       stdin=subprocess.DEVNULL, stdout=out, timeout=180)
    with open(path, "rb") as out:
        text = strip_terminal(out.read())
    usage = text.find("unknownargument'--bogus'")
    first = text.find("STATUS=2")
    named = text.find("café.png")
    second = text.find("STATUS=1", first)
    if not 0 <= usage < first < named < second:
        fail(f"at the prompt: expected the usage error, STATUS=2, a message naming café.png, STATUS=1 "
             f"in that order; the terminal showed {text[:300]!r} ... {text[-600:]!r}")
    return "cmd waits: the usage error, then %ERRORLEVEL% 2; café.png named as typed, then 1"


def check_icon(wine, exe, directory):
    require_tools("xprop")
    with Xvfb() as xvfb:
        env = xvfb.env(os.environ)
        wine.restart_server()
        with open(os.path.join(directory, "icon.txt"), "w") as log:
            process = wine.start([exe, "--still", "1000", "--window", "--presenter", "cpu"], env, directory, log)
        try:
            deadline = time.monotonic() + 90
            window = wait_for_window(process, xvfb, "orbit565", deadline, 0.5)
            if window is None:
                fail(f"no orbit565 window (status {process.poll()})")
            icon = ""
            while time.monotonic() < deadline:
                icon = subprocess.run(["xprop", "-id", window, "_NET_WM_ICON"], env=env, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, text=True).stdout
                if "Icon (" in icon:
                    break
                time.sleep(0.5)
            if "Icon (" not in icon:
                fail(f"the window has no icon: {icon[:200]!r}")
        finally:
            stop(process)
            wine.restart_server()
    return "the window shows the executable's icon"


def main():
    args = wine_arguments()
    require_tools("wine", "wineserver", "script")
    wine = Wine(args.wine_run, args.wine_prefix)
    with temp_dir() as directory:
        # The two files together, as the zip has them.
        for suffix in (".exe", ".com"):
            shutil.copy(os.path.splitext(args.exe)[0] + suffix, os.path.join(directory, "orbit565" + suffix))
        # The prefix made (by the wrapper, once) before cmd starts in it.
        status, out, _ = wine.run([os.path.join(directory, "orbit565.exe"), "--version"], cwd=directory)
        if status != 0 or not out.startswith(b"orbit565 "):
            fail(f"--version: status {status}, {out[:200]!r}")
        # --help offers only what this build has: no video capture.
        status, out, _ = wine.run([os.path.join(directory, "orbit565.exe"), "--help"], cwd=directory)
        if status != 0 or b"--frame" not in out or b"--capture" in out:
            fail(f"--help: status {status}, {out[:400]!r}")
        report = [check_prompt(wine, directory),
                  check_icon(wine, os.path.join(directory, "orbit565.exe"), directory)]
    print("windows console: ok (" + "; ".join(report) + ")")


if __name__ == "__main__":
    main()
