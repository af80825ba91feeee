"""The stateful depot: a third kind of session beside the built-in and the
scripted one. Commands run against depotstate.State under one lock; the
control channel seeds and dumps that state, expires tickets, changes the
protocol level, opens files as another user and arms faults.

Replies that the client makes with SendReply echo every variable of the
call, so each file call carries "depotFile" to tell the replies apart.
"""

import queue
import threading
import time

from session import UNKNOWN_COMMAND, message_vars, protocol_vars  # first: it finds the shared wire modules

import depotauth  # noqa: E402
import depotrecv  # noqa: E402
import depotsend  # noqa: E402
import mangler  # noqa: E402
import resolve  # noqa: E402
from tarnproto import tarnerr, tarnwire  # noqa: E402
from catalog import catalog  # noqa: E402
from depotstate import State, Revision, content_of, is_exclusive, is_hex32, md5, now, type_code  # noqa: E402

BLOCK = 64 * 1024
DELTA_MIN_SIZE = 131072     # the client's default net.delta.transfer.minsize

PASSWORD_UNSET = "Tarn password (TARNPASSWD) invalid or unset."
SESSION_EXPIRED = "Your session has expired, please login again."
NO_FILES = "No files to submit."


class ClientGone(Exception):
    """The client sent a new command (or release2) while a reply was awaited."""


class CommandFailed(Exception):
    pass


class Depot:
    """The state, the server protocol and the armed faults, shared by all
    connections and the control channel."""

    def __init__(self, config):
        self.config = config
        self.state = State()
        self.lock = threading.RLock()
        self.faults = []
        # Delta transfers done, for tests that check the chunked road was taken.
        self.transfers = {"deltaFiles": 0, "chunksSent": 0, "chunkBytes": 0, "transmitWorkers": 0}
        # One record per client-SendFile of a submit (depotsend.py).
        self.sends = []
        # token -> Batch of files handed to parallel transfer workers.
        self.batches = {}
        self.counter_lock = threading.Lock()

    # -- control channel
    def control(self, request):
        op = request.get("op")
        with self.lock:
            if op == "dump":
                return {"ok": True, "state": self.state.to_json(), "protocol": dict(self.config.protocol),
                        "transfers": dict(self.transfers), "sends": list(self.sends)}
            if op == "seed":
                self.state.seed(request.get("state", {}))
                return {"ok": True}
            if op == "reset":
                self.state = State()
                self.faults = []
                self.sends = []
                return {"ok": True}
            if op == "expire-tickets":
                self.state.expire_tickets(request.get("user"))
                return {"ok": True}
            if op == "set-level":
                return self.set_protocol({"server2": str(request["level"])})
            if op == "set-protocol":
                return self.set_protocol(request.get("vars", {}))
            if op == "add-revision":
                rev = self.state.add_revision(request["depotFile"], content_of(request), request.get("user", "bob"),
                                              request.get("client", ""), request.get("type"),
                                              request.get("desc", ""), request.get("action"),
                                              when=request.get("time"))
                return {"ok": True, "rev": rev.rev, "change": rev.change}
            if op == "open":
                return self.open_as(request)
            if op == "fault":
                self.faults.append({"command": request["command"], "kind": request["kind"],
                                    "seconds": float(request.get("seconds", 0)), "after": int(request.get("after", 1)),
                                    "times": int(request.get("times", 1))})
                return {"ok": True}
        return None

    def set_protocol(self, variables):
        self.config.protocol = protocol_vars(variables, self.config.protocol)
        return {"ok": True, "protocol": dict(self.config.protocol)}

    def open_as(self, request):
        """Another user opens (and optionally locks) a depot file on a client
        of theirs, as if they had run edit/lock there."""
        st = self.state
        depot_file = request["depotFile"]
        head = st.head(depot_file)
        if head is None or head.deleted():
            return {"ok": False, "error": "%s - no such file" % depot_file}
        client = request.get("client", "ws2")
        st.client(client, request.get("user", "bob"), request.get("root", "/nonexistent/" + client))
        st.opened[(client, depot_file)] = {"user": request.get("user", "bob"), "action": request.get("action", "edit"),
                                          "change": "default", "type": head.type, "rev": head.rev,
                                          "locked": bool(request.get("lock"))}
        return {"ok": True}

    def take_fault(self, command):
        with self.lock:
            for f in self.faults:
                if f["command"] == command and f["times"] > 0:
                    f["times"] -= 1
                    return f
        return None


class Batch:
    """Files of one sync shared out among "transmit" workers; each worker
    takes the next file until none is left."""

    def __init__(self, items):
        self.items = queue.Queue()
        for item in items:
            self.items.put(item)
        self.done = {}       # depotFile -> confirmed
        self.lock = threading.Lock()

    def take(self):
        try:
            return self.items.get_nowait()
        except queue.Empty:
            return None


class DepotSession:
    """One connection served from the depot."""

    def __init__(self, depot):
        self.depot = depot
        self.conn = None
        self.client_protocol = {}

    def run(self, conn):
        self.conn = conn
        pending = None
        while True:
            msg = pending
            pending = None
            if msg is None:
                try:
                    msg = conn.receive()
                except tarnwire.LinkEnded:
                    return
            if msg.func == "protocol":
                self.client_protocol = {n: msg.get(n) for n in msg.names()}
            if not msg.func.startswith("user-"):
                continue      # release2, compress2, flush2, the stats call
            if not conn.protocol_sent:
                conn.send_protocol(self.depot.config.protocol)
            try:
                Command(self, msg).run()
            except ClientGone as gone:
                pending = gone.args[0]
            conn.send("release")
            conn.flush()


