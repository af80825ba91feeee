#!/usr/bin/env python3
"""An independent RPC peer for tests, written from the wire format alone.

Wire format: a 5-byte header (byte 0 = xor of bytes 1..4, bytes 1..4 = body
length, unsigned little-endian, 11 <= length <= 0x1FFFFFFE) and a body of
variables, each: name, 0x00, 4-byte little-endian value length, value, 0x00.
An empty name is a positional argument; the first of a repeated name wins;
"func" names the function. Either direction may be switched to a raw deflate
stream (window bits -15) with the compress1/compress2 handshake; a sender
full-flushes its deflater before every wait for input.

Reach it over TCP (--connect host:port, --listen port-file) or over its own
standard streams (--stdio). Without --script it serves: it answers the
built-in services and the peer-* test services below until the link ends.
With --script FILE it runs the JSON list of steps in FILE:
    ["send", func, {name: value, ...}]   value: text, or {"fill": c, "len": n}
    ["compress"]                         ask for compression (send compress1)
    ["dispatch"]                         serve until release/release2 or EOF
    ["dispatch", func]                   serve until a message `func` arrives
    ["raw", hex]                         write bytes straight on the link
    ["serve"]                            serve until the link ends
Every received message is logged, one line each, to --report FILE:
    func<TAB>name=value<TAB>...  (values percent-encoded; values of 200 bytes
    or more as #length:sha256), then "EOF" at the end of the link or
    "BAD reason" for a frame that breaks the format.
"""

import hashlib
import json
import os
import select
import socket
import struct
import sys
import zlib

MAX_BODY = 0x1FFFFFFE
MIN_BODY = 11


class LinkEnded(Exception):
    pass


class BadFrame(Exception):
    pass


def frame(body):
    header = struct.pack("<I", len(body))
    check = header[0] ^ header[1] ^ header[2] ^ header[3]
    return bytes([check]) + header + body


def encode(variables):
    """variables: list of (name bytes, value bytes); "func" must be among them."""
    out = bytearray()
    for name, value in variables:
        out += name + b"\0" + struct.pack("<I", len(value)) + value + b"\0"
    return bytes(out)


def parse(body):
    """Returns (list of (name, value), positional args)."""
    named, args = [], []
    pos = 0
    while pos < len(body):
        nul = body.find(b"\0", pos)
        if nul < 0 or nul + 5 > len(body):
            raise BadFrame("name or length outside the body")
        name = body[pos:nul]
        (vlen,) = struct.unpack_from("<I", body, nul + 1)
        start = nul + 5
        end = start + vlen
        if vlen & 0x80000000 or end >= len(body) or body[end] != 0:
            raise BadFrame("malformed variable %r" % name)
        value = body[start:end]
        if name:
            named.append((name, value))
        else:
            args.append(value)
        pos = end + 1
    return named, args


def lookup(named, name):
    for n, v in named:
        if n == name:
            return v
    return None


