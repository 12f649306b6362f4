#!/usr/bin/env python3
"""The web page made ready for a static host.

usage: web_bundle.py WEB_BUILD_DIR OUT_DIR

Takes the files a server publishes from the top level of the web build
(every file there whose extension is in PUBLISHED; the build's own
bookkeeping, CMake's files and subdirectories, is left out) and writes to
OUT_DIR:
- every file under a name that carries a hash of its content
  ("index.js" becomes "index.0123456789.js"), so a host may let browsers
  cache it forever; the pages (*.html) and service workers (any script passed
  to navigator.serviceWorker.register) keep their names, since their
  addresses are what a visitor or a browser asks for again;
- every reference to a published file's name, in any text file (the pages,
  scripts, the service worker's file list, the web app manifest), rewritten
  to the new name. A file's hash covers its text after its own references
  are rewritten, so a change anywhere below it renames it too; files that
  name each other in a loop share one hash over all of them;
- beside each page and each .js and .wasm file, its .br (brotli) and .gz
  (gzip -n) compression, for a server that sends them as they are.
"""
import gzip
import hashlib
import os
import re
import shutil
import subprocess
import sys

PUBLISHED = {".html", ".js", ".wasm", ".webmanifest", ".json", ".svg", ".png", ".ico", ".css", ".txt"}
TEXT = {".html", ".js", ".webmanifest", ".json", ".svg", ".css", ".txt"}
PRECOMPRESSED = {".html", ".js", ".wasm"}
HASH_DIGITS = 10
# What CMake and the tests leave at the top of a build directory.
BOOKKEEPING = {"CMakeCache.txt", "CTestTestfile.cmake", "DartConfiguration.tcl"}


def published_files(build):
    names = []
    for name in sorted(os.listdir(build)):
        path = os.path.join(build, name)
        if os.path.isfile(path) and os.path.splitext(name)[1] in PUBLISHED and name not in BOOKKEEPING:
            names.append(name)
    return names


def reference_pattern(name):
    # The name as a whole path segment: not part of a longer name.
    return re.compile(r"(?<![A-Za-z0-9_.\-])" + re.escape(name) + r"(?![A-Za-z0-9_\-])")


def strongly_connected(names, edges):
    """Tarjan's algorithm; components come out dependencies first."""
    index, low, stack, on_stack, order = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            order.append(sorted(component))

    for v in names:
        if v not in index:
            visit(v)
    return order


def hashed_name(name, digest):
    stem, ext = os.path.splitext(name)
    return f"{stem}.{digest[:HASH_DIGITS]}{ext}"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    build, out = sys.argv[1], sys.argv[2]
    names = published_files(build)
    if not any(name.endswith(".html") for name in names):
        sys.exit(f"web_bundle.py: no page (*.html) in {build}: build the web page first")
    content = {}
    for name in names:
        with open(os.path.join(build, name), "rb") as f:
            content[name] = f.read()
    patterns = {name: reference_pattern(name) for name in names}

    def text(name):
        return os.path.splitext(name)[1] in TEXT

    edges = {name: set() for name in names}
    for name in names:
        if text(name):
            body = content[name].decode("utf-8")
            edges[name] = {other for other in names if other != name and patterns[other].search(body)}

    registered = set()
    for name in names:
        if text(name):
            for match in re.finditer(r"serviceWorker\s*\.\s*register\(\s*['\"]\.?/?([^'\"/]+)['\"]",
                                     content[name].decode("utf-8")):
                registered.add(match.group(1))
    keep = {name for name in names if name.endswith(".html")} | (registered & set(names))

    renamed = {}

    def rewrite(name):
        if not text(name):
            return content[name]
        body = content[name].decode("utf-8")
        for other in sorted(edges[name]):
            if other in renamed:
                body = patterns[other].sub(renamed[other], body)
        return body.encode("utf-8")

    final = {}
    for component in strongly_connected(names, edges):
        # Rewrite the references that leave the component first; within a
        # loop, the names are settled by one hash over all of its members.
        staged = {name: rewrite(name) for name in component}
        digest = hashlib.sha256()
        for name in component:
            digest.update(name.encode() + b"\0" + staged[name] + b"\0")
        for name in component:
            renamed[name] = name if name in keep else hashed_name(name, digest.hexdigest())
        for name in component:
            final[name] = rewrite(name) if len(component) > 1 else staged[name]

    if os.path.exists(out):
        shutil.rmtree(out)
    os.makedirs(out)
    for name in names:
        target = os.path.join(out, renamed[name])
        with open(target, "wb") as f:
            f.write(final[name])
        if os.path.splitext(name)[1] in PRECOMPRESSED:
            with open(target + ".gz", "wb") as f:
                with gzip.GzipFile(filename="", mode="wb", fileobj=f, compresslevel=9, mtime=0) as z:
                    z.write(final[name])
            subprocess.run(["brotli", "--best", "--force", "--output=" + target + ".br", target], check=True)
        print(f"{name} -> {renamed[name]}")


if __name__ == "__main__":
    main()
