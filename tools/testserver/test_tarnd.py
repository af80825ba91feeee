"""Self-tests of the test server: the catalog reader, scripted mode and the
built-in session against a tiny raw client, and the server program over
TCP, TLS and standard streams."""

import glob
import hashlib
import json
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import catalog  # noqa: E402
import script  # noqa: E402
import session  # noqa: E402
from tarnproto import tarnerr, tarnwire  # noqa: E402
import tlsmaterial  # noqa: E402

# Every wait of these tests: it only ends one that hangs, so it is generous
# enough for a machine running several builds beside the suite.
WAIT = 60

class RawClient:
    """Speaks as a client would: answers flush1 and compress1 by itself."""

    def __init__(self, stream, timeout=WAIT):
        self.link = tarnwire.Link(stream, timeout=timeout)

    def call(self, func, variables=(), args=()):
        self.link.send(tarnwire.message(func.encode(), [(n.encode(), session.b(v)) for n, v in variables],
                                        [session.b(a) for a in args]))
        self.link.flush()

    def receive(self):
        while True:
            named, args = self.link.receive()
            msg = session.Msg(named, args)
            if msg.func == "flush1":
                self.call("flush2", [(n.decode(), v) for n, v in named if n != b"func"])
            elif msg.func == "compress1":
                self.link.recv_compressing()
                self.call("compress2")
                self.link.send_compressing()
            else:
                return msg

    def command(self, func, variables=(), args=()):
        """Sends a command; the messages up to and including release."""
        self.call(func, variables, args)
        got = []
        while not got or got[-1].func != "release":
            got.append(self.receive())
        return got


class Harness:
    """A script served in-process on one end of a socket pair."""

    def __init__(self, spec, config=None):
        self.config = config or session.Config()
        self.script = script.Script(spec, self.config)
        self.threads = []
        self.socks = []

    def connect(self):
        a, b = socket.socketpair()
        self.socks += [a, b]
        conn = session.Connection(tarnwire.Link(tarnwire.SocketStream(a), timeout=WAIT), len(self.threads) + 1)
        t = threading.Thread(target=self.script.run, args=(conn, script.closer_for(a)), daemon=True)
        t.start()
        self.threads.append(t)
        return RawClient(tarnwire.SocketStream(b)), b

    def verdict(self):
        return self.script.wait(WAIT)

    def close(self):
        for s in self.socks:
            try:
                s.close()
            except OSError:
                pass


def run_one(test, steps, client_part, config=None):
    """Runs one scripted connection; client_part(client) drives it; returns
    the verdict once the connection has ended."""
    h = Harness({"connections": [steps]}, config)
    test.addCleanup(h.close)
    client, sock = h.connect()
    client_part(client)
    sock.shutdown(socket.SHUT_RDWR)
    return h.verdict()


def make_catalog(test):
    """A catalog of one record, UnknownCommand with a code of its own, from a temporary table."""
    fd, path = tempfile.mkstemp(suffix=".json")
    test.addCleanup(os.remove, path)
    with os.fdopen(fd, "w") as f:
        json.dump([{"name": "MsgServer::UnknownCommand", "code": 3 << 28 | 1 << 16 | 7 << 10 | 1,
                    "fmt": session.UNKNOWN_COMMAND, "header": "msgs_server.h"}], f)
    return catalog.Catalog(path)


IDENTITY = [("client", "ws1"), ("cwd", "W:\\ws"), ("host", "box"), ("os", "NT"), ("user", "alice")]

