#!/usr/bin/env python3
"""make serve-web's server (tools/release/serve_web.py) sends what the web
download's README.txt asks of a host: Cache-Control no-cache for the pages
and every file with a fixed name, immutable for hashed names, the types the
page needs, a precompressed copy with Content-Encoding to a browser that
accepts it (and the plain file to one that does not), 304 on revalidation,
404 for what is not there.

usage: serve_web_test.py SERVER_SCRIPT WEB_BUILD_DIR
"""
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

failures = 0


def check(condition, what, detail=""):
    global failures
    print(("ok    " if condition else "FAIL  ") + what + (f" ({detail})" if detail else ""))
    if not condition:
        failures += 1


def main():
    script, build = sys.argv[1], sys.argv[2]
    site = tempfile.mkdtemp(prefix="orbit565-serve-")
    server = None
    try:
        # The build's fixed names, and a bundle's hashed and precompressed ones.
        for name in ("index.html", "index.js", "index.wasm", "sw.js", "manifest.webmanifest", "icon-192.png"):
            shutil.copy(os.path.join(build, name), site)
        shutil.copy(os.path.join(build, "index.wasm"), os.path.join(site, "index.0123456789.wasm"))
        with open(os.path.join(build, "index.html"), "rb") as f:
            page = f.read()
        with open(os.path.join(site, "index.html.gz"), "wb") as f:
            f.write(gzip.compress(page, mtime=0))

        server = subprocess.Popen([sys.executable, script, "--port", "0", site], stdout=subprocess.PIPE, text=True)
        line = server.stdout.readline()
        address = line.strip().rsplit(" ", 1)[-1]
        check(address.startswith("http://127.0.0.1:"), "the server says its address", line.strip())
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

        def get(name, headers=None):
            request = urllib.request.Request(address + name, headers=headers or {})
            try:
                with opener.open(request, timeout=30) as response:
                    return response.status, response.headers, response.read()
            except urllib.error.HTTPError as error:
                return error.code, error.headers, b""

        cases = [
            # name, status, Content-Type, Cache-Control
            ("", 200, "text/html; charset=utf-8", "no-cache"),
            ("index.js", 200, "text/javascript; charset=utf-8", "no-cache"),
            ("index.wasm", 200, "application/wasm", "no-cache"),
            ("sw.js", 200, "text/javascript; charset=utf-8", "no-cache"),
            ("manifest.webmanifest", 200, "application/manifest+json", "no-cache"),
            ("icon-192.png", 200, "image/png", "no-cache"),
            ("index.0123456789.wasm", 200, "application/wasm", "public, max-age=31536000, immutable"),
        ]
        for name, status, kind, cache in cases:
            got, headers, _ = get(name)
            check(got == status and headers.get("Content-Type") == kind and headers.get("Cache-Control") == cache,
                  f"/{name}: {status}, {kind}, {cache}",
                  f"{got}, {headers.get('Content-Type')}, {headers.get('Cache-Control')}")
        got, _, _ = get("missing.js")
        check(got == 404, "a file that is not there is 404", str(got))

        status, headers, body = get("index.html", {"Accept-Encoding": "gzip, deflate"})
        check(status == 200 and headers.get("Content-Encoding") == "gzip" and
              headers.get("Vary") == "Accept-Encoding" and headers.get("Content-Type") == "text/html; charset=utf-8" and
              gzip.decompress(body) == page, "the page's .gz to a browser that takes gzip",
              f"{headers.get('Content-Encoding')}, {headers.get('Content-Type')}")
        status, headers, body = get("index.html", {"Accept-Encoding": "br"})
        check(status == 200 and headers.get("Content-Encoding") is None and body == page,
              "the plain page where no accepted encoding lies beside it", str(headers.get("Content-Encoding")))

        _, headers, _ = get("index.js")
        status, _, _ = get("index.js", {"If-Modified-Since": headers.get("Last-Modified")})
        check(status == 304, "revalidation answers 304 Not Modified", str(status))
    finally:
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(site, ignore_errors=True)
    if failures:
        print(f"{failures} check(s) failed")
        sys.exit(1)


if __name__ == "__main__":
    main()
