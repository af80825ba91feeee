"""Scripted mode: each connection, in accept order, runs a list of steps.

A script is a JSON object (or the same as a Python dict):
    {"protocol": {name: value or null},     server protocol for this script
     "connections": [[step, ...], ...]}
A step is an object whose first key names its kind:
    {"expect": func, "args": [v...], "vars": {name: v}, "order": [name...],
     "capture": {key: name}}
        the next message from the client. v: "text" (exact; "${key}" is a
        capture), {"pattern": regex} (whole value), {"present": true},
        {"absent": true}, {"hex": "..."}. "order": these names are present
        and appear in this order. A client's first "protocol" message is
        taken silently unless the first step expects it.
    {"send": func, "vars": {name: value}, "args": [value...],
     "error": {"messages": [msg...], "args": {...}, "lfmt": {"0": fmt}}}
        a call to the client; "error" adds the dictionary form. value:
        "text", {"hex": ...}, {"fill": "x", "len": n}, {"capture": key},
        {"text-error": {"severity": 3, "generic": 1, "messages": [[printf, [values]]]}},
        {"binary-error": {"severity": 3, "generic": 1, "messages": [msg...], "args": {...}, "walk": n}}.
        msg: {"id": catalog name or format} or {"severity": s, "generic": g,
        "subsystem": n, "subcode": n, "fmt": f} or {"code": c, "fmt": f}.
    {"protocol": {name: value or null}}    the server's protocol now
    {"release": {vars}}                    end of the command
    {"barrier": {}}                        flush1; the next message must be its flush2
    {"compress": {}}                       compress1; deflate from then on
    {"raw": "hex"}                         bytes straight onto the link
    {"fault": "disconnect" | "reset" | "slow" | "bad-frame", "seconds": s,
     "kind": "check" | "short" | "long" | "bad-var" | "truncated"}
    {"eof": {}}                            the client ends the connection
The server sends its protocol by itself before its first call of a
connection. After the last step the client may send "release2" and close;
anything else is a mismatch. A mismatch is answered with a fatal
client-Message naming what was expected and what came, then "release", and
is kept for the judge (control command "wait", or the exit status 3).
"""

import hashlib
import json
import os
import re
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from tarnproto import tarnerr, tarnwire  # noqa: E402
from catalog import catalog  # noqa: E402
from session import b, mismatch_vars, protocol_vars, show_value  # noqa: E402

STEP_KINDS = ("expect", "send", "protocol", "release", "barrier", "compress", "raw", "fault", "eof")


class Mismatch(Exception):
    pass


class Closed(Exception):
    """The script closed the connection itself."""


def load(path):
    with open(path) as f:
        return json.load(f)


def kind_of(step):
    for key in step:
        if key in STEP_KINDS:
            return key
    raise ValueError("step %r has no kind (one of %s)" % (step, ", ".join(STEP_KINDS)))


def describe_step(step):
    kind = kind_of(step)
    if kind == "expect":
        parts = [step["expect"]]
        parts += [json.dumps(a) for a in step.get("args", [])]
        parts += ["%s=%s" % (n, json.dumps(v)) for n, v in step.get("vars", {}).items()]
        if step.get("order"):
            parts.append("in order %s" % ",".join(step["order"]))
        return " ".join(parts)
    if kind == "barrier":
        return "flush2 (barrier)"
    return "%s %s" % (kind, json.dumps(step[kind]))


class Script:
    """The steps of every connection and what became of them; shared by
    the connection threads and the control channel."""

    def __init__(self, spec, config):
        if isinstance(spec, list):
            spec = {"connections": spec}
        self.connections = spec.get("connections", [])
        for steps in self.connections:
            for step in steps:
                kind_of(step)
        self.protocol = protocol_vars(spec.get("protocol"), config.protocol)
        self.cond = threading.Condition()
        self.taken = 0
        self.ended = 0
        self.mismatches = []

    def take(self, number=None):
        """The next connection's number and steps; a server serving one
        connection per process is told its number."""
        with self.cond:
            if number is not None:
                self.taken = self.ended = number - 1
            index = self.taken
            self.taken += 1
        steps = self.connections[index] if index < len(self.connections) else None
        return index + 1, steps

    def report(self, text):
        with self.cond:
            self.mismatches.append(text)
            self.cond.notify_all()

    def end(self):
        with self.cond:
            self.ended += 1
            self.cond.notify_all()

    def finished(self):
        return self.taken >= len(self.connections) and self.ended >= self.taken

    def verdict(self):
        with self.cond:
            left = ["connection %d of %d never came" % (i + 1, len(self.connections))
                    for i in range(self.taken, len(self.connections))]
            if self.ended < self.taken:
                left.append("%d connection(s) still open" % (self.taken - self.ended))
            return {"ok": not self.mismatches and not left, "mismatches": list(self.mismatches),
                    "left": left, "connections": self.taken}

    def wait(self, seconds):
        with self.cond:
            self.cond.wait_for(self.finished, timeout=seconds)
        return self.verdict()

    def run(self, conn, closer=None, number=None):
        number, steps = self.take(number)
        try:
            Runner(self, conn, number, steps, closer).run()
        finally:
            self.end()