class ExpectTest(unittest.TestCase):
    def check(self, step, variables=IDENTITY, args=(), func="user-info"):
        """Runs [step, release]; returns the mismatch text or None."""
        got = []

        def client(c):
            got.extend(c.command(func, variables, args))
        verdict = run_one(self, [step, {"release": {}}], client)
        if verdict["ok"]:
            self.assertEqual([m.func for m in got], ["protocol", "release"])
            return None
        self.assertEqual([m.func for m in got], ["protocol", "client-Message", "release"])
        self.assertEqual(got[1].get("code0"), b"%d" % tarnerr.make_code(4, 1, 0, 0, 0))
        self.assertIn(got[1].get("text").decode(), verdict["mismatches"][0])
        return verdict["mismatches"][0]

    def test_variable_and_argument_specs(self):
        cases = [
            ({"vars": {"client": "ws1"}}, None),
            ({"vars": {"client": "ws2"}}, "client is ws1, not ws2"),
            ({"vars": {"cwd": {"pattern": r"W:\\.*"}}}, None),
            ({"vars": {"cwd": {"pattern": "W:"}}}, "not matching"),
            ({"vars": {"host": {"present": True}, "initroot": {"absent": True}}}, None),
            ({"vars": {"progress": {"present": True}}}, "progress is absent"),
            ({"vars": {"host": {"absent": True}}}, "host is present"),
            ({"vars": {"os": {"hex": "4e54"}}}, None),
            ({"order": ["client", "cwd", "host", "os", "user"]}, None),
            ({"order": ["client", "user", "os"]}, "order is client,os,user"),
            ({"order": ["client", "language"]}, "missing language"),
            ({"args": []}, None),
            ({"args": ["-s"]}, "0 arguments, not 1"),
        ]
        for extra, reason in cases:
            with self.subTest(extra):
                text = self.check(dict({"expect": "user-info"}, **extra))
                if reason is None:
                    self.assertIsNone(text)
                else:
                    self.assertIn(reason, text)
                    self.assertIn("expected user-info", text)
                    self.assertIn("received user-info", text)

    def test_another_function(self):
        text = self.check({"expect": "user-info"}, func="user-help")
        self.assertIn("expected user-info; received user-help", text)

    def test_positional_arguments_and_captures(self):
        got = []

        def client(c):
            c.call("protocol", [("client", "100")])
            got.extend(c.command("user-fstat", IDENTITY, ["//depot/a", "-x"]))
        verdict = run_one(self, [
            {"expect": "protocol", "vars": {"client": "100"}},
            {"expect": "user-fstat", "args": ["//depot/a", {"pattern": "-."}], "capture": {"u": "user", "p": "nope"}},
            {"send": "client-FstatInfo", "vars": {"who": "${u}@x", "raw": {"capture": "u"}, "none": {"capture": "p"}}},
            {"release": {}}], client)
        self.assertTrue(verdict["ok"], verdict)
        self.assertEqual([m.func for m in got], ["protocol", "client-FstatInfo", "release"])
        self.assertEqual((got[1].get("who"), got[1].get("raw"), got[1].get("none")), (b"alice@x", b"alice", b""))

    def test_documented_example(self):
        with open(os.path.join(HERE, "scripts", "example.json")) as f:
            spec = json.load(f)
        got = []

        def client(c):
            c.call("protocol", [("cmpfile", ""), ("altSync", ""), ("client", "100")])
            got.extend(c.command("user-info", [("client", "ws1"), ("cwd", "W:\\"), ("host", "box"), ("os", "NT"),
                                               ("locale", "C"), ("user", "alice")]))
        h = Harness(spec)
        self.addCleanup(h.close)
        c, sock = h.connect()
        client(c)
        sock.close()
        self.assertTrue(h.verdict()["ok"], h.verdict())
        self.assertEqual(got[1].get("data"), b"hello alice")

    def test_connection_ends_early_or_goes_on(self):
        verdict = run_one(self, [{"expect": "user-info"}], lambda c: None)
        self.assertIn("expected user-info; the link ended", verdict["mismatches"][0])

        def extra(c):
            c.command("user-info", IDENTITY)
            c.call("user-more")
            self.assertEqual(c.receive().func, "client-Message")
        verdict = run_one(self, [{"expect": "user-info"}, {"release": {}}], extra)
        self.assertIn("expected the end of the connection; received user-more", verdict["mismatches"][0])
        # release2 and the end of the link are the proper end.
        verdict = run_one(self, [{"expect": "user-info"}, {"release": {}}],
                          lambda c: (c.command("user-info"), c.call("release2")))
        self.assertTrue(verdict["ok"], verdict)


