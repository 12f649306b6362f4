"""The man page documents every option the program's --help lists and every
environment variable its sources read, and man formats it without a warning.

usage: man_page_test.py ORBIT565 MAN_PAGE SOURCE_DIR"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
from e2e_support import fail  # noqa: E402


def main():
    binary, page, source = sys.argv[1:4]
    with open(page) as f:
        text = f.read()
    help_text = subprocess.run([binary, "--help"], stdout=subprocess.PIPE, text=True, check=True).stdout
    options = sorted(set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", help_text)))
    missing = [o for o in options if o.replace("-", r"\-") not in text]
    if missing:
        fail(f"{page} does not document {missing}")
    variables = set()
    for directory, _, files in os.walk(os.path.join(source, "src")):
        for name in files:
            if name.endswith((".cpp", ".h")) and "_win32" not in name:
                with open(os.path.join(directory, name), errors="replace") as f:
                    variables.update(re.findall(r"getenv\(\"([A-Z0-9_]+)\"\)", f.read()))
    environment = text.split(".SH ENVIRONMENT", 1)[-1].split("\n.SH ", 1)[0]
    undocumented = sorted(v for v in variables if v not in environment)
    if undocumented:
        fail(f"{page}'s ENVIRONMENT does not name {undocumented}")
    result = subprocess.run(["man", "--warnings", "-l", page], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, env=dict(os.environ, MANWIDTH="80"))
    if result.returncode != 0 or result.stderr.strip():
        fail(f"man --warnings: {result.stderr.strip()}")
    print(f"ok    {len(options)} options and {len(variables)} environment variables documented")


if __name__ == "__main__":
    main()