class Link:
    def __init__(self, rfd, wfd):
        self.rfd, self.wfd = rfd, wfd
        self.raw = bytearray()      # bytes read from the link, not yet decoded
        self.plain = bytearray()    # decoded input not yet consumed
        self.out = bytearray()      # encoded output not yet written
        self.deflater = None
        self.inflater = None
        self.deflate_pending = False
        self.eof = False

    # -- output
    def send(self, data):
        if self.deflater:
            self.out += self.deflater.compress(data)
            self.deflate_pending = True
        else:
            self.out += data
        if len(self.out) >= 65536:
            self.pump(want_input=False)

    def flush(self):
        if self.deflater and self.deflate_pending:
            self.out += self.deflater.flush(zlib.Z_FULL_FLUSH)
            self.deflate_pending = False
        self.pump(want_input=False)

    def pump(self, want_input):
        """Writes pending output; reads whatever arrives meanwhile (so two
        sides sending large messages at once never block each other).
        With want_input, returns once some input arrived."""
        while self.out or want_input:
            wl = [self.wfd] if self.out else []
            rl = [self.rfd] if not self.eof else []
            if not wl and not rl:
                return
            r, w, _ = select.select(rl, wl, [], 30)
            if not r and not w:
                raise LinkEnded("timed out")
            if r:
                chunk = os.read(self.rfd, 1 << 20)
                if not chunk:
                    self.eof = True
                self.raw += chunk
                if want_input:
                    want_input = False
            if w:
                try:
                    n = os.write(self.wfd, self.out[:1 << 20])
                except (BrokenPipeError, ConnectionResetError):
                    raise LinkEnded("peer gone")
                del self.out[:n]

    # -- input
    def read_exact(self, n):
        while len(self.plain) < n:
            if self.raw:
                if self.inflater:
                    self.plain += self.inflater.decompress(bytes(self.raw))
                    self.raw.clear()
                    if self.inflater.eof:
                        raise LinkEnded("deflate stream ended")
                else:
                    # Take only what this read needs: compression may be
                    # switched on right after the current message.
                    take = n - len(self.plain)
                    self.plain += self.raw[:take]
                    del self.raw[:take]
                continue
            if self.eof:
                raise LinkEnded("end of stream")
            self.flush()
            self.pump(want_input=True)
        data = bytes(self.plain[:n])
        del self.plain[:n]
        return data

    def receive(self):
        header = self.read_exact(5)
        if header[0] != header[1] ^ header[2] ^ header[3] ^ header[4]:
            raise BadFrame("check byte")
        (length,) = struct.unpack("<I", header[1:])
        if length < MIN_BODY or length > MAX_BODY:
            raise BadFrame("length %d" % length)
        return parse(self.read_exact(length))

    def send_compressing(self):
        if not self.deflater:
            self.deflater = zlib.compressobj(-1, zlib.DEFLATED, -15, 8, zlib.Z_DEFAULT_STRATEGY)

    def recv_compressing(self):
        if not self.inflater:
            self.inflater = zlib.decompressobj(-15)
            # Whatever is already decoded past this message cannot exist:
            # reads take only what they need while uncompressed.
            assert not self.plain


def show(value):
    if len(value) >= 200:
        return "#%d:%s" % (len(value), hashlib.sha256(value).hexdigest())
    out = []
    for b in value:
        if 0x21 <= b < 0x7F and b not in b"%=":
            out.append(chr(b))
        else:
            out.append("%%%02X" % b)
    return "".join(out)


