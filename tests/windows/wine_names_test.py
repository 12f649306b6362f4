"""orbit565.exe under wine with file names outside the ANSI code page: the
arguments reach the program as the user typed them (UTF-16 on Windows,
UTF-8 inside the program), so `--frame MS --out café.png` and a name in
Chinese characters write exactly those files, byte-identical to the same
frame written to a plain name; and a name that cannot be written fails with
status 1, names the file and the real cause, and leaves nothing behind.

usage: wine_names_test.py --wine-run WINE_RUN --wine-prefix PREFIX --exe ORBIT565_EXE"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from e2e_support import fail, require_tools, temp_dir  # noqa: E402
from wine_test import Wine, wine_arguments  # noqa: E402

FRAME_MS = "1000"
NAMES = ("café.png", "画面截图.png")


def main():
    args = wine_arguments()
    require_tools("wine", "wineserver")
    wine = Wine(args.wine_run, args.wine_prefix)
    with temp_dir() as directory:
        status, _, err = wine.run([args.exe, "--frame", FRAME_MS, "--out", "plain.png"], cwd=directory)
        if status != 0:
            fail(f"--out plain.png: status {status}: {err.decode(errors='replace')[:300]}")
        with open(os.path.join(directory, "plain.png"), "rb") as f:
            expected = f.read()
        for name in NAMES:
            status, _, err = wine.run([args.exe, "--frame", FRAME_MS, "--out", name], cwd=directory)
            if status != 0:
                fail(f"--out {name}: status {status}: {err.decode(errors='replace')[:300]}")
            path = os.path.join(directory, name)
            if not os.path.exists(path):
                fail(f"--out {name} wrote {sorted(os.listdir(directory))}")
            with open(path, "rb") as f:
                if f.read() != expected:
                    fail(f"{name} differs from the same frame written to plain.png")

        before = sorted(os.listdir(directory))
        missing = os.path.join("no such folder", NAMES[0])
        status, _, err = wine.run([args.exe, "--frame", FRAME_MS, "--out", missing], cwd=directory)
        message = err.decode("utf-8", errors="replace").strip()
        if status != 1 or NAMES[0] not in message or message.endswith("Success"):
            fail(f"--out '{missing}': status {status}, message {message!r}")
        if sorted(os.listdir(directory)) != before:
            fail(f"a failed write left {sorted(set(os.listdir(directory)) - set(before))}")
    print(f"windows names: ok ({', '.join(NAMES)} written; a failure says \"{message}\")")


if __name__ == "__main__":
    main()