class Command:
    def __init__(self, session, msg):
        self.session = session
        self.depot = session.depot
        self.st = session.depot.state
        self.conn = session.conn
        self.msg = msg
        self.name = msg.func[5:]
        self.args = [a.decode("utf-8", "replace") for a in msg.args]
        self.user = self.var("user") or "nobody"
        self.client_name = self.var("client") or "nobody"
        self.cwd = self.var("cwd") or ""
        self.fault = None
        self.handle = 0

    # -- helpers
    def var(self, name):
        value = self.msg.get(name)
        return value.decode("utf-8", "replace") if value is not None else None

    @property
    def level(self):
        try:
            return int(dict(self.depot.config.protocol).get("server2", "0"))
        except ValueError:
            return 0

    def send(self, func, **variables):
        self.conn.send(func, [(n, v) for n, v in variables.items() if v is not None])

    def message(self, severity, fmt, generic=0, **args):
        code = tarnerr.make_code(severity, min(len(args), 15), generic, 7, 1)
        self.conn.send("client-Message", tarnerr.pack_dict([(code, fmt)], list(args.items())))

    def info(self, fmt, **args):
        self.message(tarnerr.E_INFO, fmt, **args)

    def warn(self, fmt, **args):
        self.message(tarnerr.E_WARN, fmt, generic=17, **args)

    def error(self, fmt, **args):
        self.message(tarnerr.E_FAILED, fmt, **args)

    def fail(self, fmt, **args):
        self.error(fmt, **args)
        raise CommandFailed()

    def stat(self, record):
        self.conn.send("client-FstatInfo", [(n, str(v)) for n, v in record.items() if v is not None])

    def await_reply(self, *funcs):
        """The next message named one of funcs; a new command ends the wait."""
        while True:
            msg = self.conn.receive()
            if msg.func in funcs:
                return msg
            if msg.func.startswith("user-") or msg.func == "release2":
                raise ClientGone(msg)

    def barrier(self, *funcs):
        """flush1/flush2: the replies among funcs that came before it."""
        self.conn.flush1()
        got = []
        while True:
            msg = self.await_reply("flush2", *funcs)
            if msg.func == "flush2":
                return got
            got.append(msg)

    def next_handle(self):
        self.handle += 1
        return "h%d" % self.handle

    def options(self, flags_with_values=""):
        """(flags dict, operands) of the arguments."""
        flags, operands = {}, []
        it = iter(self.args)
        for a in it:
            if a.startswith("-") and len(a) > 1 and not operands:
                key = a[1]
                value = a[2:]
                if key in flags_with_values and not value:
                    value = next(it, "")
                flags[key] = value
            else:
                operands.append(a)
        return flags, operands

    # -- the command
    def run(self):
        if self.name == "transmit":
            # Runs while the command that handed out the batch holds the lock
            # and waits for its workers; the batch is the worker's whole world.
            # Not under the depot's lock, which the command that waits holds.
            fault = next((f for f in self.depot.faults if f["command"] == "transmit" and f["times"] > 0), None)
            if fault:
                with self.depot.counter_lock:
                    fault["times"] -= 1
            if fault and fault["kind"] == "disconnect-at-start":
                raise tarnwire.LinkEnded("fault: disconnect")
            try:
                self.cmd_transmit()
            except CommandFailed:
                pass
            return
        try:
            with self.depot.lock:
                self.fault = self.depot.take_fault(self.name)
                if self.fault and self.fault["kind"] == "slow":
                    time.sleep(self.fault["seconds"])
                if self.fault and self.fault["kind"] == "disconnect-at-start":
                    raise tarnwire.LinkEnded("fault: disconnect")
                if self.name == "discover":
                    return
                if self.name not in ("info", "login") and not self.authenticate():
                    return
                handler = getattr(self, "cmd_" + self.name.replace("-", "_"), None)
                if handler is None and self.name == "passwd":
                    handler = lambda: depotauth.cmd_passwd(self)  # noqa: E731
                if handler is None:
                    self.conn.send("client-Message", message_vars(catalog().find(UNKNOWN_COMMAND)))
                    return
                handler()
        except CommandFailed:
            pass

    # -- workspace paths
    def client(self):
        return self.st.client(self.client_name, self.user, self.cwd, self.var("host") or "")

    def split_rev(self, arg):
        for mark in ("#", "@"):
            if mark in arg:
                path, _, spec = arg.partition(mark)
                return path, mark + spec
        return arg, None

    def to_depot(self, path):
        """The depot path (or pattern) of a local, client or depot path."""
        client = self.client()
        if path.startswith("//"):
            prefix = "//%s/" % client.name
            if path.startswith(prefix):
                mapped = client.view.to_depot(path)
                if mapped is None:
                    self.fail("%path% - file(s) not in client view.", path=path)
                return mapped
            return path
        sep = client.sep
        if not (path.startswith(("/", "\\")) or (len(path) > 1 and path[1] == ":")):
            path = (self.cwd or client.root).rstrip("/\\") + sep + path
        norm = path.replace("/", sep) if sep == "\\" else path
        root = client.root.rstrip("/\\")
        fold = (lambda s: s.lower()) if sep == "\\" else (lambda s: s)
        if not (fold(norm) + sep).startswith(fold(root) + sep):
            self.fail("Path '%path%' is not under client's root '%root%'.", path=path, root=client.root)
        rel = norm[len(root) + 1:].replace(sep, "/")
        client_path = "//%s/%s" % (client.name, rel) if rel else "//%s/..." % client.name
        mapped = client.view.to_depot(client_path)
        if mapped is None:
            self.fail("%path% - file(s) not in client view.", path=path)
        return mapped

    @staticmethod
    def matches(pattern, depot_file):
        if pattern.endswith("..."):
            return depot_file.startswith(pattern[:-3])
        if pattern.endswith("/*"):
            parent = pattern[:-1]
            return depot_file.startswith(parent) and "/" not in depot_file[len(parent):]
        return depot_file == pattern

    def known_files(self, pattern, include_opened=True):
        names = set(self.st.files)
        if include_opened:
            names |= {f for (_, f) in self.st.opened}
        return sorted(f for f in names if self.matches(pattern, f))

    def resolve_args(self, operands, default_all=True, include_opened=True):
        """[(arg, depot pattern, revspec, [depot files])]; an argument that
        names nothing gets "no such file(s)"."""
        out = []
        for arg in operands or (["//%s/..." % self.client_name] if default_all else []):
            path, spec = self.split_rev(arg)
            try:
                pattern = self.to_depot(path)
            except CommandFailed:
                continue
            if self.st.is_protected(pattern):
                self.error("%path% - protected namespace - access denied.", path=arg)
                continue
            files = [f for f in self.known_files(pattern, include_opened)
                     if self.client().local_path(f) is not None and not self.st.is_protected(f)]
            if not files:
                self.warn("%path% - no such file(s).", path=arg)
            out.append((arg, pattern, spec, files))
        return out

    def rev_for(self, depot_file, spec):
        """The revision number that a revspec names (0 = none)."""
        revs = self.st.files.get(depot_file) or []
        if spec is None or spec in ("#head", "#", "@now"):
            return len(revs)
        if spec == "#none":
            return 0
        if spec == "#have":
            return self.client().have.get(depot_file, 0)
        try:
            number = int(spec[1:])
        except ValueError:
            self.fail("Invalid revision '%spec%'.", spec=spec)
        if spec[0] == "#":
            return min(number, len(revs))
        return max([r.rev for r in revs if r.change <= number] or [0])

    def opened(self, depot_file, client=None):
        return self.st.opened.get((client or self.client_name, depot_file))

    def others(self, depot_file):
        return [(c, o) for (c, f), o in sorted(self.st.opened.items()) if f == depot_file and c != self.client_name]

    # -- authentication
    def authenticate(self):
        if not self.st.needs_auth(self.user):
            return True
        token = md5(str(time.time_ns()) + self.user)
        self.send("client-Crypto", token=token, confirm="ts-auth", user=self.user)
        reply = self.await_reply("ts-auth")
        answers = [reply.get(n).decode("latin-1") for n in ("token", "token2") if reply.get(n)]
        daddr = (reply.get("daddr") or b"").decode("latin-1")
        user = self.st.user(self.user)

        def expected(secret):
            value = md5(token + secret)
            return md5(value + daddr) if self.level >= 29 and daddr else value

        live = [t for t, expiry in user["tickets"].items() if expiry > now()]
        expired = [t for t, expiry in user["tickets"].items() if expiry <= now()]
        secrets_ok = live + ([user["password"] if is_hex32(user["password"]) else md5(user["password"])]
                             if user["password"] else [])
        if any(expected(s) in answers for s in secrets_ok):
            return True
        if any(expected(s) in answers for s in expired):
            self.error(SESSION_EXPIRED)
        else:
            self.error(PASSWORD_UNSET)
        return False

    def cmd_login(self):
        flags, _ = self.options()
        user = self.st.user(self.user)
        if "s" in flags:
            live = [e for e in user["tickets"].values() if e > now()]
            if not live:
                self.fail(SESSION_EXPIRED)
            left = max(live) - now()
            self.info("User %user% ticket expires in %hours% hours %minutes% minutes.", user=self.user,
                      hours=left // 3600, minutes=left % 3600 // 60)
            return
        sso = self.st.settings.get("ssoUsers", {}).get(self.user)
        if sso is not None:
            depotauth.sso_login(self, sso)
        elif not user["password"]:
            self.info("'login' not necessary, no password set for this user.")
            return
        elif not self.password_prompt(user["password"]):
            self.fail("Password invalid.")
        ticket = self.st.issue_ticket(self.user)
        if self.st.settings.get("maskTicket"):
            # The client unmasks it with the password's digest.
            mask = md5(str(time.time_ns()) + ticket)
            key = md5(user["password"])
            self.send("client-SetPassword", data=mangler.xor_hex(ticket, mangler.mangle_block(mask, key, True)),
                      digest=mask, data2="login", user=self.user)
        else:
            self.send("client-SetPassword", data=ticket, data2="login", user=self.user)
        self.info("User %user% logged in.", user=self.user)

    def password_prompt(self, password):
        """Asks for the password; True when the answer proves it."""
        challenge = md5(str(time.time_ns()))
        if self.st.settings.get("loginPrompt") == "mangle":
            self.send("client-Prompt", data="Enter password: ", noecho="", mangle=challenge, user=self.user,
                      confirm="ts-pw")
            want = mangler.mangle_string(password, md5(challenge + self.user))
        else:
            self.send("client-Prompt", data="Enter password: ", noecho="", digest=challenge, user=self.user,
                      confirm="ts-pw")
            want = md5(md5(password) + challenge)
        reply = self.await_reply("ts-pw")
        answer = (reply.get("data") or b"").decode("latin-1")
        daddr = (reply.get("daddr") or b"").decode("latin-1")
        if self.level >= 29 and daddr and self.st.settings.get("loginPrompt") != "mangle":
            want = md5(want + daddr)
        return answer == want

    def cmd_logout(self):
        self.st.user(self.user)["tickets"].clear()
        self.send("client-SetPassword", data="", data2="logout", user=self.user)
        self.info("User %user% logged out.", user=self.user)

    # -- information
    def cmd_info(self):
        client = self.st.clients.get(self.client_name)
        level = dict(self.depot.config.protocol).get("server2", "")
        self.stat({"userName": self.user, "clientName": self.client_name if client else "*unknown*",
                   "clientHost": self.var("host") or "", "clientRoot": client.root if client else None,
                   "clientCwd": self.cwd, "clientAddress": "127.0.0.1",
                   "serverAddress": self.depot.config.address, "serverRoot": "/srv/tarntest",
                   "serverDate": time.strftime("%Y/%m/%d %H:%M:%S +0000 UTC", time.gmtime()),
                   "serverVersion": "TarnTest/%s" % level, "serverLicense": "none",
                   "unicode": "enabled" if "unicode" in dict(self.depot.config.protocol) else "disabled"})

    def fstat_record(self, depot_file):
        client = self.client()
        head = self.st.head(depot_file)
        rec = {"depotFile": depot_file, "clientFile": client.local_path(depot_file), "isMapped": ""}
        if head:
            rec.update(headAction=head.action, headType=head.type, headTime=head.time, headRev=head.rev,
                       headChange=head.change, headModTime=head.time, fileSize=head.size, digest=head.digest or None)
        have = client.have.get(depot_file)
        if have:
            rec["haveRev"] = have
        mine = self.opened(depot_file)
        if mine:
            rec.update(action=mine["action"], change=mine["change"], type=mine["type"], actionOwner=mine["user"])
            if mine["locked"]:
                rec["ourLock"] = ""
        others = self.others(depot_file)
        if others:
            rec["otherOpen"] = len(others)
            for i, (c, o) in enumerate(others):
                rec["otherOpen%d" % i] = "%s@%s" % (o["user"], c)
                rec["otherAction%d" % i] = o["action"]
                rec["otherChange%d" % i] = o["change"]
            locks = [(c, o) for c, o in others if o["locked"]]
            if locks:
                rec["otherLock"] = ""
                for i, (c, o) in enumerate(locks):
                    rec["otherLock%d" % i] = "%s@%s" % (o["user"], c)
        return rec

    def cmd_fstat(self):
        _, operands = self.options("TFemO")
        for _, _, _, files in self.resolve_args(operands, default_all=False):
            for f in files:
                self.stat(self.fstat_record(f))

    def cmd_opened(self):
        flags, operands = self.options("cum")
        patterns = [self.to_depot(self.split_rev(a)[0]) for a in operands]
        rows = []
        for (c, f), o in sorted(self.st.opened.items()):
            if "a" not in flags and c != self.client_name:
                continue
            if "c" in flags and str(o["change"]) != flags["c"]:
                continue
            if "u" in flags and o["user"] != flags["u"]:
                continue
            if patterns and not any(self.matches(p, f) for p in patterns):
                continue
            rows.append((c, f, o))
        if not rows:
            self.warn("File(s) not opened on this client.")
        for c, f, o in rows:
            rec = {"depotFile": f, "clientFile": "//%s/%s" % (c, f[len("//depot/"):]), "rev": o["rev"],
                   "haveRev": o["rev"], "action": o["action"], "change": o["change"], "type": o["type"],
                   "user": o["user"], "client": c}
            if o["locked"]:
                rec["ourLock"] = ""
            self.stat(rec)

    def cmd_filelog(self):
        flags, operands = self.options("m")
        limit = int(flags.get("m") or 0)
        for _, _, _, files in self.resolve_args(operands, default_all=False, include_opened=False):
            for f in files:
                rec = {"depotFile": f}
                for i, r in enumerate(reversed(self.st.files[f])):
                    if limit and i >= limit:
                        break
                    rec.update({"rev%d" % i: r.rev, "change%d" % i: r.change, "action%d" % i: r.action,
                                "type%d" % i: r.type, "time%d" % i: r.time, "user%d" % i: r.user,
                                "client%d" % i: r.client, "desc%d" % i: r.desc if "l" in flags else r.desc[:31],
                                "digest%d" % i: r.digest, "fileSize%d" % i: r.size})
                self.stat(rec)

    def cmd_depots(self):
        day = time.strftime("%Y/%m/%d", time.gmtime())
        for d in self.st.depots:
            self.info("Depot %depotName% %updateDate% %type% %map% '%desc%'", depotName=d["name"], updateDate=day,
                      type=d["type"], map=d["map"], desc=d["desc"])

    def cmd_dirs(self):
        flags, operands = self.options()
        client = self.client()
        found = False
        for arg in operands:
            parent = arg[:-1] if arg.endswith("/*") else arg.rstrip("/") + "/"
            subs = set()
            for f, revs in self.st.files.items():
                if f.startswith(parent) and "/" in f[len(parent):] and not revs[-1].deleted():
                    if "C" in flags and client.local_path(f) is None:
                        continue
                    subs.add(parent + f[len(parent):].split("/")[0])
            for d in sorted(subs):
                found = True
                self.stat({"dir": d})
        if not found:
            self.warn("%path% - no such file(s).", path=" ".join(operands))

    # -- forms
    CHANGE_SPECDEF = ("Change;code:201;rq;ro;;Client;code:202;ro;;User;code:203;ro;;Status;code:204;ro;;"
                      "Description;code:205;type:text;rq;;Jobs;code:206;type:wlist;;Files;code:207;type:llist;;")
    JOBSPEC_SPECDEF = "Fields;code:301;type:llist;;Values;code:302;type:llist;;Comments;code:303;type:text;;"
    JOB_FIELDS = ["101 Job word 32 required", "102 Status select 10 required", "103 User word 32 required",
                  "104 Date date 20 always", "105 Description text 0 required"]

    def cmd_change(self):
        flags, _ = self.options()
        if "o" not in flags:
            self.fail("Only 'change -o' is served here.")
        files = ["%s\t# %s" % (f, o["action"]) for (c, f), o in sorted(self.st.opened.items())
                 if c == self.client_name and o["change"] == "default"]
        jobs = [(n, j) for n, j in sorted(self.st.jobs.items()) if j.get("status", "open") == "open"]
        data = ("Change:\tnew\n\nClient:\t%s\n\nUser:\t%s\n\nStatus:\tnew\n\n"
                "Description:\n\t<enter description here>\n" % (self.client_name, self.user))
        if jobs:
            data += "\nJobs:\n" + "".join("\t%s\t# %s\n" % (n, j.get("description", "").split("\n")[0])
                                          for n, j in jobs)
        if files:
            data += "\nFiles:\n" + "".join("\t%s\n" % f for f in files)
        rec = {"specdef": self.CHANGE_SPECDEF, "data": data, "Change": "new", "Client": self.client_name,
               "User": self.user, "Status": "new", "Description": "<enter description here>\n"}
        rec.update({"Jobs%d" % i: n for i, (n, _) in enumerate(jobs)})
        rec.update({"Files%d" % i: f.split("\t")[0] for i, f in enumerate(files)})
        self.stat(rec)

    def cmd_jobspec(self):
        values = ["Status open/suspended/closed"]
        data = "Fields:\n" + "".join("\t%s\n" % f for f in self.JOB_FIELDS) + "\nValues:\n" + "".join(
            "\t%s\n" % v for v in values)
        rec = {"specdef": self.JOBSPEC_SPECDEF, "data": data}
        rec.update({"Fields%d" % i: f for i, f in enumerate(self.JOB_FIELDS)})
        rec.update({"Values%d" % i: v for i, v in enumerate(values)})
        self.stat(rec)

    # -- sending file contents to the client
    def write_file(self, path, rev, handle, perms=None, extra=None):
        """OpenFile, WriteFile..., CloseFile commit; faults apply here."""
        fault = self.fault["kind"] if self.fault else None
        digest = "0" * 32 if fault == "bad-digest" else rev.digest
        if rev.type.startswith("symlink"):
            digest = None
        self.send("client-OpenFile", path=path, handle=handle, type=type_code(rev.type), time=str(rev.time),
                  digest=digest, fileSize=str(rev.size), serverSize=str(rev.size), perms=perms,
                  **depotrecv.open_vars(self, rev), **(extra or {}))
        data = rev.content
        for start in range(0, len(data), BLOCK):
            piece = data[start:start + BLOCK]
            if fault == "disconnect":
                self.send("client-WriteFile", handle=handle, data=piece[:max(1, len(piece) // 2)])
                self.conn.flush()
                raise tarnwire.LinkEnded("fault: disconnect mid-file")
            self.send("client-WriteFile", handle=handle, data=piece)
        if fault == "disconnect":
            raise tarnwire.LinkEnded("fault: disconnect before close")
        self.send("client-CloseFile", handle=handle, commit="")

    def write_delta(self, path, rev, perms, depot_file):
        """The chunked road: the client compares our map with its file and
        names the chunks it lacks; only those travel. False when the client
        declines (it then gets the whole file)."""
        if ("chunking" not in self.session.client_protocol or rev.size < DELTA_MIN_SIZE or self.fault
                or not depotrecv.delta_allowed(rev)):
            return False
        self.send("client-ChunkMap", path=path, index="0", confirm="ts-chunkmap", depotFile=depot_file,
                  **depotrecv.chunk_map_vars(self, depotsend.map_of(rev).stored()))
        wanted, texts = [], b""
        while True:
            reply = self.await_reply("ts-chunkmap")
            status = reply.get("status")
            if status == b"same":
                break
            if status != b"exists":
                return False
            data = reply.get("data") or b""
            texts += data
            wanted += [data[i:i + 64].decode("ascii") for i in range(0, len(data), 64)]
            if len(wanted) >= int(reply.get("total") or 0):
                if reply.get("digest") is not None and reply.get("digest").decode() != md5(texts):
                    self.error("%depotFile% - chunk list digest mismatch.", depotFile=depot_file)
                    return False
                break
        by_digest = {d.hex(): (off, n) for off, n, d in rev.chunk_map.entries}
        if any(w.lower() not in by_digest for w in wanted):
            self.error("%depotFile% - client asked for chunks not in the map.", depotFile=depot_file)
            return False
        self.send("client-OpenFile", path=path, handle="sync", type=type_code(rev.type), time=str(rev.time),
                  digest=rev.digest, fileSize=str(rev.size), serverSize=str(rev.size), perms=perms,
                  depotFile=depot_file, **depotrecv.open_vars(self, rev))
        # One chunk at least, so that the client assembles the file from its own copy.
        for digest in [w.lower() for w in wanted] or [rev.chunk_map.entries[0][2].hex()]:
            off, n = by_digest[digest]
            self.send("client-WriteFileChunks", handle="sync", path=path, hash=digest, data=rev.content[off:off + n])
            self.depot.transfers["chunksSent"] += 1
            self.depot.transfers["chunkBytes"] += n
        self.send("client-CloseFile", handle="sync", commit="")
        self.depot.transfers["deltaFiles"] += 1
        return True

    def ack(self, depot_file, handle="sync"):
        """client-Ack: True when the client confirmed the files of handle."""
        self.send("client-Ack", handle=handle, confirm="ts-synced", decline="ts-unsynced", depotFile=depot_file)
        return self.await_reply("ts-synced", "ts-unsynced").func == "ts-synced"

    def transfer(self, depot_file, rev, verb):
        """Puts revision rev of depot_file into the workspace; the have
        list follows only a confirmed transfer."""
        client = self.client()
        path = client.local_path(depot_file)
        if rev.deleted():
            self.send("client-DeleteFile", path=path, handle="sync", rmdir="", depotFile=depot_file)
            ok = self.ack(depot_file)
            if ok:
                client.have.pop(depot_file, None)
                self.info("%depotFile%#%rev% - deleted as %clientFile%", depotFile=depot_file, rev=rev.rev,
                          clientFile=path)
            return ok
        perms = "rw" if "w" in rev.type.partition("+")[2] else None
        if not (depot_file in client.have and self.write_delta(path, rev, perms, depot_file)):
            self.write_file(path, rev, "sync", perms=perms, extra={"depotFile": depot_file})
        ok = self.ack(depot_file)
        if ok:
            client.have[depot_file] = rev.rev
            self.info("%depotFile%#%rev% - %verb% %clientFile%", depotFile=depot_file, rev=rev.rev, verb=verb,
                      clientFile=path)
        return ok

    def cmd_transmit(self):
        flags, _ = self.options("tbs")
        batch = self.depot.batches.get(flags.get("t"))
        if batch is None:
            self.fail("Transmit token '%token%' unknown.", token=flags.get("t", ""))
        with self.depot.counter_lock:
            self.depot.transfers["transmitWorkers"] += 1
        while True:
            item = batch.take()
            if item is None:
                return
            depot_file, path, rev = item
            self.write_file(path, rev, "sync", extra={"depotFile": depot_file})
            ok = self.ack(depot_file)
            with batch.lock:
                batch.done[depot_file] = ok

    def sync_parallel(self, todo):
        """Hands the files to "transmit" workers when the depot's settings
        ask for it; returns the files left for this connection."""
        threads = int(self.st.settings.get("parallelThreads", 0))
        if threads < 1 or len(todo) < int(self.st.settings.get("parallelMinFiles", 2)) or self.fault:
            return todo
        client = self.client()
        token = md5(str(time.time_ns()) + self.client_name)
        batch = Batch([(f, client.local_path(f), rev) for f, rev, _ in todo])
        self.depot.batches[token] = batch
        try:
            self.send("client-ReceiveFiles", token=token, peer=str(threads), confirm="ts-transmit-failed")
            failed = self.barrier("ts-transmit-failed")
        finally:
            del self.depot.batches[token]
        if failed:
            self.error("Parallel transfer: some workers failed.")
        for f, rev, verb in todo:
            if batch.done.get(f):
                client.have[f] = rev.rev
                self.info("%depotFile%#%rev% - %verb% %clientFile%", depotFile=f, rev=rev.rev, verb=verb,
                          clientFile=client.local_path(f))
        return []

    def cmd_sync(self):
        flags, operands = self.options()
        client = self.client()
        todo = []
        for arg, _, spec, files in self.resolve_args(operands, include_opened=False):
            changed = False
            for f in files:
                target = self.rev_for(f, spec)
                have = client.have.get(f, 0)
                rev = self.st.revision(f, target)
                if rev is not None and rev.deleted():
                    target = 0
                if target == have:
                    continue
                changed = True
                if "n" in flags:
                    self.info("%depotFile%#%rev% - would update", depotFile=f, rev=target)
                    continue
                if self.opened(f):
                    opened = self.opened(f)
                    client.have[f] = target
                    opened["resolve"] = target
                    self.info("%depotFile%#%rev% - is opened and not being changed", depotFile=f, rev=target)
                    continue
                if target == 0:
                    todo.append((f, Revision(have, "delete", "text", b"", "", "", 0, ""), "deleted as"))
                else:
                    todo.append((f, rev, "added as" if not have else "updating"))
            if files and not changed:
                self.warn("%path% - file(s) up-to-date.", path=arg)
        if all(not rev.deleted() for _, rev, _ in todo):
            todo = self.sync_parallel(todo)
        for f, rev, verb in todo:
            self.transfer(f, rev, verb)

    def cmd_print(self):
        flags, operands = self.options("o")
        for arg, _, spec, files in self.resolve_args(operands, default_all=False, include_opened=False):
            for f in files:
                rev = self.st.revision(f, self.rev_for(f, spec))
                if rev is None or rev.deleted():
                    continue
                if "q" not in flags:
                    self.info("%depotFile%#%rev% - %action% change %change% (%type%)", depotFile=f, rev=rev.rev,
                              action=rev.action, change=rev.change, type=rev.type)
                if "o" in flags:
                    self.write_file(flags["o"], rev, self.next_handle())
                else:
                    self.send("client-OutputBinary", data=rev.content)

    # -- opening files
    def open_file(self, depot_file, action, type_, rev):
        self.st.opened[(self.client_name, depot_file)] = {"user": self.user, "action": action, "change": "default",
                                                          "type": type_, "rev": rev, "locked": False}

    def exclusive_elsewhere(self, depot_file, type_):
        return is_exclusive(type_) and any(True for _ in self.others(depot_file))

    def cmd_add(self):
        flags, operands = self.options("t")
        client = self.client()
        asked = []
        for arg in operands:
            try:
                depot_file = self.to_depot(arg)
            except CommandFailed:
                continue
            head = self.st.head(depot_file)
            if self.opened(depot_file):
                self.warn("%depotFile% - currently opened for %action%", depotFile=depot_file,
                          action=self.opened(depot_file)["action"])
            elif head and not head.deleted():
                self.warn("%depotFile% - can't add existing file", depotFile=depot_file)
            else:
                path = client.local_path(depot_file)
                self.send("client-CheckFile", path=path, confirm="ts-add", depotFile=depot_file)
                asked.append(depot_file)
        if not asked:
            return
        replies = {r.get("depotFile").decode("utf-8"): r for r in self.barrier("ts-add") if r.get("depotFile")}
        for depot_file in asked:
            reply = replies.get(depot_file)
            if reply is None:
                continue     # refused on the client, which said why
            detected = (reply.get("type") or b"text").decode("latin-1")
            type_ = flags.get("t") or self.st.type_for(depot_file, detected)
            head = self.st.head(depot_file)
            self.open_file(depot_file, "add", type_, head.rev if head else 0)
            self.info("%depotFile%#%rev% - opened for add", depotFile=depot_file, rev=(head.rev + 1) if head else 1)

    def opened_targets(self, operands, verb):
        for _, _, _, files in self.resolve_args(operands, default_all=False):
            for f in files:
                yield f

    def cmd_edit(self):
        client = self.client()
        for f in self.opened_targets(self.options()[1], "edit"):
            head = self.st.head(f)
            have = client.have.get(f)
            if self.opened(f):
                self.warn("%depotFile% - currently opened for %action%", depotFile=f, action=self.opened(f)["action"])
                continue
            if not head or head.deleted() or not have:
                self.error("%depotFile% - file(s) not on client.", depotFile=f)
                continue
            if self.exclusive_elsewhere(f, head.type):
                c, o = self.others(f)[0]
                self.error("%depotFile% - can't edit exclusive file already opened by %who%", depotFile=f,
                           who="%s@%s" % (o["user"], c))
                continue
            self.send("client-ChmodFile", path=client.local_path(f), perms="rw", type=type_code(head.type),
                      confirm="ts-edit", depotFile=f)
            self.await_reply("ts-edit")
            self.open_file(f, "edit", head.type, have)
            self.info("%depotFile%#%rev% - opened for edit", depotFile=f, rev=have)
            for c, o in self.others(f):
                self.info("... %depotFile% - also opened by %who%", depotFile=f, who="%s@%s" % (o["user"], c))

    def cmd_delete(self):
        client = self.client()
        for f in self.opened_targets(self.options()[1], "delete"):
            have = client.have.get(f)
            if self.opened(f) or not have:
                self.warn("%depotFile% - can't delete (already opened or not on client)", depotFile=f)
                continue
            self.send("client-DeleteFile", path=client.local_path(f), handle="sync", rmdir="", depotFile=f)
            if self.ack(f):
                self.open_file(f, "delete", self.st.head(f).type, have)
                self.info("%depotFile%#%rev% - opened for delete", depotFile=f, rev=have)

    def lock_files(self, operands, locking):
        for f in self.opened_targets(operands, "lock"):
            mine = self.opened(f)
            if not mine:
                self.error("%depotFile% - file(s) not opened on this client.", depotFile=f)
                continue
            holders = [(c, o) for c, o in self.others(f) if o["locked"]]
            if locking and holders:
                c, o = holders[0]
                self.error("%depotFile% - already locked by %who%", depotFile=f, who="%s@%s" % (o["user"], c))
                continue
            if mine["locked"] == locking:
                self.warn("%depotFile% - already %state%", depotFile=f, state="locked" if locking else "unlocked")
                continue
            mine["locked"] = locking
            self.info("%depotFile% - %verb%", depotFile=f, verb="locking" if locking else "unlocking")

    def cmd_lock(self):
        self.lock_files(self.options()[1], True)

    def cmd_unlock(self):
        self.lock_files(self.options()[1], False)

    def cmd_move(self):
        _, operands = self.options()
        if len(operands) != 2:
            self.fail("Usage: move from to")
        client = self.client()
        source, target = self.to_depot(operands[0]), self.to_depot(operands[1])
        mine = self.opened(source)
        if not mine or mine["action"] not in ("edit", "add"):
            self.fail("%depotFile% - not opened for edit.", depotFile=source)
        head = self.st.head(target)
        if self.opened(target) or (head and not head.deleted()):
            self.fail("%depotFile% - can't move to an existing file.", depotFile=target)
        self.send("client-MoveFile", path=client.local_path(source), path2=client.local_path(target),
                  confirm="ts-moved", rmdir="", depotFile=source)
        if not self.barrier("ts-moved"):
            return
        del self.st.opened[(self.client_name, source)]
        if mine["action"] == "add":
            self.open_file(target, "add", mine["type"], 0)
        else:
            self.open_file(source, "move/delete", mine["type"], mine["rev"])
            self.open_file(target, "move/add", mine["type"], 0)
            self.opened(target)["movedFrom"] = source
        self.info("%target%#1 - moved from %source%#%rev%", target=target, source=source, rev=mine["rev"])

    def cmd_revert(self):
        client = self.client()
        for f in self.opened_targets(self.options()[1], "revert"):
            mine = self.opened(f)
            if not mine:
                self.warn("%depotFile% - file(s) not opened on this client.", depotFile=f)
                continue
            action = mine["action"]
            if action in ("add", "move/add"):
                if action == "move/add":
                    path = client.local_path(f)
                    self.send("client-DeleteFile", path=path, handle="sync", rmdir="", depotFile=f)
                    self.ack(f)
                del self.st.opened[(self.client_name, f)]
                self.info("%depotFile%#none - was %action%, abandoned", depotFile=f, action=action)
                continue
            rev = self.st.revision(f, mine["rev"])
            if rev is not None and self.transfer(f, rev, "refreshing"):
                del self.st.opened[(self.client_name, f)]
                self.info("%depotFile%#%rev% - was %action%, reverted", depotFile=f, rev=rev.rev, action=action)

    def cmd_resolve(self):
        flags, operands = self.options()
        how = flags.get("a")
        if how not in resolve.AUTO and how != "y":
            self.fail("Usage: resolve [ -am -as -af -ay ] [files]")
        for f in self.opened_targets(operands, "resolve"):
            mine = self.opened(f)
            if not (mine and mine.get("resolve")):
                self.warn("%depotFile% - no file(s) to resolve.", depotFile=f)
            elif how == "y":
                mine["rev"] = mine.pop("resolve")
                self.info("%depotFile% - resolved as yours", depotFile=f)
            elif resolve.merge(self, f, mine, how):
                mine["rev"] = mine.pop("resolve")

    # -- submit
    @staticmethod
    def parse_form(text):
        fields, current = {}, None
        for line in text.split("\n"):
            if line.startswith("\t") or (current and line.startswith(" ")):
                if current:
                    fields[current].append(line[1:])
            elif ":" in line and not line.startswith("#"):
                current, _, rest = line.partition(":")
                fields[current] = [rest.strip()] if rest.strip() else []
            elif not line.strip():
                continue
        return fields

    def cmd_submit(self):
        flags, operands = self.options("fdc")
        desc, jobs = flags.get("d", ""), []
        wanted = None
        if "i" in flags:
            self.send("client-InputData", confirm="ts-form", specdef=self.CHANGE_SPECDEF)
            form = self.parse_form((self.await_reply("ts-form").get("data") or b"").decode("utf-8", "replace"))
            desc = "\n".join(form.get("Description", []))
            wanted = [line.split("\t#")[0].split(" #")[0].strip() for line in form.get("Files", []) if line.strip()]
            jobs = [line.split()[0] for line in form.get("Jobs", []) if line.strip()]
        mine = {f: o for (c, f), o in sorted(self.st.opened.items())
                if c == self.client_name and o["change"] == "default"}
        if operands:
            patterns = [self.to_depot(a) for a in operands]
            mine = {f: o for f, o in mine.items() if any(self.matches(p, f) for p in patterns)}
        if wanted is not None:
            for f in wanted:
                if f not in mine:
                    self.error("%depotFile% - file(s) not opened on this client.", depotFile=f)
            mine = {f: o for f, o in mine.items() if f in wanted}
        if not mine:
            self.fail(NO_FILES)
        for f, o in mine.items():
            blockers = [(c, x) for c, x in self.others(f) if x["locked"]]
            if blockers:
                self.fail("%depotFile% - locked by %who%; submit failed.", depotFile=f,
                          who="%s@%s" % (blockers[0][1]["user"], blockers[0][0]))
            if o.get("resolve"):
                self.fail("%depotFile% - must resolve #%rev% before submitting", depotFile=f, rev=o["resolve"])
        option = flags.get("f", "submitunchanged")
        reopen = "r" in flags or "+reopen" in option
        contents = {}
        for f, o in mine.items():
            if o["action"] in ("delete", "move/delete"):
                contents[f] = None
                continue
            contents[f] = self.receive_file(f, o, option, reopen)
        received = {f: c for f, c in contents.items() if c != "unsent"}
        if len(received) != len(contents):
            self.fail("Submit failed -- fix problems above then use 'tarn submit -c %change%'.", change="default")
        change = self.st.new_change(self.user, self.client_name, desc)
        self.info("Submitting change %change%.", change=change)
        client = self.client()
        submitted = 0
        for f, o in mine.items():
            content = received[f]
            if content == "same" and option.startswith("revertunchanged"):
                del self.st.opened[(self.client_name, f)]
                self.info("%depotFile% - unchanged, reverted", depotFile=f)
                continue
            if content == "same" and option.startswith("leaveunchanged"):
                self.info("%depotFile% - unchanged, not submitted", depotFile=f)
                continue
            if content == "same":
                content = self.st.revision(f, o["rev"]).content
            action = o["action"] if content is not None or o["action"].startswith("move") else "delete"
            rev = self.st.add_revision(f, content or b"", self.user, self.client_name, o["type"], desc,
                                       action, change)
            submitted += 1
            self.info("%action% %depotFile%#%rev%", action=action, depotFile=f, rev=rev.rev)
            if rev.deleted():
                client.have.pop(f, None)
                del self.st.opened[(self.client_name, f)]
                continue
            client.have[f] = rev.rev
            if reopen:
                o.update(action="edit", rev=rev.rev, locked=False)
            else:
                del self.st.opened[(self.client_name, f)]
        record = self.st.changes[change]
        record["status"] = "submitted"
        record["jobs"] = jobs
        for job in jobs:
            self.st.jobs.setdefault(job, {})["status"] = "closed"
        if not submitted:
            del self.st.changes[change]
            self.warn(NO_FILES)
            return
        self.info("Change %change% submitted.", change=change)

    def receive_file(self, depot_file, opened, option, reopen):
        """client-SendFile: the bytes, "same", or "unsent"; the digest the
        client announces is checked against the bytes received."""
        client = self.client()
        handle = self.next_handle()
        base = self.st.revision(depot_file, opened["rev"]) if opened["action"] == "edit" else None
        head = self.st.head(depot_file)
        extra = {}
        if option.startswith("revertunchanged") and head:
            extra = {"revertUnchanged": "", "depotTime": str(head.time)}
        chunked = depotsend.offer(self, depot_file, opened, len(self.depot.sends))
        record = chunked.record if chunked else depotsend.new_record(depot_file)
        self.depot.sends.append(record)
        self.send("client-SendFile", path=client.local_path(depot_file), type=type_code(opened["type"]),
                  handle=handle, open="ts-open", write="ts-write", confirm="ts-sent", decline="ts-unsent",
                  serverDigest=base.digest if base else None, perms="rw" if reopen else "r",
                  reopen="" if reopen else None, depotFile=depot_file, **extra,
                  **(chunked.variables() if chunked else {}))
        data = bytearray()
        while True:
            msg = self.await_reply("ts-open", "ts-write", "ts-sent", "ts-unsent", *depotsend.FUNCS)
            if chunked and chunked.take(msg):
                continue
            if msg.func == "ts-write":
                data += msg.get("data") or b""
                record["blockBytes"] += len(msg.get("data") or b"")
            elif msg.func == "ts-unsent":
                record["road"] = "unsent"
                self.error("%depotFile% - the client could not send it.", depotFile=depot_file)
                return "unsent"
            elif msg.func == "ts-sent":
                break
        digest = (msg.get("digest") or b"").decode("latin-1")
        if (msg.get("status") or b"") == b"same":
            record["road"] = "same"
            return "same"
        if chunked:
            try:
                data = chunked.content(msg, data)
            except depotsend.Refused as why:
                record["road"] = "unsent"
                self.error("%depotFile% - %why%", depotFile=depot_file, why=str(why))
                return "unsent"
        if self.fault and self.fault["kind"] == "bad-digest" and data:
            data[0] ^= 0xFF
        if digest and digest.upper() != md5(bytes(data)):
            self.error("%depotFile% - digest mismatch: client sent %clientDigest%, server received %serverDigest%.",
                       depotFile=depot_file, clientDigest=digest, serverDigest=md5(bytes(data)))
            return "unsent"
        size = msg.get("fileSize")
        if size is not None and int(size) != len(data):
            self.error("%depotFile% - size mismatch: client sent %clientSize%, server received %serverSize%.",
                       depotFile=depot_file, clientSize=size.decode(), serverSize=len(data))
            return "unsent"
        return bytes(data)


