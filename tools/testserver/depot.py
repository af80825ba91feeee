"""The stateful depot: a third kind of session beside the built-in and the
scripted one. Commands run against depotstate.State under one lock; the
control channel seeds and dumps that state, expires tickets, changes the
protocol level, opens files as another user and arms faults.

Replies that the client makes with SendReply echo every variable of the
call, so each file call carries "depotFile" to tell the replies apart.
"""

import threading
import time

from session import UNKNOWN_COMMAND, message_vars, protocol_vars  # first: it finds the shared wire modules

import depotauth  # noqa: E402
from catalog import catalog  # noqa: E402
from depoterrors import ClientGone, CommandFailed  # noqa: E402
from depotinfo import InfoCommands  # noqa: E402
from depotlogin import PASSWORD_UNSET, SESSION_EXPIRED, LoginCommands  # noqa: E402, F401
from depotopen import OpenCommands  # noqa: E402
from depotstate import State, content_of  # noqa: E402
from depotsubmit import NO_FILES, SubmitCommands  # noqa: E402, F401
from depotsync import SyncCommands  # noqa: E402
from tarnproto import tarnerr, tarnwire  # noqa: E402


class Depot:
    """The state, the server protocol and the armed faults, shared by all
    connections and the control channel."""

    def __init__(self, config):
        self.config = config
        self.state = State()
        self.lock = threading.RLock()
        self.faults = []
        # Delta transfers done, for tests that check the chunked road was taken.
        self.transfers = {"deltaFiles": 0, "chunksSent": 0, "chunkBytes": 0, "transmitWorkers": 0, "stalls": 0}
        # One record per client-SendFile of a submit (depotsend.py).
        self.sends = []
        # token -> Batch of files handed to parallel transfer workers.
        self.batches = {}
        self.counter_lock = threading.Lock()

    # -- control channel
    def control(self, request):
        op = request.get("op")
        if op == "stalls":
            # Not under the lock, which a stalled command holds.
            with self.counter_lock:
                return {"ok": True, "stalls": self.transfers["stalls"]}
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


class Command(LoginCommands, InfoCommands, SyncCommands, OpenCommands, SubmitCommands):
    """One command of one connection: the helpers every command uses; the
    commands themselves come from the modules by kind (depotlogin, depotinfo,
    depotsync, depotopen, depotsubmit)."""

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
            self.fault = fault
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
