"""The session level of the test server: one connection's messages, the
server's protocol variables, the built-in answers to the RPC services, and
the built-in session used when no script is given.

A command on the wire: the client sends "protocol" (first call of the
connection only) and "user-<command>"; the server sends its own "protocol"
once, then the command's client- calls, then "release". When the server's
protocol names a "clientStatsFunc", the client may invoke it after "release"
with its transfer counters. At the end the client sends "release2" and
closes.
"""

import json
import os
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from tarnproto import tarnerr, tarnwire  # noqa: E402
from catalog import catalog  # noqa: E402

UNKNOWN_COMMAND = "Unknown command.  Try '%'tarn help'%' for info."

# Server protocol of a current server: level, add types, Unicode mode.
DEFAULT_PROTOCOL = [("server2", "54"), ("xfiles", "7"), ("unicode", "")]

# Variables whose values are secrets wherever they travel.
SECRET_NAMES = {b"password", b"passwd", b"token", b"token2", b"ticket"}
# Calls whose "data" is a secret (a ticket handed to the client).
SECRET_DATA_CALLS = {b"client-SetPassword"}


def b(value):
    if isinstance(value, bytes):
        return value
    return str(value).encode("utf-8")


def protocol_vars(overrides=None, base=DEFAULT_PROTOCOL):
    """The server's protocol variables: base with overrides applied in
    order (a value of None removes the name)."""
    pairs = list(base)
    if isinstance(overrides, dict):
        overrides = overrides.items()
    for name, value in overrides or ():
        pairs = [(n, v) for n, v in pairs if n != name]
        if value is not None:
            pairs.append((name, value))
    return pairs


class Msg:
    """A received message."""

    def __init__(self, named, args):
        self.named, self.args = named, args
        self.func = (tarnwire.lookup(named, b"func") or b"").decode("latin-1")

    def get(self, name):
        return tarnwire.lookup(self.named, b(name))

    def names(self):
        return [n.decode("latin-1") for n, _ in self.named if n != b"func"]

    def describe(self, limit=8):
        """Short text of the message for mismatch reports."""
        parts = [self.func or "(no func)"]
        parts += [show_value(a) for a in self.args]
        shown = [(n, v) for n, v in self.named if n != b"func"]
        parts += ["%s=%s" % (n.decode("latin-1"), show_value(v)) for n, v in shown[:limit]]
        if len(shown) > limit:
            parts.append("...")
        return " ".join(parts)


def show_value(value):
    text = value.decode("utf-8", "replace")
    if len(text) > 60:
        text = text[:57] + "..."
    return repr(text) if (not text or " " in text) else text


class Transcript:
    """JSON lines, one per message both ways; secrets redacted."""

    def __init__(self, path=None):
        self.lock = threading.Lock()
        self.path = path
        self.secret_replies = set()

    def note_prompt(self, variables):
        # The answer to a prompt carries the typed secret in "data".
        for name, value in variables:
            if name in (b"confirm",):
                self.secret_replies.add(value)

    def record(self, conn, direction, func, named, args):
        if not self.path:
            return
        secret_data = func in SECRET_DATA_CALLS or (direction == "recv" and func in self.secret_replies)
        variables = []
        for name, value in named:
            if name in SECRET_NAMES or (name == b"data" and secret_data):
                shown = "<redacted>"
            elif len(value) > 200:
                shown = "<%d bytes>" % len(value)
            else:
                shown = value.decode("utf-8", "replace")
            variables.append([name.decode("latin-1"), shown])
        line = {"conn": conn, "dir": direction, "func": func.decode("latin-1"),
                "args": [a.decode("utf-8", "replace") for a in args], "vars": variables}
        with self.lock, open(self.path, "a") as out:
            out.write(json.dumps(line) + "\n")


