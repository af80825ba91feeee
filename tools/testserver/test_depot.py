"""Self-tests of the stateful depot, driven by a small fake client that
answers the file calls over a workspace folder of its own (the formulas
of its answers come from python3's hashlib, not from the server)."""

import base64
import hashlib
import json
import os
import random
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import chunkmap  # noqa: E402
import depot  # noqa: E402
import depotstate  # noqa: E402
import mangler  # noqa: E402
import session  # noqa: E402
from tarnproto import tarnerr, tarnwire  # noqa: E402
from test_tarnd import WAIT, RawClient  # noqa: E402


def md5(data):
    return hashlib.md5(data if isinstance(data, bytes) else data.encode()).hexdigest().upper()


def b3_map(path):
    """The map of a workspace file with digests from b3sum, the reference
    BLAKE3 tool (the server's chunk maps are what is judged)."""
    with open(path, "rb") as f:
        data = f.read()
    entries = []
    for off, n in chunkmap.chunks(data):
        out = subprocess.run(["b3sum", "--no-names", "-"], input=data[off:off + n], capture_output=True, check=True)
        entries.append((off, n, bytes.fromhex(out.stdout.decode().strip())))
    return chunkmap.ChunkMap(entries)


class FakeClient(RawClient):
    """One connection of a user on a workspace: runs commands and answers
    the server's calls as the client library would."""

    def __init__(self, stream, root, user="alice", client="ws", password=None, daddr=None, chunking=False):
        super().__init__(stream)
        self.call("protocol", [("cmpfile", ""), ("client", "100")] + ([("chunking", "")] if chunking else []))
        self.server_maps = {}
        self.root, self.user, self.client = root, user, client
        self.password, self.ticket, self.daddr = password, None, daddr
        self.form = ""
        self.handles, self.failed = {}, set()
        self.corrupt_send = False

    def run(self, cmd, *args):
        """(texts of messages, stat records) of one command."""
        self.call("user-" + cmd, [("client", self.client), ("cwd", self.root), ("host", "box"), ("os", "NT"),
                                  ("user", self.user)], args)
        texts, stats = [], []
        while True:
            msg = self.receive()
            if msg.func == "release":
                return texts, stats
            if msg.func == "client-Message":
                v = {n.decode(): x.decode() for n, x in msg.named}
                texts.append((tarnerr.severity_of(int(v["code0"])), tarnerr.expand(v["fmt0"], v)))
            elif msg.func == "client-FstatInfo":
                stats.append({n.decode(): x.decode("utf-8", "replace") for n, x in msg.named if n != b"func"})
            elif msg.func == "client-OutputBinary":
                texts.append((0, msg.get("data").decode()))
            elif msg.func.startswith("client-"):
                getattr(self, "on_" + msg.func[7:])(msg)

    def text(self, cmd, *args):
        return "\n".join(t for _, t in self.run(cmd, *args)[0])

    def reply(self, msg, func_var, extra=()):
        echo = [(n.decode(), v) for n, v in msg.named if n not in (b"func", b"data")]
        self.call(msg.get(func_var).decode(), echo + list(extra))

    def s(self, msg, name):
        v = msg.get(name)
        return v.decode() if v is not None else None

    def daddr_mix(self, value, extra):
        if self.daddr:
            extra.append(("daddr", self.daddr))
            return md5(value + self.daddr)
        return value

    # -- calls
    def on_Crypto(self, msg):
        secret = self.ticket or (md5(self.password) if self.password else "")
        extra = []
        token = self.daddr_mix(md5(self.s(msg, "token") + secret), extra) if secret else ""
        self.call(self.s(msg, "confirm"), [("token", token)] + extra)

    def on_Prompt(self, msg):
        extra = []
        if msg.get("mangle") is not None:
            answer = mangler.mangle_string(self.password, md5(self.s(msg, "mangle") + self.user))
        else:
            answer = self.daddr_mix(md5(md5(self.password) + self.s(msg, "digest")), extra)
        self.reply(msg, "confirm", [("data", answer)] + extra)

    def on_SetPassword(self, msg):
        ticket = self.s(msg, "data")
        if msg.get("digest") is not None:
            ticket = mangler.xor_hex(mangler.mangle_block(self.s(msg, "digest"), md5(self.password), True), ticket)
        self.ticket = ticket if self.s(msg, "data2") == "login" else None

    def on_CheckFile(self, msg):
        path = self.s(msg, "path")
        if os.path.isdir(path):
            return
        with open(path, "rb") as f:
            kind = "binary" if b"\0" in f.read() else "text"
        self.reply(msg, "confirm", [("type", kind), ("status", "exists")])

    def on_ChmodFile(self, msg):
        os.chmod(self.s(msg, "path"), 0o644 if self.s(msg, "perms") == "rw" else 0o444)
        self.reply(msg, "confirm")

    def on_OpenFile(self, msg):
        self.handles[self.s(msg, "handle")] = [self.s(msg, "path"), bytearray(), self.s(msg, "digest"),
                                               self.s(msg, "perms")]
        if self.s(msg, "handle") == "sync":
            self.failed.discard("sync")

    def on_ChunkMap(self, msg):
        theirs = chunkmap.ChunkMap.parse(msg.get("chunkMap"))
        path = self.s(msg, "path")
        self.server_maps[path] = theirs
        missing = theirs.missing(b3_map(path))
        if not missing:
            self.reply(msg, "confirm", [("status", "same"), ("index", "0")])
            return
        data = "".join(d.hex() for _, _, d in missing)
        self.reply(msg, "confirm", [("status", "exists"), ("index", "0"), ("total", str(len(missing))),
                                    ("count", str(len(missing))), ("data", data), ("digest", md5(data))])

    def on_WriteFileChunks(self, msg):
        entry = self.handles[self.s(msg, "handle")]
        path, data = entry[0], entry[1]
        if len(entry) == 4:
            # First chunk: what the workspace file holds is copied into place.
            with open(path, "rb") as f:
                old = f.read()
            mine = {d: (off, n) for off, n, d in b3_map(path).entries}
            positions = {}
            for off, n, d in self.server_maps.pop(path).entries:
                data.extend(b"\0" * max(0, off + n - len(data)))
                if d in mine:
                    data[off:off + n] = old[mine[d][0]:mine[d][0] + n]
                else:
                    positions.setdefault(d.hex(), []).append(off)
            entry.append(positions)
        chunk = msg.get("data")
        for off in entry[4].get(self.s(msg, "hash"), []):
            data[off:off + len(chunk)] = chunk

    def on_WriteFile(self, msg):
        self.handles[self.s(msg, "handle")][1] += msg.get("data")

    def on_CloseFile(self, msg):
        handle = self.s(msg, "handle")
        path, data, digest, perms = self.handles.pop(handle)[:4]
        if digest and md5(bytes(data)) != digest:
            self.failed.add(handle)
            return
        if os.path.exists(path):
            os.chmod(path, 0o644)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.chmod(path + ".tmp", 0o644 if perms == "rw" else 0o444)
        os.replace(path + ".tmp", path)

    def on_Ack(self, msg):
        handle = self.s(msg, "handle")
        failed = handle in self.failed
        self.failed.discard(handle)
        self.reply(msg, "decline" if failed else "confirm")

    def on_DeleteFile(self, msg):
        if os.path.exists(self.s(msg, "path")):
            os.unlink(self.s(msg, "path"))
        if msg.get("confirm"):
            self.reply(msg, "confirm")

    def on_MoveFile(self, msg):
        os.rename(self.s(msg, "path"), self.s(msg, "path2"))
        self.reply(msg, "confirm")

    def on_ReceiveFiles(self, msg):
        """Runs "transmit" on as many new connections as the server asks."""
        failures = []

        def worker():
            w = self.spawn()
            try:
                texts = w.run("transmit", "-t" + self.s(msg, "token"))[0]
                failures.extend(t for sev, t in texts if sev >= tarnerr.E_WARN)
            except tarnwire.LinkEnded as e:
                failures.append(str(e))
        threads = [threading.Thread(target=worker) for _ in range(int(self.s(msg, "peer")))]
        for t in threads:
            t.start()
        for t in threads:
            t.join(10)
        self.workers = len(threads)
        if failures and msg.get("confirm") is not None:
            self.reply(msg, "confirm")

    def on_InputData(self, msg):
        self.reply(msg, "confirm", [("data", self.form)])

    def on_SendFile(self, msg):
        with open(self.s(msg, "path"), "rb") as f:
            data = f.read()
        if self.s(msg, "serverDigest") == md5(data):
            self.reply(msg, "confirm", [("status", "same"), ("digest", md5(data))])
            return
        self.reply(msg, "open", [("fileSize", str(len(data)))])
        sent = bytes([data[0] ^ 1]) + data[1:] if self.corrupt_send and data else data
        self.call(self.s(msg, "write"), [("handle", self.s(msg, "handle")), ("data", sent)])
        os.chmod(self.s(msg, "path"), 0o644 if self.s(msg, "perms") == "rw" else 0o444)
        self.reply(msg, "confirm", [("fileSize", str(len(data))), ("digest", md5(data))])


class DepotTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        self.depot = depot.Depot(session.Config())
        self.socks, self.threads = [], []
        self.addCleanup(self.close)

    def close(self):
        # The client's end goes first, so that each session sees the end of
        # its link and stops before its own socket is closed.
        for client_end in self.socks[1::2]:
            client_end.close()
        for t in self.threads:
            t.join(5)
        for s in self.socks[::2]:
            s.close()

    def connect(self, user="alice", client="ws", **kw):
        root = os.path.join(self.dir, client)
        os.makedirs(root, exist_ok=True)
        a, b = socket.socketpair()
        self.socks += [a, b]
        conn = session.Connection(tarnwire.Link(tarnwire.SocketStream(a), timeout=WAIT), len(self.socks))
        t = threading.Thread(target=self.serve, args=(conn,), daemon=True)
        t.start()
        self.threads.append(t)
        return FakeClient(tarnwire.SocketStream(b), root, user, client, **kw)

    def serve(self, conn):
        try:
            depot.DepotSession(self.depot).run(conn)
        except tarnwire.LinkEnded:
            pass
        finally:
            conn.link.stream.sock.shutdown(socket.SHUT_RDWR)   # as the program closes its socket

    def control(self, **request):
        answer = self.depot.control(request)
        self.assertTrue(answer["ok"], answer)
        return answer

    def state(self):
        return self.control(op="dump")["state"]

    def write(self, c, name, data):
        path = os.path.join(c.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.exists(path):
            os.chmod(path, 0o644)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def submit(self, c, desc, *files, opts=()):
        c.form = "Change:\tnew\nDescription:\t%s\nFiles:\t\n%s" % (desc, "".join("\t%s\n" % f for f in files))
        return c.run("submit", *opts, "-i")

    def seed_file(self, name="//depot/a.txt", *contents):
        self.control(op="seed", state={"files": {name: [{"content": t, "user": "bob", "desc": "r%d" % i}
                                                        for i, t in enumerate(contents, 1)]}})


class StateTest(DepotTest):
    def test_seed_dump_and_controls(self):
        self.control(op="seed", state={
            "users": {"alice": {"password": "pw"}},
            "clients": {"ws": {"owner": "alice", "root": "C:\\ws", "view": [["//depot/...", "//ws/..."]]}},
            "files": {"//depot/a.psd": [{"content": "one", "type": "binary+l"}, {"content": "two"}]},
            "jobs": {"job1": {"status": "open", "description": "fix it"}}})
        self.control(op="add-revision", depotFile="//depot/a.psd", content64="AAE=", user="bob", desc="by bob")
        self.control(op="open", depotFile="//depot/a.psd", user="bob", client="ws2", lock=True)
        self.control(op="set-level", level=28)
        s = self.state()
        revs = s["files"]["//depot/a.psd"]
        self.assertEqual([(r["rev"], r["action"], r["type"], r["user"], r["change"]) for r in revs],
                         [(1, "add", "binary+l", "admin", 1), (2, "edit", "binary+l", "admin", 2),
                          (3, "edit", "binary+l", "bob", 3)])
        self.assertEqual(revs[2]["digest"], md5(b"\0\1"))
        self.assertEqual(s["opened"], [{"client": "ws2", "depotFile": "//depot/a.psd", "user": "bob", "action": "edit",
                                        "change": "default", "type": "binary+l", "rev": 3, "locked": True}])
        self.assertEqual(self.control(op="dump")["protocol"]["server2"], "28")
        # A dump seeds an equal depot.
        other = depot.Depot(session.Config())
        other.control({"op": "seed", "state": s})
        self.assertEqual(other.state.to_json()["files"], s["files"])

    def test_view_and_type_codes(self):
        view = depotstate.State().client("ws", "a", "/r")
        view.view = depotstate.View([["//depot/...", "//ws/..."], ["-//depot/private/...", "//ws/private/..."],
                                           ["//other/x.txt", "//ws/y/x.txt"]])
        self.assertEqual(view.local_path("//depot/d/a.txt"), "/r/d/a.txt")
        self.assertIsNone(view.local_path("//depot/private/a"))
        self.assertEqual(view.local_path("//other/x.txt"), "/r/y/x.txt")
        win = depotstate.State().client("ws", "a", "C:\\ws")
        self.assertEqual(win.local_path("//depot/d/a.psd"), "C:\\ws\\d\\a.psd")
        codes = {"text": "0", "binary": "1", "binary+l": "1", "xtext": "2", "text+x": "2", "xbinary": "3",
                 "symlink": "4", "unicode": "8", "utf8": "k", "utf16": "o", "xutf8": "m", "ctext": "0"}
        self.assertEqual({n: depotstate.type_code(n) for n in codes}, codes)


class AuthTest(DepotTest):
    def test_password_login_ticket_and_expiry(self):
        self.control(op="seed", state={"users": {"alice": {"password": "secret"}}})
        c = self.connect()
        self.assertEqual(c.run("opened")[0], [(tarnerr.E_FAILED, depot.PASSWORD_UNSET)])
        c.password = "wrong"
        self.assertEqual(c.text("login"), "Password invalid.")
        c.password = "secret"
        self.assertEqual(c.text("login"), "User alice logged in.")
        tickets = self.state()["users"]["alice"]["tickets"]
        self.assertEqual(list(tickets), [c.ticket])
        c.password = None           # the ticket alone now opens the door
        self.assertEqual(c.text("opened"), "File(s) not opened on this client.")
        self.control(op="expire-tickets", user="alice")
        self.assertEqual(c.run("opened")[0], [(tarnerr.E_FAILED, depot.SESSION_EXPIRED)])
        c.password = "secret"
        c.run("login")
        self.assertEqual(c.text("logout"), "User alice logged out.")
        self.assertIsNone(c.ticket)
        self.assertEqual(self.state()["users"]["alice"]["tickets"], {})

    def test_daddr_enters_digests_from_level_29(self):
        self.control(op="seed", state={"users": {"alice": {"password": "pw"}}})
        for level, mixes in ((28, False), (29, True)):
            self.control(op="set-level", level=level)
            # A client that mixes the address in when the server does not, and
            # the other way round, is refused.
            for client_mixes in (False, True):
                c = self.connect(password="pw", daddr="127.0.0.1:1666" if client_mixes else None)
                c.daddr = "127.0.0.1:1666"
                if not client_mixes:
                    c.daddr_mix = lambda value, extra: (extra.append(("daddr", "127.0.0.1:1666")), value)[1]
                ok = "logged in" in c.text("login")
                self.assertEqual(ok, client_mixes == mixes, (level, client_mixes))


    def test_mangled_prompt_and_masked_ticket(self):
        self.control(op="seed", state={"users": {"alice": {"password": "a much longer password"}},
                                       "settings": {"loginPrompt": "mangle", "maskTicket": True}})
        c = self.connect(password="a much longer password")
        self.assertEqual(c.text("login"), "User alice logged in.")
        self.assertEqual(list(self.state()["users"]["alice"]["tickets"]), [c.ticket])
        c.password = "a much longer passworD"
        self.assertEqual(c.text("login"), "Password invalid.")


class ManglerTest(unittest.TestCase):
    def test_block_forms_and_errors(self):
        key = "0123456789ABCDEF"
        one = mangler.mangle_block("x" * 16, key)
        self.assertRegex(one, "^[0-9A-F]{32}$")
        self.assertNotEqual(one, mangler.mangle_block("x" * 15 + "y", key))
        cases = [  # (a, b) that must encipher alike
            (("ab", key + "tail ignored"), ("ab", key)),
            (("ab", "short"), ("ab", "short\0\0\0")),
            (("ab", key), ("ab\0", key)),
        ]
        for (t1, k1), (t2, k2) in cases:
            self.assertEqual(mangler.mangle_block(t1, k1), mangler.mangle_block(t2, k2))
        self.assertEqual(mangler.mangle_block(one.lower(), key, True), mangler.mangle_block(one, key, True))
        self.assertEqual(mangler.mangle_block(bytes.fromhex(one), key), mangler.mangle_block(one, key, True))
        self.assertEqual(mangler.mangle_string("y" * 17, key),
                         mangler.mangle_block("y" * 16, key) + mangler.mangle_block("y", key))
        self.assertEqual(mangler.mangle_string("", key), "")
        self.assertEqual(mangler.xor_hex(one, one), "0" * 32)
        self.assertEqual(mangler.xor_hex(mangler.xor_hex(one, key * 2), key * 2), one)
        for bad in (lambda: mangler.mangle_block("z" * 17, key), lambda: mangler.mangle_block("AB", key, True),
                    lambda: mangler.xor_hex(one, "00")):
            self.assertRaisesRegex(ValueError, "Bad parameters passed to mangler!", bad)


class CommandTest(DepotTest):
    def test_walk_add_submit_edit_sync_print_revert(self):
        c = self.connect()
        path = self.write(c, "art/a.bin", b"\0rev one")
        self.assertEqual(c.text("add", path), "//depot/art/a.bin#1 - opened for add")
        st = c.run("fstat", "//depot/art/a.bin")[1][0]
        self.assertEqual((st["action"], st["change"], st["clientFile"]), ("add", "default", path))
        self.assertNotIn("headRev", st)
        self.assertEqual(self.submit(c, "first\n\tline", "//depot/art/a.bin")[0][-1],
                         (tarnerr.E_INFO, "Change 1 submitted."))
        s = self.state()
        rev = s["files"]["//depot/art/a.bin"][0]
        self.assertEqual((rev["type"], rev["digest"], rev["desc"]), ("binary", md5(b"\0rev one"), "first\nline"))
        self.assertEqual(s["clients"]["ws"]["have"], {"//depot/art/a.bin": 1})
        self.assertEqual(s["opened"], [])
        self.assertFalse(os.stat(path).st_mode & stat.S_IWUSR)
        # Edit makes the file writable; the second submit stores what was sent.
        self.assertEqual(c.text("edit", path), "//depot/art/a.bin#1 - opened for edit")
        self.assertTrue(os.stat(path).st_mode & stat.S_IWUSR)
        self.write(c, "art/a.bin", b"\0rev two")
        self.submit(c, "second", "//depot/art/a.bin")
        st = c.run("fstat", path)[1][0]
        self.assertEqual((st["headRev"], st["haveRev"], st["headAction"]), ("2", "2", "edit"))
        # Sync to the first revision brings its bytes back, read-only.
        self.assertIn("#1 - updating", c.text("sync", "//depot/art/a.bin#1"))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"\0rev one")
        self.assertFalse(os.stat(path).st_mode & stat.S_IWUSR)
        self.assertEqual(c.run("sync", "//depot/art/a.bin#1")[0],
                         [(tarnerr.E_WARN, "//depot/art/a.bin#1 - file(s) up-to-date.")])
        # Print of an older revision to a temporary, twice onto the read-only result.
        out = os.path.join(self.dir, "printed")
        for _ in range(2):
            self.assertEqual(c.run("print", "-q", "-o", out, "//depot/art/a.bin#2"), ([], []))
            with open(out, "rb") as f:
                self.assertEqual(f.read(), b"\0rev two")
        log = c.run("filelog", "-l", "//depot/art/a.bin")[1][0]
        self.assertEqual((log["rev0"], log["desc0"], log["rev1"], log["action1"]), ("2", "second", "1", "add"))
        # Edit, change, revert: the have revision's bytes come back.
        c.run("sync")
        c.run("edit", path)
        self.write(c, "art/a.bin", b"scratch")
        self.assertIn("was edit, reverted", c.text("revert", path))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"\0rev two")
        self.assertEqual(self.state()["opened"], [])

    def test_refusals(self):
        c = self.connect()
        self.seed_file("//depot/a.txt", "x")
        outside = os.path.join(self.dir, "elsewhere.txt")
        cases = [
            (("add", outside), "Path '%s' is not under client's root '%s'." % (outside, c.root)),
            (("submit", "-d", "nothing"), depot.NO_FILES),
            (("opened",), "File(s) not opened on this client."),
            (("edit", "//depot/a.txt"), "//depot/a.txt - file(s) not on client."),
            (("fstat", "//depot/none.txt"), "//depot/none.txt - no such file(s)."),
            (("lock", "//depot/a.txt"), "//depot/a.txt - file(s) not opened on this client."),
        ]
        for args, text in cases:
            self.assertEqual(c.text(*args), text, args)
        self.control(op="seed", state={"clients": {"ws": {"view": [["//depot/in/...", "//ws/in/..."]]}}})
        path = self.write(c, "out/b.txt", b"b")
        self.assertEqual(c.text("add", path), "%s - file(s) not in client view." % path)
        self.control(op="seed", state={"protected": ["//depot/in/secret/..."]})
        self.assertIn("protected namespace", c.text("fstat", "//depot/in/secret/x"))

    def test_second_user_opens_and_locks(self):
        self.control(op="seed", state={"typemap": [["binary+l", "//....psd"]]})
        c = self.connect()
        path = self.write(c, "a.psd", b"\0psd")
        c.run("add", path)
        self.submit(c, "one", "//depot/a.psd")
        self.assertEqual(self.state()["files"]["//depot/a.psd"][0]["type"], "binary+l")
        self.control(op="open", depotFile="//depot/a.psd", user="bob", client="ws2", lock=True)
        st = c.run("fstat", path)[1][0]
        self.assertEqual((st["otherOpen"], st["otherOpen0"], st["otherLock0"]), ("1", "bob@ws2", "bob@ws2"))
        self.assertIn("can't edit exclusive file already opened by bob@ws2", c.text("edit", path))
        # Not exclusive: edit goes through, lock and submit are refused while bob holds the lock.
        self.control(op="add-revision", depotFile="//depot/b.txt", content="b", user="bob")
        self.control(op="open", depotFile="//depot/b.txt", user="bob", client="ws2", lock=True)
        c.run("sync")
        self.assertIn("opened for edit", c.text("edit", "//depot/b.txt"))
        self.assertIn("already locked by bob@ws2", c.text("lock", "//depot/b.txt"))
        self.assertIn("locked by bob@ws2; submit failed", self.submit(c, "x", "//depot/b.txt")[0][-1][1])
        # A revision added as bob while we edit: sync schedules a resolve, submit waits for it.
        self.depot.state.opened.pop(("ws2", "//depot/b.txt"))
        self.control(op="add-revision", depotFile="//depot/b.txt", content="b2", user="bob")
        self.assertIn("is opened and not being changed", c.text("sync", "//depot/b.txt"))
        self.assertIn("must resolve #2", self.submit(c, "x", "//depot/b.txt")[0][-1][1])
        self.assertIn("resolved as yours", c.text("resolve", "-ay", "//depot/b.txt"))
        self.assertIn("Change 4 submitted.", self.submit(c, "x", "//depot/b.txt")[0][-1][1])

    def test_forms_and_listings(self):
        self.control(op="seed", state={"jobs": {"job7": {"status": "open", "description": "fix\nmore"}},
                                       "files": {"//depot/art/x/a.txt": [{"content": "a"}],
                                                 "//depot/art/y/b.txt": [{"content": "b"}],
                                                 "//depot/top.txt": [{"content": "t"}]}})
        c = self.connect()
        change = c.run("change", "-o")[1][0]
        self.assertIn("\nJobs:\n\tjob7\t# fix\n", change["data"])
        self.assertEqual(change["Jobs0"], "job7")
        spec = c.run("jobspec", "-o")[1][0]
        self.assertEqual((spec["Fields1"][:4], spec["Values0"]), ("102 ", "Status open/suspended/closed"))
        self.assertEqual([s["dir"] for s in c.run("dirs", "-C", "//depot/*")[1]], ["//depot/art"])
        self.assertEqual([s["dir"] for s in c.run("dirs", "-C", "//depot/art/*")[1]],
                         ["//depot/art/x", "//depot/art/y"])
        self.assertTrue(c.text("depots").startswith("Depot depot "))
        # Jobs named in the form are closed by the submit.
        c.run("sync")
        c.run("edit", "//depot/top.txt")
        c.form = "Change:\tnew\nDescription:\tx\nFiles:\t\n\t//depot/top.txt\nJobs:\t\n\tjob7 closed\n"
        c.run("submit", "-i")
        self.assertEqual(self.state()["jobs"]["job7"]["status"], "closed")

    def test_delete_and_move(self):
        self.seed_file("//depot/a.txt", "a")
        c = self.connect()
        c.run("sync")
        path = os.path.join(c.root, "a.txt")
        c.run("edit", path)
        self.assertIn("moved from //depot/a.txt#1", c.text("move", path, os.path.join(c.root, "b.txt")))
        self.assertTrue(os.path.exists(os.path.join(c.root, "b.txt")))
        self.submit(c, "mv", "//depot/a.txt", "//depot/b.txt")
        s = self.state()
        self.assertEqual(s["files"]["//depot/a.txt"][-1]["action"], "move/delete")
        self.assertEqual(s["files"]["//depot/b.txt"][0]["action"], "move/add")
        self.assertEqual(s["clients"]["ws"]["have"], {"//depot/b.txt": 1})
        c.run("delete", "//depot/b.txt")
        self.assertFalse(os.path.exists(os.path.join(c.root, "b.txt")))
        self.submit(c, "rm", "//depot/b.txt")
        self.assertEqual(self.state()["files"]["//depot/b.txt"][-1]["action"], "delete")
        self.assertEqual(self.state()["clients"]["ws"]["have"], {})


