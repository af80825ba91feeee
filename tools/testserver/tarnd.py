#!/usr/bin/env python3
"""The test server: a stand-in Tarnwick server that judges a client.

    tarnd.py [--listen 127.0.0.1:0] [--tls VARIANT] [--script FILE] ...
    tarnd.py --depot [--seed FILE] ...                  (stateful mode, see README.md)
    tarnd.py --stdio [--script FILE] [--state DIR] ...   (for rsh: addresses)
    tarnd.py --judge DIR --script FILE                 (verdict of the above)

Listening, it prints one line when ready:
    READY <TARNPORT> [fp=<fingerprint>] [ca=<root certificate>] [control=<HOST:PORT>]
and then reads control commands, one JSON object per line on standard input,
answering each with one JSON line on standard output (with --control, also on
every connection to that TCP address, for a client that cannot share pipes
with it, such as a Windows program under Wine):
    {"op": "status"}                 the script's verdict so far
    {"op": "wait", "seconds": 5}     waits until every scripted connection ended
    {"op": "rotate-key"}             a new TLS key for new connections
    {"op": "script", "path": FILE}   a new script for the connections to come
The end of standard input (or SIGTERM) stops it. It exits 3 when a script
recorded a mismatch or was not run to its end, else 0.
"""

import argparse
import fcntl
import ipaddress
import json
import os
import shutil
import signal
import socket
import ssl
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import depot as depotmode  # noqa: E402
import script as scripting  # noqa: E402
import session  # noqa: E402
from tarnproto import tarnwire  # noqa: E402
import tlsmaterial  # noqa: E402

EXIT_MISMATCH = 3


class Server:
    def __init__(self, opts):
        self.opts = opts
        self.transcript = session.Transcript(opts.transcript)
        self.config = session.Config(parse_protocol(opts.protocol), opts.discover)
        self.script = self.load_script(opts.script) if opts.script else None
        self.depot = depotmode.Depot(self.config) if opts.depot else None
        if self.depot and opts.seed:
            with open(opts.seed) as f:
                self.depot.state.seed(json.load(f))
        self.scripts = [self.script] if self.script else []
        self.lock = threading.Lock()
        self.count = 0
        self.tls = None
        self.context = None
        self.listener = None

    def load_script(self, path):
        return scripting.Script(scripting.load(path), self.config)

    # -- connections
    def serve(self, link, closer=None, number=None):
        with self.lock:
            self.count += 1
            number = number or self.count
            current = self.script
        conn = session.Connection(link, number, self.transcript)
        try:
            if current:
                current.run(conn, closer, number)
            elif self.depot:
                depotmode.DepotSession(self.depot).run(conn)
            else:
                session.BuiltinSession(self.config).run(conn)
        except (tarnwire.LinkEnded, tarnwire.BadFrame, OSError) as e:
            log("connection %d: %s" % (number, e))
        finally:
            conn.close()

    def accept_loop(self):
        while True:
            try:
                sock, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.serve_socket, args=(sock,), daemon=True).start()

    def serve_socket(self, sock):
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            if self.context:
                sock.settimeout(30)
                with self.lock:
                    context = self.context
                sock = context.wrap_socket(sock, server_side=True)
                sock.settimeout(None)
        except (ssl.SSLError, OSError) as e:
            log("TLS handshake: %s" % e)
            sock.close()
            return
        try:
            self.serve(tarnwire.Link(tarnwire.SocketStream(sock)), scripting.closer_for(sock))
        finally:
            try:
                sock.close()
            except OSError:
                pass

    # -- TLS
    def start_tls(self, folder):
        self.tls = tlsmaterial.Material(folder, self.opts.tls)
        return self.rotate_key()

    def rotate_key(self):
        if not self.tls:
            raise ValueError("not a TLS server")
        cert, key = self.tls.make()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(cert, key)
        with self.lock:
            self.context = context
        return tlsmaterial.fingerprint(cert)

    # -- judging
    def verdict(self, seconds=0):
        if not self.scripts:
            return {"ok": True, "mismatches": [], "left": [], "connections": self.count}
        verdicts = [s.verdict() for s in self.scripts[:-1]] + [self.scripts[-1].wait(seconds)]
        return {"ok": all(v["ok"] for v in verdicts),
                "mismatches": sum((v["mismatches"] for v in verdicts), []),
                "left": sum((v["left"] for v in verdicts), []),
                "connections": self.count}

    def control(self, line):
        try:
            request = json.loads(line)
            op = request.get("op")
            answer = self.depot.control(request) if self.depot else None
            if answer is not None:
                return answer
            if op == "status":
                return self.verdict()
            if op == "wait":
                return self.verdict(min(float(request.get("seconds", 5)), 60))
            if op == "rotate-key":
                return {"ok": True, "fp": self.rotate_key()}
            if op == "script":
                loaded = self.load_script(request["path"])
                with self.lock:
                    self.script = loaded
                    self.scripts.append(loaded)
                return {"ok": True}
            return {"ok": False, "error": "unknown op %r" % op}
        except (ValueError, KeyError, OSError, RuntimeError) as e:
            return {"ok": False, "error": str(e)}

    def exit_status(self):
        v = self.verdict()
        for text in v["mismatches"] + v["left"]:
            log("MISMATCH %s" % text)
        return 0 if v["ok"] else EXIT_MISMATCH


