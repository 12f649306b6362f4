#!/usr/bin/env python3
"""A zip whose bytes depend only on the files put in it.

usage: make_zip.py OUT.zip TOP_DIR [--crlf NAME]... SOURCE=NAME...

Each SOURCE file goes in as TOP_DIR/NAME; a SOURCE that is a directory goes in
with everything under it (TOP_DIR/NAME/...). Entries are sorted by name, all
carry one time (SOURCE_DATE_EPOCH, in UTC, as zip stores local times with no
zone), mode 0644 (0755 for .exe) and no extra fields; --crlf NAME gives that
entry Windows line ends.
"""
import os
import sys
import time
import zipfile


def main():
    args = sys.argv[1:]
    if len(args) < 3:
        sys.exit(__doc__)
    out, top = args[0], args[1].strip("/")
    crlf, sources = set(), []
    i = 2
    while i < len(args):
        if args[i] == "--crlf":
            crlf.add(args[i + 1])
            i += 2
        else:
            source, _, name = args[i].partition("=")
            sources.append((source, name or os.path.basename(source)))
            i += 1
    entries = {}
    for source, name in sources:
        if os.path.isdir(source):
            for directory, _, files in os.walk(source):
                for file in files:
                    path = os.path.join(directory, file)
                    entries[name + "/" + os.path.relpath(path, source).replace(os.sep, "/")] = path
        else:
            entries[name] = source
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))
    stamp = time.gmtime(max(epoch, 315532800))[:6]  # zip's times start in 1980
    with zipfile.ZipFile(out, "w") as archive:
        for name in sorted(entries):
            with open(entries[name], "rb") as f:
                data = f.read()
            if name in crlf:
                data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            info = zipfile.ZipInfo(top + "/" + name, date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = (0o100755 if name.endswith(".exe") else 0o100644) << 16
            archive.writestr(info, data, compresslevel=9)


if __name__ == "__main__":
    main()