class SendTest(unittest.TestCase):
    def serve(self, steps, config=None):
        got = []

        def client(c):
            got.extend(c.command("user-x", IDENTITY))
        verdict = run_one(self, [{"expect": "user-x"}] + steps + [{"release": {}}], client, config)
        self.assertTrue(verdict["ok"], verdict)
        return got

    def test_values_and_error_forms(self):
        got = self.serve([{"send": "client-Message", "args": ["a0"], "vars": {
            "h": {"hex": "00ff"}, "f": {"fill": "ab", "len": 3}, "m": {"md5": "abc"}, "n": 7,
            "t": {"text-error": {"severity": "failed", "generic": 2, "messages": [["x %s", ["v"]]]}},
            "bin": {"binary-error": {"messages": [{"fmt": "%a% and %b%", "severity": 2, "subsystem": 8,
                                                   "subcode": 5}], "args": {"a": "1"}, "walk": 0}}},
            "error": {"messages": [{"id": "Required parameter '%arg%' not set!"},
                                   {"fmt": "second %x%", "code": 99}],
                      "args": {"arg": "path"}, "lfmt": {"1": "zweite %x%"}}}])
        msg = got[1]
        self.assertEqual(msg.args, [b"a0"])
        self.assertEqual(msg.names()[:7], ["code0", "fmt0", "code1", "fmt1", "lfmt1", "arg", "h"])
        self.assertEqual(msg.get("code0"), b"%d" % tarnerr.make_code(4, 1, 33, 1, 9))
        self.assertEqual(msg.get("code1"), b"99")
        self.assertEqual((msg.get("h"), msg.get("f"), msg.get("n")), (b"\0\xff", b"ababab", b"7"))
        self.assertEqual(msg.get("m"), hashlib.md5(b"abc").hexdigest().upper().encode())
        self.assertEqual(msg.get("t"), tarnerr.pack_text(3, 2, [("x %s", ["v"])]))
        code = tarnerr.make_code(2, 2, 0, 8, 5)
        self.assertEqual(msg.get("bin"), tarnerr.pack_binary(3, 0, [(code, "%a% and %b%")], [("a", "1")], 0))

    def test_protocol_is_sent_once_and_can_be_changed(self):
        config = session.Config(protocol=[("clientStatsFunc", "ts-stats"), ("unicode", None)])
        got = self.serve([{"send": "client-OutputInfo", "vars": {"data": "x"}},
                          {"protocol": {"server2": None, "server": "20"}}], config)
        self.assertEqual([m.func for m in got], ["protocol", "client-OutputInfo", "protocol", "release"])
        self.assertEqual(got[0].named, [(b"server2", b"54"), (b"xfiles", b"7"), (b"clientStatsFunc", b"ts-stats"),
                                        (b"func", b"protocol")])
        self.assertEqual((got[2].get("server2"), got[2].get("server")), (None, b"20"))

    def test_barrier(self):
        got = self.serve([{"send": "client-CheckFile", "vars": {"confirm": "ts-add"}}, {"barrier": {}}])
        self.assertEqual([m.func for m in got], ["protocol", "client-CheckFile", "release"])

        def early(c):
            c.call("user-x")
            self.assertEqual(c.link.receive()[0][-1], (b"func", b"flush1"))
            c.call("ts-add")
            self.assertEqual([c.receive().func, c.receive().func], ["protocol", "client-Message"])
        verdict = run_one(self, [{"expect": "user-x"}, {"barrier": {}}, {"release": {}}], early)
        self.assertIn("expected flush2 himark=2000 fseq=1 rseq=0 (barrier); received ts-add",
                      verdict["mismatches"][0])

    def test_compression_both_ways(self):
        def client(c):
            got = c.command("user-x")
            self.assertEqual([m.func for m in got], ["protocol", "client-OutputText", "release"])
            self.assertEqual(got[1].get("data"), b"y" * 50000)
            c.call("user-y", [("data", "q" * 50000)])
            self.assertEqual(c.receive().func, "release")
            c.call("release2")
        verdict = run_one(self, [{"expect": "user-x"}, {"compress": {}},
                                 {"send": "client-OutputText", "vars": {"data": {"fill": "y", "len": 50000}}},
                                 {"release": {}}, {"expect": "user-y", "vars": {"data": {"pattern": "q{50000}"}}},
                                 {"release": {}}], client)
        self.assertTrue(verdict["ok"], verdict)


