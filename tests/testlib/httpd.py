#!/usr/bin/env python3
"""Loopback HTTP(S) server for the HTTP client tests (standard library only).

Listens on 127.0.0.1 (port 0 unless --port), prints "READY <port>" on
standard output once listening, and serves until terminated:

  GET  /hello          "hello world\\n" (text/plain) with the header X-Test: yes
  GET  /headers        the request's headers as a JSON object
  GET  /redirect       302 to /hello
  GET  /bytes?n=<n>    n bytes, byte i being i % 251
  GET  /slow           a chunked body of one "x" every 50 ms, for up to 30 s
  POST|PUT /echo       the request body back, with the request's Content-Type
                       and X-Method: <method>
  POST /form           a multipart/form-data body parsed into JSON: for each
                       part by name, its data (latin-1 and hex), filename,
                       type and headers

With --tls-dir it speaks TLS with a certificate for 127.0.0.1 and localhost
that a test CA (ca.crt in that folder) signed, made there by the test
server's own TLS material.
"""
import argparse
import email.parser
import email.policy
import http.server
import json
import os
import ssl
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "testserver"))
import tlsmaterial  # noqa: E402

SLOW_STEP = 0.05
SLOW_LIMIT = 30


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, body, ctype="text/plain", status=200, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("X-Test", "yes")
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0], 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        return self.rfile.read(int(self.headers.get("Content-Length") or 0))

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path == "/hello":
            self.answer(b"hello world\n")
        elif path == "/headers":
            self.answer(json.dumps(dict(self.headers.items())).encode(), "application/json")
        elif path == "/redirect":
            self.answer(b"", status=302, extra=[("Location", "/hello")])
        elif path == "/bytes":
            n = int(dict(p.split("=", 1) for p in query.split("&") if "=" in p).get("n", "0"))
            self.answer(bytes(i % 251 for i in range(n)), "application/octet-stream")
        elif path == "/slow":
            self.slow()
        else:
            self.answer(b"not found\n", status=404)

    def slow(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        end = time.monotonic() + SLOW_LIMIT
        try:
            while time.monotonic() < end:
                self.wfile.write(b"1\r\nx\r\n")
                self.wfile.flush()
                time.sleep(SLOW_STEP)
            self.wfile.write(b"0\r\n\r\n")
        except OSError:
            pass  # the client went away

    def do_POST(self):
        body = self.read_body()
        if self.path == "/echo":
            self.answer(body, self.headers.get("Content-Type", "application/octet-stream"),
                        extra=[("X-Method", self.command)])
        elif self.path == "/form":
            self.answer(json.dumps(parse_form(self.headers.get("Content-Type", ""), body)).encode(),
                        "application/json")
        else:
            self.answer(b"not found\n", status=404)

    do_PUT = do_POST


def parse_form(ctype, body):
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + ctype.encode() + b"\r\nMIME-Version: 1.0\r\n\r\n" + body)
    parts = {}
    for part in message.iter_parts():
        name = part.get_param("name", header="content-disposition")
        parts[name] = {
            "data": part.get_payload(decode=True).decode("latin-1"),
            "hex": part.get_payload(decode=True).hex(),
            "filename": part.get_filename(),
            "type": part.get("Content-Type"),
            "headers": {k: str(v) for k, v in part.items()},
        }
    return parts


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    tls = None

    # The handshake runs on the request's thread, so a client that rejects
    # the certificate never holds up the others.
    def finish_request(self, request, client_address):
        if self.tls:
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except OSError:
                return
        super().finish_request(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls-dir")
    args = parser.parse_args()
    server = Server(("127.0.0.1", args.port), Handler)
    if args.tls_dir:
        server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server.tls.load_cert_chain(*tlsmaterial.Material(args.tls_dir, "valid").make())
    print("READY %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