class FaultTest(DepotTest):
    def test_bad_digest_leaves_have_and_file(self):
        self.seed_file("//depot/a.txt", "one", "two")
        c = self.connect()
        c.run("sync", "//depot/a.txt#1")
        self.control(op="fault", command="sync", kind="bad-digest")
        c.run("sync")
        self.assertEqual(self.state()["clients"]["ws"]["have"], {"//depot/a.txt": 1})
        with open(os.path.join(c.root, "a.txt")) as f:
            self.assertEqual(f.read(), "one")
        c.run("sync")       # armed once
        self.assertEqual(self.state()["clients"]["ws"]["have"], {"//depot/a.txt": 2})

    def test_disconnect_mid_file(self):
        self.seed_file("//depot/a.txt", "content")
        self.control(op="fault", command="sync", kind="disconnect")
        c = self.connect()
        with self.assertRaises(tarnwire.LinkEnded):
            c.run("sync")
        self.threads[-1].join(5)
        self.assertEqual(self.state()["clients"]["ws"]["have"], {})

    def test_submit_checks_the_digest_against_the_bytes(self):
        c = self.connect()
        path = self.write(c, "a.txt", b"hello")
        c.run("add", path)
        c.corrupt_send = True
        texts = self.submit(c, "x", "//depot/a.txt")[0]
        self.assertIn("digest mismatch", texts[0][1])
        self.assertEqual(self.state()["files"], {})
        self.assertEqual(len(self.state()["opened"]), 1)