class FaultTest(unittest.TestCase):
    def test_faults(self):
        cases = [
            ({"fault": "bad-frame", "kind": "check"}, tarnwire.BadFrame, "check byte"),
            ({"fault": "bad-frame", "kind": "short"}, tarnwire.BadFrame, "length 10"),
            ({"fault": "bad-frame", "kind": "long"}, tarnwire.BadFrame, "length 536870911"),
            ({"fault": "bad-frame", "kind": "bad-var"}, tarnwire.BadFrame, "malformed"),
            ({"fault": "bad-frame", "kind": "truncated"}, tarnwire.LinkEnded, "partial"),
            ({"fault": "disconnect"}, tarnwire.LinkEnded, "end of stream"),
            ({"fault": "reset"}, tarnwire.LinkEnded, "end of stream"),
        ]
        for step, error, text in cases:
            with self.subTest(step):
                def client(c):
                    c.call("user-x")
                    if step["fault"] == "bad-frame":
                        self.assertEqual(c.receive().func, "protocol")
                    with self.assertRaisesRegex(error, text):
                        c.receive()
                steps = [{"expect": "user-x"}, step]
                if step["fault"] == "bad-frame" and step["kind"] != "truncated":
                    steps.append({"eof": {}})
                verdict = run_one(self, steps, client)
                self.assertTrue(verdict["ok"], verdict)

    def test_slow_reply(self):
        started = time.monotonic()
        verdict = run_one(self, [{"expect": "user-x"}, {"fault": "slow", "seconds": 0.3}, {"release": {}}],
                          lambda c: c.command("user-x"))
        self.assertTrue(verdict["ok"], verdict)
        self.assertGreaterEqual(time.monotonic() - started, 0.3)

    def test_unscripted_connection(self):
        h = Harness({"connections": []})
        self.addCleanup(h.close)
        client, sock = h.connect()
        got = client.command("user-info")
        self.assertEqual([m.func for m in got], ["protocol", "client-Message", "release"])
        sock.close()
        self.assertIn("expected no connection 1 (the script has 0)", h.verdict()["mismatches"][0])


class BuiltinTest(unittest.TestCase):
    def serve(self, config, func, variables=()):
        a, b = socket.socketpair()
        self.addCleanup(a.close)
        self.addCleanup(b.close)
        conn = session.Connection(tarnwire.Link(tarnwire.SocketStream(a), timeout=WAIT), 1)
        t = threading.Thread(target=session.BuiltinSession(config).run, args=(conn,), daemon=True)
        t.start()
        client = RawClient(tarnwire.SocketStream(b))
        client.call("protocol", [("client", "100")])
        got = client.command(func, variables)
        client.call("release2")
        b.shutdown(socket.SHUT_WR)
        t.join(5)
        self.assertFalse(t.is_alive())
        return got

    def test_discover_answers(self):
        got = self.serve(session.Config(), "user-discover")
        self.assertEqual([m.func for m in got], ["protocol", "release"])
        self.assertIsNotNone(got[0].get("unicode"))
        got = self.serve(session.Config(protocol={"unicode": None}), "user-discover")
        self.assertIsNone(got[0].get("unicode"))

    def test_unknown_command_carries_the_catalog_code(self):
        saved = catalog._catalog
        catalog._catalog = make_catalog(self)
        self.addCleanup(setattr, catalog, "_catalog", saved)
        for config, func in ((session.Config(discover="unknown"), "user-discover"), (session.Config(), "user-zap")):
            got = self.serve(config, func)
            self.assertEqual([m.func for m in got], ["protocol", "client-Message", "release"])
            self.assertEqual(got[1].get("code0"), b"%d" % (3 << 28 | 1 << 16 | 7 << 10 | 1))
            self.assertEqual(got[1].get("fmt0"), session.UNKNOWN_COMMAND.encode())

    def test_info_record(self):
        got = self.serve(session.Config(address="127.0.0.1:9"), "user-info", [("user", "alice"), ("client", "ws1")])
        self.assertEqual([m.func for m in got], ["protocol", "client-FstatInfo", "release"])
        info = got[1]
        self.assertEqual((info.get("userName"), info.get("clientName"), info.get("serverAddress")),
                         (b"alice", b"ws1", b"127.0.0.1:9"))