class Peer:
    def __init__(self, link, report):
        self.link = link
        self.report = report

    def log(self, line):
        if self.report:
            self.report.write(line + "\n")
            self.report.flush()

    def call(self, func, variables=()):
        pairs = [(n, v) for n, v in variables if n != b"func"]
        self.link.send(frame(encode(pairs + [(b"func", func)])))

    def dispatch(self, until=None):
        """Serves messages; returns the func that ended it, or None at EOF."""
        while True:
            try:
                named, args = self.link.receive()
            except LinkEnded:
                self.log("EOF")
                return None
            func = lookup(named, b"func") or b""
            fields = [func.decode("latin-1")]
            fields += ["%s=%s" % (show(n), show(v)) for n, v in named if n != b"func"]
            fields += ["=%s" % show(a) for a in args]
            self.log("\t".join(fields))
            if self.serve_one(func, named):
                return func
            if until is not None and func == until:
                return func

    def serve_one(self, func, named):
        """Runs one message; True when it ends the dispatch."""
        link = self.link
        if func == b"compress1":
            link.recv_compressing()
            self.call(b"compress2")
            link.send_compressing()
        elif func == b"compress2":
            link.recv_compressing()
        elif func == b"echo":
            pass
        elif func == b"flush1":
            self.call(b"flush2", [(n, v) for n, v in named if n != b"data"])
        elif func in (b"flush2", b"protocol"):
            pass
        elif func in (b"release", b"release2"):
            return True
        elif func == b"peer-reflect":
            # Sends every variable back under the function named by "reply".
            reply = lookup(named, b"reply") or b"reflected"
            self.call(reply, [(n, v) for n, v in named if n != b"reply"])
            self.call(b"release")
        elif func == b"peer-compress":
            self.call(b"compress1")
            link.send_compressing()
            self.call(b"release")
        elif func == b"peer-call":
            # Calls the function named by "call" with the other variables.
            target = lookup(named, b"call")
            self.call(target, [(n, v) for n, v in named if n != b"call"])
            if lookup(named, b"norelease") is None:
                self.call(b"release")
        elif func == b"peer-send":
            # "count" messages "fn" with a "data" of "size" bytes; with
            # "pace", each is followed by flush1 and waits for its flush2.
            count = int(lookup(named, b"count") or b"1")
            size = int(lookup(named, b"size") or b"0")
            fn = lookup(named, b"fn") or b"data"
            pace = lookup(named, b"pace") is not None
            for i in range(count):
                data = bytes((i + j) & 0xFF for j in range(256)) * (size // 256 + 1)
                self.call(fn, [(b"seq", b"%d" % i), (b"data", data[:size])])
                if pace:
                    self.call(b"flush1", [(b"himark", b"2000"), (b"fseq", b"%d" % (i + 1))])
                    if self.dispatch(until=b"flush2") != b"flush2":
                        return True
            self.call(b"release")
        elif func == b"peer-raw":
            link.flush()
            link.out += lookup(named, b"bytes") or b""
            link.pump(want_input=False)
            raise SystemExit(0)
        elif func == b"peer-exit":
            link.flush()
            raise SystemExit(0)
        return False

    def run_script(self, steps):
        for step in steps:
            op = step[0]
            if op == "send":
                variables = []
                for name, value in step[2].items():
                    if isinstance(value, dict):
                        value = value["fill"].encode("latin-1") * value["len"]
                    else:
                        value = value.encode("latin-1")
                    variables.append((name.encode("latin-1"), value))
                self.call(step[1].encode("latin-1"), variables)
            elif op == "compress":
                self.call(b"compress1")
                self.link.send_compressing()
            elif op == "dispatch":
                until = step[1].encode("latin-1") if len(step) > 1 else None
                if self.dispatch(until) is None:
                    return
            elif op == "raw":
                self.link.flush()
                self.link.out += bytes.fromhex(step[1])
                self.link.pump(want_input=False)
            elif op == "serve":
                while self.dispatch() is not None:
                    pass
                return
            else:
                raise ValueError("unknown step %r" % op)
        self.link.flush()


def main(argv):
    import argparse
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    where = ap.add_mutually_exclusive_group(required=True)
    where.add_argument("--stdio", action="store_true")
    where.add_argument("--connect", metavar="HOST:PORT")
    where.add_argument("--listen", metavar="PORTFILE",
                       help="listen on a free loopback port and write it to PORTFILE")
    ap.add_argument("--script", metavar="FILE")
    ap.add_argument("--report", metavar="FILE")
    opts = ap.parse_args(argv)

    sock = None
    if opts.stdio:
        link = Link(0, 1)
    elif opts.connect:
        host, port = opts.connect.rsplit(":", 1)
        sock = socket.create_connection((host, int(port)), timeout=30)
        link = Link(sock.fileno(), sock.fileno())
    else:
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        server.settimeout(30)
        tmp = opts.listen + ".tmp"
        with open(tmp, "w") as f:
            f.write(str(server.getsockname()[1]))
        os.rename(tmp, opts.listen)
        sock, _ = server.accept()
        server.close()
        sock.setblocking(True)
        link = Link(sock.fileno(), sock.fileno())
    if sock:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    report = open(opts.report, "w") if opts.report else None
    peer = Peer(link, report)
    try:
        if opts.script:
            with open(opts.script) as f:
                peer.run_script(json.load(f))
        else:
            peer.run_script([["serve"]])
    except BadFrame as e:
        peer.log("BAD %s" % e)
        return 3
    except LinkEnded:
        peer.log("EOF")
    finally:
        try:
            link.flush()
        except (LinkEnded, OSError):
            pass
        if report:
            report.close()
        if sock:
            sock.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