def serve_stdio(server, state):
    """One connection on standard input and output (a client's rsh: or
    jsh: address starts it). With a state folder, connections of one
    script are numbered across processes and each leaves its verdict."""
    server.config.address = "unknown"
    number = next_connection(state) if state else None
    server.serve(tarnwire.Link(tarnwire.FdStream(0, 1)), number=number)
    if not state:
        return server.exit_status()
    # The other connections of the script are other processes' business.
    mismatches = server.script.verdict()["mismatches"] if server.script else []
    write_atomically(os.path.join(state, "verdict-%d.json" % number), json.dumps({"mismatches": mismatches}))
    for text in mismatches:
        log("MISMATCH %s" % text)
    return EXIT_MISMATCH if mismatches else 0


def next_connection(state):
    os.makedirs(state, exist_ok=True)
    with open(os.path.join(state, "lock"), "a+") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        path = os.path.join(state, "connections")
        count = int(open(path).read()) if os.path.exists(path) else 0
        write_atomically(path, str(count + 1))
        return count + 1


def write_atomically(path, text):
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def judge(opts):
    """The verdict over the stdio servers' connections of a script."""
    connections = len(scripting.Script(scripting.load(opts.script), session.Config()).connections)
    state = opts.judge
    verdict_path = lambda n: os.path.join(state, "verdict-%d.json" % n)  # noqa: E731
    deadline = time.monotonic() + min(opts.seconds, 60)
    while time.monotonic() < deadline and not all(os.path.exists(verdict_path(n + 1)) for n in range(connections)):
        time.sleep(0.02)
    mismatches, left = [], []
    number = 1
    while number <= connections or os.path.exists(verdict_path(number)):
        if os.path.exists(verdict_path(number)):
            with open(verdict_path(number)) as f:
                mismatches += json.load(f)["mismatches"]
        else:
            left.append("connection %d of %d never came" % (number, connections))
        number += 1
    reply({"ok": not mismatches and not left, "mismatches": mismatches, "left": left, "connections": number - 1})
    return 0 if not mismatches and not left else EXIT_MISMATCH


def parse_protocol(items):
    """--protocol NAME=VALUE sets, --protocol -NAME removes."""
    out = []
    for item in items or []:
        if item.startswith("-"):
            out.append((item[1:], None))
        else:
            name, _, value = item.partition("=")
            out.append((name, value))
    return out


def log(text):
    sys.stderr.write("tarnd: %s\n" % text)
    sys.stderr.flush()