class TranscriptTest(unittest.TestCase):
    def test_secrets_are_redacted(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, "t.jsonl")
        got = []

        def client(c):
            got.extend(c.command("user-login", [("password", "p1")]))
            c.call("ts-pw", [("data", "p2"), ("user", "alice")])
            self.assertEqual(c.receive().func, "client-SetPassword")
            c.call("ts-other", [("data", "shown")])
        h = Harness([[{"expect": "user-login"},
                      {"send": "client-Prompt", "vars": {"data": "Enter password: ", "confirm": "ts-pw"}},
                      {"release": {}}, {"expect": "ts-pw"},
                      {"send": "client-SetPassword", "vars": {"data": "T1CKET"}}, {"expect": "ts-other"}]])
        self.addCleanup(h.close)
        a, b = socket.socketpair()
        h.socks += [a, b]
        conn = session.Connection(tarnwire.Link(tarnwire.SocketStream(a), timeout=WAIT), 1, session.Transcript(path))
        t = threading.Thread(target=h.script.run, args=(conn,), daemon=True)
        t.start()
        client(RawClient(tarnwire.SocketStream(b)))
        b.close()
        self.assertTrue(h.verdict()["ok"], h.verdict())
        with open(path) as f:
            lines = [json.loads(line) for line in f]
        text = json.dumps(lines)
        for secret in ("p1", "p2", "T1CKET"):
            self.assertNotIn(secret, text)
        self.assertIn("Enter password: ", text)
        self.assertIn("shown", text)