class Runner:
    def __init__(self, script, conn, number, steps, closer):
        self.script, self.conn, self.number = script, conn, number
        self.steps = steps
        self.closer = closer
        self.captures = {}
        self.position = 0
        self.seen_first = False

    # -- the loop
    def run(self):
        try:
            if self.steps is None:
                raise Mismatch("expected no connection %d (the script has %d); received one" %
                               (self.number, len(self.script.connections)))
            for self.position, step in enumerate(self.steps, 1):
                getattr(self, "step_" + kind_of(step))(step)
            self.position += 1
            self.expect_end()
        except Closed:
            pass
        except Mismatch as m:
            self.fail(str(m), answer=True)
        except tarnwire.LinkEnded as e:
            self.fail("expected %s; the link ended (%s)" % (self.expected(), e), answer=False)
        except tarnwire.BadFrame as e:
            self.fail("expected %s; received a bad frame (%s)" % (self.expected(), e), answer=False)
        finally:
            self.conn.close()

    def expected(self):
        if self.steps and self.position <= len(self.steps):
            return describe_step(self.steps[self.position - 1])
        return "the end of the connection"

    def fail(self, text, answer):
        where = "connection %d step %d: " % (self.number, self.position)
        self.script.report(where + text)
        if answer:
            self.answer_mismatch(where + text)

    def answer_mismatch(self, text):
        """Ends the client's command with the mismatch, and every later
        command of the connection too, until the client goes."""
        try:
            self.ensure_protocol()
            while True:
                self.conn.send("client-Message", mismatch_vars(text))
                self.conn.send("release")
                self.conn.flush()
                while not self.conn.receive().func.startswith("user-"):
                    pass
        except (tarnwire.LinkEnded, tarnwire.BadFrame, OSError):
            pass

    def receive(self):
        while True:
            msg = self.conn.receive()
            first = not self.seen_first
            self.seen_first = True
            if msg.func == "compress2":
                continue
            if msg.func == "protocol" and first and not self.expects_protocol():
                continue
            return msg

    def expects_protocol(self):
        step = self.steps[self.position - 1] if self.position <= len(self.steps) else {}
        return step.get("expect") == "protocol"

    def ensure_protocol(self):
        if not self.conn.protocol_sent:
            self.conn.send_protocol(self.script.protocol)

    def expect_end(self):
        """After the last step: "release2" and the end of the link."""
        try:
            msg = self.receive()
            if msg.func == "release2":
                msg = self.receive()
        except tarnwire.LinkEnded:
            return
        raise Mismatch("expected the end of the connection; received %s" % msg.describe())

    # -- steps
    def step_expect(self, step):
        msg = self.receive()
        reason = self.match(step, msg)
        if reason:
            raise Mismatch("expected %s; received %s (%s)" % (describe_step(step), msg.describe(), reason))
        for key, name in step.get("capture", {}).items():
            value = msg.get(name)
            self.captures[key] = value if value is not None else b""

    def match(self, step, msg):
        if msg.func != step["expect"]:
            return "another function"
        if "args" in step:
            want = step["args"]
            if len(want) != len(msg.args):
                return "%d arguments, not %d" % (len(msg.args), len(want))
            for i, (spec, value) in enumerate(zip(want, msg.args)):
                reason = self.match_value(spec, value)
                if reason:
                    return "argument %d %s" % (i, reason)
        for name, spec in step.get("vars", {}).items():
            reason = self.match_value(spec, msg.get(name))
            if reason:
                return "%s %s" % (name, reason)
        order = step.get("order", [])
        names = msg.names()
        missing = [n for n in order if n not in names]
        if missing:
            return "missing %s" % ",".join(missing)
        got = sorted(order, key=names.index)
        if got != order:
            return "order is %s" % ",".join(got)
        return None

    def match_value(self, spec, value):
        if isinstance(spec, dict) and spec.get("absent"):
            return None if value is None else "is present (%s)" % _text(value)
        if value is None:
            return "is absent"
        if isinstance(spec, dict) and spec.get("present"):
            return None
        if isinstance(spec, dict) and "pattern" in spec:
            if re.fullmatch(self.subst(spec["pattern"]), value.decode("utf-8", "replace"), re.S):
                return None
            return "is %s, not matching %s" % (_text(value), spec["pattern"])
        want = self.value(spec)
        return None if value == want else "is %s, not %s" % (_text(value), _text(want))

    def step_send(self, step):
        self.ensure_protocol()
        variables = []
        if "error" in step:
            variables += self.dict_form(step["error"])
        variables += [(name, self.value(v)) for name, v in step.get("vars", {}).items()]
        self.conn.send(step["send"], variables, [self.value(a) for a in step.get("args", [])])

    def step_protocol(self, step):
        self.conn.send_protocol(protocol_vars(step["protocol"], self.script.protocol))

    def step_release(self, step):
        self.ensure_protocol()
        self.conn.send("release", [(n, self.value(v)) for n, v in (step["release"] or {}).items()])
        self.conn.flush()

    def step_barrier(self, step):
        echo = self.conn.flush1()
        self.conn.flush()
        msg = self.receive()
        if msg.func != "flush2" or any(msg.get(n) != b(v) for n, v in echo):
            raise Mismatch("expected flush2 %s (barrier); received %s" %
                           (" ".join("%s=%s" % nv for nv in echo), msg.describe()))

    def step_compress(self, step):
        self.conn.compress()

    def step_raw(self, step):
        self.conn.link.send_raw(bytes.fromhex(step["raw"]))

    def step_eof(self, step):
        self.expect_end()

    def step_fault(self, step):
        fault = step["fault"]
        if fault == "slow":
            self.conn.flush()
            time.sleep(min(float(step.get("seconds", 1)), 30))
        elif fault in ("disconnect", "reset"):
            self.conn.flush()
            if self.closer:
                self.closer(fault == "reset")
            raise Closed()
        elif fault == "bad-frame":
            self.ensure_protocol()
            self.conn.link.send_raw(bad_frame(step.get("kind", "check")))
            if step.get("kind") == "truncated" and self.closer:
                self.closer(False)
                raise Closed()
        else:
            raise ValueError("unknown fault %r" % fault)

    # -- values
    def subst(self, text):
        return re.sub(r"\$\{(\w+)\}", lambda m: self.captures[m.group(1)].decode("utf-8", "replace"), text)

    def value(self, spec):
        if isinstance(spec, str):
            return self.subst(spec).encode("utf-8")
        if isinstance(spec, (int, float)):
            return str(spec).encode()
        if "hex" in spec:
            return bytes.fromhex(spec["hex"])
        if "fill" in spec:
            return spec["fill"].encode("latin-1") * int(spec["len"])
        if "capture" in spec:
            return self.captures[spec["capture"]]
        if "md5" in spec:
            return hashlib.md5(self.value(spec["md5"])).hexdigest().upper().encode()
        if "text-error" in spec:
            e = spec["text-error"]
            return tarnerr.pack_text(_severity(e.get("severity", 3)), e.get("generic", 0),
                                     [(f, [self.value(v) for v in vals]) for f, vals in e["messages"]])
        if "binary-error" in spec:
            e = spec["binary-error"]
            return tarnerr.pack_binary(_severity(e.get("severity", 3)), e.get("generic", 0),
                                       [message_id(m) for m in e["messages"]],
                                       [(n, self.value(v)) for n, v in e.get("args", {}).items()],
                                       e.get("walk"))
        raise ValueError("unknown value %r" % spec)

    def dict_form(self, error):
        messages = [message_id(m) for m in error["messages"]]
        args = [(n, self.value(v)) for n, v in error.get("args", {}).items()]
        lfmts = {int(i): f for i, f in error.get("lfmt", {}).items()}
        return tarnerr.pack_dict(messages, args, lfmts)