class Connection:
    """One client connection: framed messages with the transcript, and the
    server side of the compression handshake."""

    def __init__(self, link, number, transcript=None):
        self.link = link
        self.number = number
        self.transcript = transcript or Transcript()
        self.protocol_sent = False
        self.fseq = 0

    def send(self, func, variables=(), args=()):
        func = b(func)
        variables = [(b(n), b(v)) for n, v in variables]
        args = [b(a) for a in args]
        if func == b"client-Prompt":
            self.transcript.note_prompt(variables)
        self.transcript.record(self.number, "send", func, variables, args)
        self.link.send(tarnwire.message(func, variables, args))

    def send_protocol(self, variables):
        self.send("protocol", variables)
        self.protocol_sent = True

    def compress(self):
        """Asks the client to compress; everything sent after is deflated."""
        self.send("compress1")
        self.link.send_compressing()

    def flush(self):
        self.link.flush()

    def receive(self):
        """The next message; "compress2" switches the inflater on and is
        passed on too, so that a script sees it. Raises LinkEnded at the
        end of the link and BadFrame on a broken frame."""
        named, args = self.link.receive()
        msg = Msg(named, args)
        self.transcript.record(self.number, "recv", b(msg.func), named, args)
        if msg.func == "compress2":
            self.link.recv_compressing()
        elif msg.func == "compress1":
            # Never sent by a client; answered as the base service does.
            self.link.recv_compressing()
            self.send("compress2")
            self.link.send_compressing()
        return msg

    def flush1(self):
        """Starts a barrier; returns the variables flush2 must echo."""
        self.fseq += 1
        variables = [("himark", "2000"), ("fseq", str(self.fseq)), ("rseq", "0")]
        self.send("flush1", variables)
        return variables

    def close(self):
        try:
            self.link.flush()
        except (tarnwire.LinkEnded, OSError):
            pass


def message_vars(record, args=(), lfmts=None):
    """The dictionary form of one catalog record with its arguments."""
    return tarnerr.pack_dict([(record.code, record.fmt)], args, lfmts)


def mismatch_vars(text):
    """A fatal message that tells the client (and whoever reads its output)
    what the script expected and what came instead."""
    code = tarnerr.make_code(tarnerr.E_FATAL, 1, 0, 0, 0)
    return tarnerr.pack_dict([(code, "Test server: %text%")], [("text", text)])


class Config:
    """What a server answers with, shared by all its connections."""

    def __init__(self, protocol=None, discover="answer", address="127.0.0.1:0"):
        self.protocol = protocol_vars(protocol)
        self.discover = discover          # "answer" or "unknown"
        self.address = address


class BuiltinSession:
    """Serves a connection without a script: discover (answered, or refused
    as an unknown command), info (one tagged record), the statistics call,
    and "Unknown command." for everything else."""

    def __init__(self, config):
        self.config = config

    def run(self, conn):
        while True:
            try:
                msg = conn.receive()
            except tarnwire.LinkEnded:
                return
            if msg.func == "release2":
                continue
            if not msg.func.startswith("user-"):
                continue          # protocol, compress2, flush2, the stats call
            if not conn.protocol_sent:
                conn.send_protocol(self.config.protocol)
            self.command(conn, msg.func[5:], msg)
            conn.send("release")
            conn.flush()

    def command(self, conn, name, msg):
        if name == "discover" and self.config.discover == "answer":
            return
        if name == "info":
            conn.send("client-FstatInfo", self.info(conn, msg))
            return
        conn.send("client-Message", message_vars(catalog().find(UNKNOWN_COMMAND)))

    def info(self, conn, msg):
        level = dict(self.config.protocol).get("server2", "")
        return [("userName", msg.get("user") or b""), ("clientName", msg.get("client") or b""),
                ("clientHost", msg.get("host") or b""), ("clientCwd", msg.get("cwd") or b""),
                ("serverAddress", self.config.address), ("serverRoot", "/srv/tarntest"),
                ("serverVersion", "TarnTest/%s" % level), ("serverLicense", "none"),
                ("unicode", "enabled" if "unicode" in dict(self.config.protocol) else "disabled")]