class ProgramTest(unittest.TestCase):
    """tarnd.py as a process: listener, control channel, exit status."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)

    def start(self, *args):
        p = subprocess.Popen([sys.executable, os.path.join(HERE, "tarnd.py"), "--transcript",
                              os.path.join(self.dir, "t.jsonl")] + list(args),
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.stop, p)
        ready = p.stdout.readline().split()
        self.assertEqual(ready[0], "READY")
        return p, ready

    def stop(self, p):
        if p.poll() is None:
            p.kill()
        p.wait(WAIT)
        for f in (p.stdin, p.stdout, p.stderr):
            f.close()

    def control(self, p, **request):
        p.stdin.write(json.dumps(request) + "\n")
        p.stdin.flush()
        return json.loads(p.stdout.readline())

    def write_script(self, spec):
        path = os.path.join(self.dir, "s.json")
        with open(path, "w") as f:
            json.dump(spec, f)
        return path

    def connect(self, address, context=None):
        host, port = address.rsplit(":", 1)
        sock = socket.create_connection((host, int(port)), timeout=WAIT)
        if context:
            sock = context.wrap_socket(sock, server_hostname=host)
        self.addCleanup(sock.close)
        return RawClient(tarnwire.SocketStream(sock)), sock

    def test_scripts_over_tcp_with_control_and_exit_status(self):
        p, ready = self.start()
        path = self.write_script({"protocol": {"clientStatsFunc": "ts-stats"}, "connections": [[
            {"expect": "user-info"}, {"release": {}},
            {"expect": "ts-stats", "vars": {"recvFileCount": "1"}}]]})
        self.assertEqual(self.control(p, op="script", path=path), {"ok": True})
        client, sock = self.connect(ready[1])
        got = client.command("user-info", [("password", "hunter2")])
        self.assertEqual(got[0].get("clientStatsFunc"), b"ts-stats")
        client.call("ts-stats", [("recvFileCount", "1")])
        client.call("release2")
        sock.close()
        self.assertEqual(self.control(p, op="wait", seconds=WAIT)["ok"], True)
        # A second script, whose only connection never comes.
        self.control(p, op="script", path=self.write_script([[{"expect": "user-info"}]]))
        verdict = self.control(p, op="wait", seconds=0.2)
        self.assertEqual(verdict["left"], ["connection 1 of 1 never came"])
        self.assertEqual(self.control(p, op="nonsense")["ok"], False)
        p.stdin.close()
        self.assertEqual(p.wait(WAIT), 3)
        self.assertIn("MISMATCH connection 1 of 1 never came", p.stderr.read())
        with open(os.path.join(self.dir, "t.jsonl")) as f:
            transcript = f.read()
        self.assertIn('"func": "user-info"', transcript)
        self.assertNotIn("hunter2", transcript)

    def test_sigterm_stops_it(self):
        p, _ = self.start()
        p.terminate()
        self.assertEqual(p.wait(WAIT), 0)

    def test_tls_variants(self):
        # Python's TLS client judges each certificate the server presents.
        cases = [("valid", None), ("self-signed", "self-signed"), ("expired", "expired"),
                 ("wrong-name", "mismatch")]
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        for variant, failure in cases:
            with self.subTest(variant):
                p, ready = self.start("--tls", variant, "--tls-dir", self.dir)
                self.assertTrue(ready[1].startswith("ssl:127.0.0.1:"))
                fp = ready[2][3:]
                address = ready[1][4:]
                ca = ready[3][3:] if len(ready) > 3 else None
                self.assertEqual(ca is not None, variant in ("valid", "wrong-name"))
                if variant == "expired":
                    # Trusted as its own root, so that only its dates fail.
                    ca = os.path.join(self.dir, "server1.crt")
                strict = ssl.create_default_context(cafile=ca) if ca else ssl.create_default_context()
                if failure:
                    with self.assertRaisesRegex(ssl.SSLCertVerificationError, failure):
                        self.connect(address, strict)
                else:
                    client, _ = self.connect(address, strict)
                    self.assertEqual(client.command("user-discover")[-1].func, "release")
                loose = ssl.create_default_context()
                loose.check_hostname = False
                loose.verify_mode = ssl.CERT_NONE
                _, sock = self.connect(address, loose)
                self.assertEqual(self.peer_fingerprint(sock), fp)
                if variant == "self-signed":
                    rotated = self.control(p, op="rotate-key")["fp"]
                    self.assertNotEqual(rotated, fp)
                    _, sock = self.connect(address, loose)
                    self.assertEqual(self.peer_fingerprint(sock), rotated)
                self.stop(p)

    def peer_fingerprint(self, sock):
        pem = ssl.DER_cert_to_PEM_cert(sock.getpeercert(binary_form=True))
        path = os.path.join(self.dir, "peer.pem")
        with open(path, "w") as f:
            f.write(pem)
        return tlsmaterial.fingerprint(path)

    def test_standard_streams(self):
        path = self.write_script([[{"expect": "user-info"}, {"send": "client-OutputInfo", "vars": {"data": "x"}},
                                   {"release": {}}]])
        p = subprocess.Popen([sys.executable, os.path.join(HERE, "tarnd.py"), "--stdio", "--script", path],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(self.stop, p)
        client = RawClient(tarnwire.FdStream(p.stdout.fileno(), p.stdin.fileno()))
        client.call("protocol")
        self.assertEqual([m.func for m in client.command("user-info")], ["protocol", "client-OutputInfo", "release"])
        client.call("release2")
        p.stdin.close()
        self.assertEqual(p.wait(WAIT), 0)

    def test_standard_streams_share_a_script_across_processes(self):
        state = os.path.join(self.dir, "state")
        path = self.write_script([[{"expect": "user-a"}, {"release": {}}], [{"expect": "user-b"}, {"release": {}}],
                                  [{"expect": "user-c"}]])
        sent = ["user-a", "user-x"]
        for func in sent:
            p = subprocess.Popen([sys.executable, os.path.join(HERE, "tarnd.py"), "--stdio", "--script", path,
                                  "--state", state], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
            self.addCleanup(self.stop, p)
            client = RawClient(tarnwire.FdStream(p.stdout.fileno(), p.stdin.fileno()))
            client.command(func)
            p.stdin.close()
            self.assertEqual(p.wait(WAIT), 0 if func == "user-a" else 3)
        judge = subprocess.run([sys.executable, os.path.join(HERE, "tarnd.py"), "--judge", state, "--script", path,
                                "--seconds", "0.1"], stdout=subprocess.PIPE, text=True)
        self.assertEqual(judge.returncode, 3)
        verdict = json.loads(judge.stdout)
        self.assertEqual(len(verdict["mismatches"]), 1)
        self.assertIn("connection 2 step 1: expected user-b; received user-x", verdict["mismatches"][0])
        self.assertEqual(verdict["left"], ["connection 3 of 3 never came"])


if __name__ == "__main__":
    unittest.main()