def message_id(spec):
    """(code, fmt) of a message spec: a catalog record, or fields."""
    if "id" in spec:
        record = catalog().find(spec["id"])
        return record.code, record.fmt
    fmt = spec["fmt"]
    if "code" in spec:
        return int(spec["code"]), fmt
    argc = len(set(p.lstrip("!") for p in tarnerr.placeholders(fmt)))
    return tarnerr.make_code(_severity(spec.get("severity", 3)), argc, spec.get("generic", 0),
                             spec.get("subsystem", 0), spec.get("subcode", 0)), fmt


def bad_frame(kind):
    """Bytes that break the frame format in one way."""
    body = tarnwire.encode([(b"func", b"client-OutputInfo")])
    if kind == "check":
        good = tarnwire.frame(body)
        return bytes([good[0] ^ 1]) + good[1:]
    if kind in ("short", "long"):
        header = struct.pack("<I", 10 if kind == "short" else tarnwire.MAX_BODY + 1)
        return bytes([header[0] ^ header[1] ^ header[2] ^ header[3]]) + header + body
    if kind == "bad-var":
        broken = b"data\0" + struct.pack("<I", 1000) + b"xy\0" + body
        return tarnwire.frame(broken)
    if kind == "truncated":
        return tarnwire.frame(body + b"x" * 50)[:-30]
    raise ValueError("unknown bad frame %r" % kind)


def _severity(value):
    return tarnerr.SEVERITY_NAMES[value] if isinstance(value, str) else int(value)


def _text(value):
    return show_value(value) if value is not None else "(absent)"


def closer_for(sock):
    """Closes a socket now; with reset, the peer sees a reset, not an end."""
    def close(reset):
        try:
            if reset:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            else:
                sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        sock.close()
    return close
