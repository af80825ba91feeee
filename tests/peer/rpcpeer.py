#!/usr/bin/env python3
"""An independent RPC peer for tests, written from the wire format alone.

The wire format (frames, variables, compression) is tarnwire.py's.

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
import socket
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from tarnproto.tarnwire import BadFrame, FdStream, Link, LinkEnded, lookup, message  # noqa: E402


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
        self.link.send(message(func, variables))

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
            link.send_raw(lookup(named, b"bytes") or b"")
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
                self.link.send_raw(bytes.fromhex(step[1]))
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
        link = Link(FdStream(0, 1))
    elif opts.connect:
        host, port = opts.connect.rsplit(":", 1)
        sock = socket.create_connection((host, int(port)), timeout=30)
        link = Link(FdStream(sock.fileno(), sock.fileno()))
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
        link = Link(FdStream(sock.fileno(), sock.fileno()))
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