def reply(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def main(argv):
    ap = argparse.ArgumentParser(description="Test server for the Tarnlink client.")
    ap.add_argument("--listen", default="127.0.0.1:0", metavar="HOST:PORT")
    ap.add_argument("--stdio", action="store_true", help="serve one connection on stdin/stdout")
    ap.add_argument("--tls", choices=tlsmaterial.VARIANTS)
    ap.add_argument("--tls-dir", help="where keys and certificates are made (default: a temporary folder)")
    ap.add_argument("--script", help="JSON script of the connections (default: the built-in session)")
    ap.add_argument("--protocol", action="append", metavar="NAME=VALUE|-NAME",
                    help="server protocol variable to set or (-NAME) remove")
    ap.add_argument("--discover", choices=("answer", "unknown"), default="answer",
                    help="built-in session: answer discover, or refuse it as an unknown command")
    ap.add_argument("--depot", action="store_true",
                    help="stateful mode: serve commands from a depot kept in memory (control ops dump, seed, "
                         "reset, expire-tickets, set-level, set-protocol, add-revision, open, fault)")
    ap.add_argument("--seed", metavar="FILE", help="with --depot: JSON state to start from")
    ap.add_argument("--transcript", help="append every message as a JSON line to this file")
    ap.add_argument("--state", metavar="DIR",
                    help="with --stdio: numbers the connections of one script across processes and keeps "
                         "each one's verdict in DIR")
    ap.add_argument("--judge", metavar="DIR",
                    help="waits up to --seconds for the verdicts of --script's connections in DIR (from "
                         "--stdio --state DIR), prints the verdict and exits 3 when it is not clean")
    ap.add_argument("--seconds", type=float, default=5)
    ap.add_argument("--control", metavar="HOST:PORT",
                    help="also serve the control channel on TCP connections to this address (a loopback one)")
    opts = ap.parse_args(argv)
    if opts.stdio and opts.tls:
        ap.error("--tls needs a listener")
    if opts.seed and not opts.depot:
        ap.error("--seed needs --depot")
    if opts.judge and not opts.script:
        ap.error("--judge needs the --script")
    if opts.control and opts.stdio:
        ap.error("--control needs a listener")
    if opts.control and not is_loopback(opts.control):
        ap.error("--control takes a loopback address: whoever reaches it controls the server")

    if opts.judge:
        return judge(opts)
    server = Server(opts)
    if opts.stdio:
        return serve_stdio(server, opts.state)

    tls_dir = opts.tls_dir or (tempfile.mkdtemp(prefix="tarnd-") if opts.tls else None)
    try:
        return listen(server, opts, tls_dir)
    finally:
        if tls_dir and not opts.tls_dir:
            shutil.rmtree(tls_dir, ignore_errors=True)


def split_address(address):
    host, _, port = address.rpartition(":")
    return host or "127.0.0.1", int(port)


def is_loopback(address):
    try:
        return ipaddress.ip_address(split_address(address)[0]).is_loopback
    except ValueError:
        return split_address(address)[0] == "localhost"


def serve_control(server, listener):
    """The control channel on TCP: each connection one JSON request per line,
    one JSON reply per line, as on standard input and output."""
    def serve(sock):
        try:
            with sock, sock.makefile("r", encoding="utf-8") as lines, sock.makefile("w", encoding="utf-8") as out:
                for line in lines:
                    if line.strip():
                        out.write(json.dumps(server.control(line)) + "\n")
                        out.flush()
        except OSError:
            pass  # the controller went away mid-line

    while True:
        try:
            sock, _ = listener.accept()
        except OSError:
            return
        threading.Thread(target=serve, args=(sock,), daemon=True).start()


def listen(server, opts, tls_dir):
    server.listener = socket.create_server(split_address(opts.listen))
    bound = "%s:%d" % server.listener.getsockname()[:2]
    server.config.address = bound
    ready = ["READY", ("ssl:" if opts.tls else "") + bound]
    if opts.tls:
        ready.append("fp=" + server.start_tls(tls_dir))
        if server.tls.cafile:
            ready.append("ca=" + server.tls.cafile)
    threading.Thread(target=server.accept_loop, daemon=True).start()
    if opts.control:
        control_listener = socket.create_server(split_address(opts.control))
        ready.append("control=%s:%d" % control_listener.getsockname()[:2])
        threading.Thread(target=serve_control, args=(server, control_listener), daemon=True).start()

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    reply_line = " ".join(ready)
    sys.stdout.write(reply_line + "\n")
    sys.stdout.flush()

    def control_loop():
        for line in sys.stdin:
            if line.strip():
                reply(server.control(line))
        stop.set()

    threading.Thread(target=control_loop, daemon=True).start()
    while not stop.wait(0.5):
        pass
    server.listener.close()
    return server.exit_status()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
