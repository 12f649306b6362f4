#!/usr/bin/env python3
"""The layering, checked where the linker cannot: every #include "folder/..."
in src/<folder> names a folder that folder may use. Static libraries pass
every library they link on to the final program, so a call across a layer
would link; this reads the includes instead.

Usage: layering_test.py SRC_DIR
"""
import pathlib
import re
import sys

# What each folder may include besides itself (the design's arrows, followed
# down: a layer may use what the layers below it use).
CORE = {"raster", "gfx2d", "objects3d"}
ALLOWED = {
    "raster": set(),
    "gfx2d": set(),
    "objects3d": {"raster", "gfx2d"},
    "direction": CORE,
    "content": CORE | {"direction"},
    "music": set(),
    "player": CORE | {"direction", "content", "music"},
    "system": set(),
    "platform": {"system"},
    # The front ends: the player and the devices they drive.
    "shell": {"player", "music", "platform", "system", "capture"},
    "capture": {"player", "music", "system", "shell"},
    "web": {"player", "music"},
}
# Single headers a folder may use outside its list: the web's music decoder
# reads the song's bytes where the content embeds them.
EXTRA_HEADERS = {
    "web": {"content/embedded_assets.h"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z0-9_]+)/([^"]+)"', re.M)


def violations(src):
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".h", ".S"):
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in ALLOWED:
            found.append(f"{path.relative_to(src)}: folder {folder} has no place in the layering")
            continue
        for included_folder, header in INCLUDE.findall(path.read_text(errors="replace")):
            name = f"{included_folder}/{header}"
            if included_folder == folder:
                continue
            if header.endswith("_internal.h"):
                found.append(f"{path.relative_to(src)}: {name} is private to {included_folder}")
            elif included_folder not in ALLOWED[folder] and name not in EXTRA_HEADERS.get(folder, set()):
                found.append(f"{path.relative_to(src)}: {folder} may not use {name}")
    return found


def main():
    src = pathlib.Path(sys.argv[1])
    found = violations(src)
    for line in found:
        print(line)
    if not found:
        print(f"layering kept: {len(ALLOWED)} folders")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