class DeltaTest(DepotTest):
    def test_sync_by_chunks_rebuilds_the_file(self):
        rng = random.Random(7)
        one = bytes(rng.getrandbits(8) for _ in range(300000))
        two = one[:250000] + b"new tail" * 100
        self.control(op="seed", state={"files": {"//depot/big.bin": [{"content64": base64.b64encode(one).decode(),
                                                                      "type": "binary"}]}})
        c = self.connect(chunking=True)
        c.run("sync")
        self.control(op="add-revision", depotFile="//depot/big.bin", content64=base64.b64encode(two).decode())
        c.run("sync")
        with open(os.path.join(c.root, "big.bin"), "rb") as f:
            self.assertEqual(f.read(), two)
        sent = self.control(op="dump")["transfers"]
        self.assertEqual((sent["deltaFiles"], sent["chunksSent"]), (1, len(chunkmap.chunks(two)) - 1))
        self.assertLess(sent["chunkBytes"], len(two) // 2)
        self.assertEqual(self.state()["clients"]["ws"]["have"], {"//depot/big.bin": 2})

    def test_blake3_against_b3sum(self):
        data = bytes(random.Random(3).getrandbits(8) for _ in range(5000))
        for n in (0, 1, 64, 65, 1024, 1025, 2048, 3073, 5000):   # block and chunk edges, a tree of 5
            out = subprocess.run(["b3sum", "--no-names", "-"], input=data[:n], capture_output=True, check=True)
            self.assertEqual(chunkmap.blake3_here(data[:n]).hex(), out.stdout.decode().strip(), n)
        # Larger inputs go to b3sum itself: the same digests either way.
        big = data * 8
        self.assertGreaterEqual(len(big), chunkmap.B3SUM_FROM)
        self.assertEqual(chunkmap.blake3(big), chunkmap.blake3_here(big))

    def test_map_forms(self):
        data = bytes(range(256)) * 600
        made = chunkmap.ChunkMap.of(data)
        stored = made.stored()
        self.assertEqual((len(stored) - 33) // 36, len(chunkmap.chunks(data)))
        self.assertEqual(len(chunkmap.ChunkMap.of(b"").stored()), 33)
        broken = [(stored[:32], "minimum size"), (stored + b"x", "bad chunk space"),
                  (b"\1" + stored[1:], "unsupported version!"),
                  (stored[:-1] + bytes([stored[-1] ^ 1]), "digest mismatch!")]
        for form, reason in broken:
            self.assertRaisesRegex(ValueError, reason, chunkmap.ChunkMap.parse, form)
        self.assertEqual(chunkmap.ChunkMap.parse(stored).entries, made.entries)


class ParallelTest(DepotTest):
    def test_sync_through_transmit_workers(self):
        names = ["//depot/f%d.txt" % i for i in range(7)]
        self.control(op="seed", state={"settings": {"parallelThreads": 3},
                                       "files": {n: [{"content": "content of %s" % n}] for n in names}})
        c = self.connect()
        c.spawn = lambda: self.connect()
        texts = c.text("sync")
        self.assertEqual(c.workers, 3)
        self.assertEqual(texts.count("added as"), 7)
        for n in names:
            with open(os.path.join(c.root, n[len("//depot/"):])) as f:
                self.assertEqual(f.read(), "content of %s" % n)
        self.assertEqual(self.state()["clients"]["ws"]["have"], {n: 1 for n in names})
        self.assertEqual(self.control(op="dump")["transfers"]["transmitWorkers"], 3)
        # A token the server never handed out.
        self.assertEqual(self.connect().text("transmit", "-tNOPE"), "Transmit token 'NOPE' unknown.")


class ProgramTest(unittest.TestCase):
    def test_depot_mode_over_tcp_with_control_channel(self):
        d = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, d)
        seed = os.path.join(d, "seed.json")
        with open(seed, "w") as f:
            json.dump({"files": {"//depot/a.txt": [{"content": "seeded"}]}}, f)
        p = subprocess.Popen([sys.executable, os.path.join(HERE, "tarnd.py"), "--depot", "--seed", seed],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (p.poll() is None and p.kill(), p.wait(WAIT), p.stdin.close(), p.stdout.close(),
                                 p.stderr.close()))
        ready = p.stdout.readline().split()
        host, port = ready[1].rsplit(":", 1)

        def control(**request):
            p.stdin.write(json.dumps(request) + "\n")
            p.stdin.flush()
            return json.loads(p.stdout.readline())

        self.assertTrue(control(op="seed", state={"users": {"alice": {}}})["ok"])
        sock = socket.create_connection((host, int(port)), timeout=WAIT)
        self.addCleanup(sock.close)
        root = os.path.join(d, "ws")
        os.makedirs(root)
        c = FakeClient(tarnwire.SocketStream(sock), root)
        c.run("sync")
        with open(os.path.join(root, "a.txt")) as f:
            self.assertEqual(f.read(), "seeded")
        self.assertEqual(control(op="dump")["state"]["clients"]["ws"]["have"], {"//depot/a.txt": 1})
        self.assertEqual(control(op="status")["ok"], True)

    def test_control_channel_over_tcp(self):
        p = subprocess.Popen([sys.executable, os.path.join(HERE, "tarnd.py"), "--depot", "--control", "127.0.0.1:0"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (p.poll() is None and p.kill(), p.wait(WAIT), p.stdin.close(), p.stdout.close(),
                                 p.stderr.close()))
        words = dict(w.split("=", 1) for w in p.stdout.readline().split()[2:])
        host, port = words["control"].rsplit(":", 1)

        def channel():
            sock = socket.create_connection((host, int(port)), timeout=WAIT)
            self.addCleanup(sock.close)
            return sock.makefile("rw", encoding="utf-8")

        first, second = channel(), channel()

        def ask(f, **request):
            f.write(json.dumps(request) + "\n")
            f.flush()
            return json.loads(f.readline())

        # Both connections and standard input reach the one depot.
        self.assertTrue(ask(first, op="seed", state={"users": {"alice": {}}})["ok"])
        self.assertIn("alice", ask(second, op="dump")["state"]["users"])
        self.assertEqual(ask(second, op="nonsense")["ok"], False)
        p.stdin.write(json.dumps({"op": "dump"}) + "\n")
        p.stdin.flush()
        self.assertIn("alice", json.loads(p.stdout.readline())["state"]["users"])
        # Standard input still decides its lifetime.
        p.stdin.close()
        self.assertEqual(p.wait(WAIT), 0)

    def test_control_channel_only_on_loopback(self):
        p = subprocess.run([sys.executable, os.path.join(HERE, "tarnd.py"), "--depot", "--control", "0.0.0.0:0"],
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=WAIT)
        self.assertEqual(p.returncode, 2)
        self.assertIn("loopback", p.stderr)


if __name__ == "__main__":
    unittest.main()
