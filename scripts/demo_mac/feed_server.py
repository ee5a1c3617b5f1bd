#!/usr/bin/env python3
"""Serves a demo Mac's recorded update feeds and store-lookup answers on the loopback host.

    feed_server.py DEMO [--port 8730] [--watch-pid PID] [--quiet]

Answers GET requests from DEMO/Library/WebServer/Documents: a path names a file there (never
outside it); "/lookup?bundleId=ID&country=IT" gives lookup/ID.json, or an empty result list for
an identifier without one, as the store's lookup service does. Binds 127.0.0.1 only. With
--port 0 the system picks the port. The first line on standard output is
"listening http://127.0.0.1:PORT". With --watch-pid the server ends once that process is gone
(scripts/run passes Corvane's). Standard library only.
"""

import argparse
import json
import os
import re
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote, urlsplit

_IDENTIFIER = re.compile(r"^[A-Za-z0-9][A-Za-z0-9.-]{0,254}$")
_TYPES = {".xml": "application/rss+xml; charset=utf-8", ".json": "application/json; charset=utf-8"}


def _handler(documents, quiet):
    documents = os.path.realpath(documents)

    class Handler(BaseHTTPRequestHandler):
        server_version = "CorvaneDemoFeeds/1"

        def log_message(self, fmt, *args):
            if not quiet:
                sys.stderr.write("feed server: " + (fmt % args) + "\n")

        def _send(self, status, body, content_type):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            parts = urlsplit(self.path)
            if parts.path == "/lookup":
                query = parse_qs(parts.query)
                identifier = (query.get("bundleId") or [""])[0]
                if not _IDENTIFIER.match(identifier):
                    self._send(400, b'{"errorMessage":"Invalid value(s) for key(s): [bundleId]"}',
                               _TYPES[".json"])
                    return
                path = os.path.join(documents, "lookup", identifier + ".json")
                if not os.path.isfile(path):
                    self._send(200, json.dumps({"resultCount": 0, "results": []}).encode(), _TYPES[".json"])
                    return
            else:
                path = os.path.realpath(os.path.join(documents, unquote(parts.path).lstrip("/")))
                if not path.startswith(documents + os.sep) or not os.path.isfile(path):
                    self._send(404, b"not found\n", "text/plain; charset=utf-8")
                    return
            with open(path, "rb") as source:
                body = source.read()
            self._send(200, body, _TYPES.get(os.path.splitext(path)[1], "application/octet-stream"))

    return Handler


def _watch(pid, server):
    while True:
        time.sleep(1)
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            server.shutdown()
            return
        except PermissionError:
            pass  # alive, owned by someone else


def main(argv=None):
    parser = argparse.ArgumentParser(prog="feed_server.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("demo", metavar="DEMO", help="the demo Mac folder")
    parser.add_argument("--port", type=int, default=8730, help="port on 127.0.0.1 (0: any free one)")
    parser.add_argument("--watch-pid", type=int, default=0, help="end when this process is gone")
    parser.add_argument("--quiet", action="store_true", help="log no requests")
    args = parser.parse_args(argv)
    documents = os.path.join(args.demo, "Library", "WebServer", "Documents")
    if not os.path.isdir(documents):
        sys.exit("feed_server.py: %s holds no recorded feeds (make it with scripts/make-demo-mac)" % args.demo)
    try:
        server = ThreadingHTTPServer(("127.0.0.1", args.port), _handler(documents, args.quiet))
    except OSError as error:
        sys.exit("feed_server.py: cannot listen on 127.0.0.1:%d (%s); the demo's loopback feeds stay "
                 "unreachable" % (args.port, error.strerror))
    server.daemon_threads = True
    print("listening http://127.0.0.1:%d" % server.server_address[1], flush=True)
    if args.watch_pid:
        threading.Thread(target=_watch, args=(args.watch_pid, server), daemon=True).start()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
