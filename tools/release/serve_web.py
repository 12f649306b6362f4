#!/usr/bin/env python3
"""Serves the web page on this machine, with the headers a host should send.

usage: serve_web.py [--bind ADDRESS] [--port PORT] DIRECTORY

Python's own static server, with what the page's README.txt asks of a host:
- Cache-Control: no-cache for every file, so the browser revalidates
  (Last-Modified) and a new build shows at once; a name that carries a hash
  of its content (web_bundle.py's "index.0123456789.js") is
  "public, max-age=31536000, immutable" instead;
- the types the page needs: .wasm as application/wasm (streaming
  compilation), .js, .webmanifest, .svg, .png;
- NAME.br or NAME.gz, where they lie beside NAME, with Content-Encoding to a
  browser that accepts it, the Content-Type of NAME and Vary: Accept-Encoding.
PORT 0 takes a free port. The address is printed once the server listens.
"""
import argparse
import functools
import http.server
import os
import re
import sys

HASHED = re.compile(r"\.[0-9a-f]{10}\.[A-Za-z0-9]+$")
TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".webmanifest": "application/manifest+json",
    ".json": "application/json",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".ico": "image/vnd.microsoft.icon",
    ".css": "text/css; charset=utf-8",
    ".txt": "text/plain; charset=utf-8",
}
ENCODINGS = (("br", ".br"), ("gzip", ".gz"))


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **TYPES)

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, "index.html")
        self.encoding = None
        if os.path.isfile(path):
            self.served_type = self.guess_type(path)
            accepted = self.headers.get("Accept-Encoding", "")
            for encoding, suffix in ENCODINGS:
                if re.search(r"(^|[\s,])" + encoding + r"($|[\s,;])", accepted) and os.path.isfile(path + suffix):
                    self.encoding = encoding
                    self.path = self.path.split("?")[0].split("#")[0] + suffix
                    break
        self.cache_name = os.path.basename(path)
        return super().send_head()

    def guess_type(self, path):
        if getattr(self, "encoding", None) and path.endswith((".br", ".gz")):
            return self.served_type
        return super().guess_type(path)

    def end_headers(self):
        name = getattr(self, "cache_name", "")
        if HASHED.search(name):
            self.send_header("Cache-Control", "public, max-age=31536000, immutable")
        else:
            self.send_header("Cache-Control", "no-cache")
        if getattr(self, "encoding", None):
            self.send_header("Content-Encoding", self.encoding)
            self.send_header("Vary", "Accept-Encoding")
        super().end_headers()


def main():
    parser = argparse.ArgumentParser(description="Serves the web page with a host's headers.")
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8565)
    parser.add_argument("directory")
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.directory, "index.html")):
        sys.exit(f"serve_web.py: no index.html in {args.directory}: build the web page first (make web)")
    handler = functools.partial(Handler, directory=args.directory)
    with http.server.ThreadingHTTPServer((args.bind, args.port), handler) as server:
        host, port = server.server_address[:2]
        print(f"orbit565 in the browser: http://{host}:{port}/", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
