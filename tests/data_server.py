#!/usr/bin/env python3
"""A small data service for the download tests.

    data_server.py ROOT [CERTIFICATE KEY]

Listens on 127.0.0.1 on a free port (speaking TLS with the PEM certificate and key when given), prints "PORT <n>" on one line, and answers GET requests for
any path by the file of ROOT named like the path's last component, with an ETag (a hash of the
content) and a Last-Modified (the file's modification time). If-None-Match with that ETag, or
If-Modified-Since not older than the file (without If-None-Match), is answered 304. A missing file
is answered 404.

Every request is appended to ROOT/.requests.log as one line of tab-separated fields (name,
If-None-Match, If-Modified-Since, User-Agent; empty when absent), so a test can count and inspect
what reached the service.

ROOT/.behaviour/<name>.json changes how <name> is served, read anew on every request. Keys:
  status, headers, body   a fixed answer (any status) with these headers and this text body
  delay                   seconds to wait before answering
  ignore_validators       always answer 200
  no_etag                 send no ETag (Last-Modified only)
  chunked                 send the body chunked, without Content-Length
  truncate_to             announce the whole length, send this many bytes, close the connection
  stall_after             announce the whole length, send this many bytes, then wait stall_seconds
  stall_seconds           (default 30) and close
"""

import email.utils
import hashlib
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = sys.argv[1]
LOG_LOCK = threading.Lock()


def behaviour_of(name):
    path = os.path.join(ROOT, ".behaviour", name + ".json")
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, name):
        fields = [name] + [self.headers.get(key, "") for key in ("If-None-Match", "If-Modified-Since", "User-Agent")]
        with LOG_LOCK, open(os.path.join(ROOT, ".requests.log"), "a", encoding="utf-8") as f:
            f.write("\t".join(fields) + "\n")

    def answer(self, status, headers, body=b""):
        self.send_response(status)
        for key, value in headers.items():
            self.send_header(key, value)
        self.send_header("Connection", "close")
        if not any(k.lower() in ("content-length", "transfer-encoding") for k in headers):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def do_GET(self):
        name = self.path.rsplit("/", 1)[-1]
        self.record(name)
        how = behaviour_of(name)
        time.sleep(how.get("delay", 0))
        try:
            if "status" in how:
                self.answer(how["status"], how.get("headers", {}), how.get("body", "").encode())
                return
            self.serve_file(name, how)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def serve_file(self, name, how):
        path = os.path.join(ROOT, name)
        try:
            with open(path, "rb") as f:
                content = f.read()
        except FileNotFoundError:
            self.answer(404, {"Content-Type": "text/plain"}, b"not found\n")
            return
        mtime = int(os.stat(path).st_mtime)
        etag = '"' + hashlib.sha256(content).hexdigest()[:16] + '"'
        validators = {"Last-Modified": email.utils.formatdate(mtime, usegmt=True)}
        if not how.get("no_etag"):
            validators["ETag"] = etag
        if not how.get("ignore_validators"):
            if_none_match = self.headers.get("If-None-Match")
            if_modified_since = self.headers.get("If-Modified-Since")
            if if_none_match is not None:
                if "ETag" in validators and if_none_match == etag:
                    self.answer(304, validators)
                    return
            elif if_modified_since is not None:
                since = email.utils.parsedate_to_datetime(if_modified_since).timestamp()
                if mtime <= since:
                    self.answer(304, validators)
                    return
        if how.get("chunked"):
            self.send_response(200)
            for key, value in validators.items():
                self.send_header(key, value)
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
            self.end_headers()
            step = 1 << 20
            for start in range(0, len(content), step):
                piece = content[start:start + step]
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
            self.close_connection = True
            return
        sent = how.get("truncate_to", how.get("stall_after"))
        if sent is None:
            self.answer(200, validators, content)
            return
        self.send_response(200)
        for key, value in validators.items():
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(content)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(content[:sent])
        self.wfile.flush()
        if "stall_after" in how:
            time.sleep(how.get("stall_seconds", 30))
        self.close_connection = True


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) == 4:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
