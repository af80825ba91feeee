"""The stateful depot's model: users with passwords and tickets, clients
with a root and a view, depot files with revisions, the have lists, opened
files, changes and jobs. Everything a test may inspect or seed goes through
to_json/seed; file contents travel as base64 ("content64") or, when seeded,
as UTF-8 text ("content").
"""

import base64
import fnmatch
import hashlib
import re
import secrets
import time

TICKET_LIFETIME = 12 * 3600


def md5(data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    return hashlib.md5(data).hexdigest().upper()


def is_hex32(text):
    return re.fullmatch(r"[0-9A-Fa-f]{32}", text or "") is not None


def now():
    return int(time.time())


# Server type names to the codes sent in "type" (base, then executable form).
TYPE_CODES = {"text": ("0", "2"), "binary": ("1", "3"), "symlink": ("4", "6"), "resource": ("5", "7"),
              "unicode": ("8", "a"), "utf8": ("k", "m"), "utf16": ("o", "q"), "apple": ("d", "f")}
TYPE_ALIASES = {"ctext": "text", "ktext": "text", "ltext": "text", "ubinary": "binary", "cxtext": "text+x",
                "kxtext": "text+x", "xtext": "text+x", "xbinary": "binary+x", "xunicode": "unicode+x",
                "xutf8": "utf8+x", "xutf16": "utf16+x", "uxbinary": "binary+x"}


def split_type(name):
    """(base, modifiers) of a server type name such as "binary+l"."""
    name = TYPE_ALIASES.get(name, name)
    base, _, mods = name.partition("+")
    if base in TYPE_ALIASES:
        base, _, more = TYPE_ALIASES[base].partition("+")
        mods += more
    return base, mods


def type_code(name):
    """The code of a type name; never marked compressed, so that contents
    always travel as stored."""
    base, mods = split_type(name)
    plain, executable = TYPE_CODES.get(base, TYPE_CODES["binary"])
    return executable if "x" in mods else plain


def is_exclusive(name):
    return "l" in split_type(name)[1]


class Revision:
    FIELDS = ("rev", "action", "type", "digest", "size", "time", "user", "client", "change", "desc")

    def __init__(self, rev, action, type_, content, user, client, change, desc, when=None):
        self.rev, self.action, self.type = rev, action, type_
        self.content = content
        self.digest = md5(content) if action not in ("delete", "move/delete") else ""
        self.size = len(content)
        self.time = when or now()
        self.user, self.client, self.change, self.desc = user, client, change, desc

    def to_json(self):
        out = {f: getattr(self, f) for f in self.FIELDS}
        out["content64"] = base64.b64encode(self.content).decode()
        return out

    def deleted(self):
        return self.action in ("delete", "move/delete")


def content_of(record):
    if "content64" in record:
        return base64.b64decode(record["content64"])
    return record.get("content", "").encode("utf-8")


class View:
    """Client view lines "//depot/x/... //ws/y/..." ("-" excludes); the
    last matching line decides. Wildcards: a trailing "..." only."""

    def __init__(self, lines):
        self.lines = [tuple(line) for line in lines]

    @staticmethod
    def _match(pattern, path):
        if pattern.endswith("..."):
            prefix = pattern[:-3]
            return path[len(prefix):] if path.startswith(prefix) else None
        return "" if path == pattern else None

    def _translate(self, path, src, dst):
        result = None
        for line in self.lines:
            left, right = line[src], line[dst]
            exclude = line[0].startswith("-")
            left, right = left.lstrip("-"), right.lstrip("-")
            rest = self._match(left, path)
            if rest is None:
                continue
            result = None if exclude else (right[:-3] + rest if right.endswith("...") else right)
        return result

    def to_client(self, depot_file):
        return self._translate(depot_file, 0, 1)

    def to_depot(self, client_path):
        return self._translate(client_path, 1, 0)


class Client:
    def __init__(self, name, owner, root, view=None, host=""):
        self.name, self.owner, self.root, self.host = name, owner, root, host
        self.view = View(view or [["//depot/...", "//%s/..." % name]])
        self.have = {}

    @property
    def sep(self):
        return "\\" if ("\\" in self.root or re.match(r"^[A-Za-z]:", self.root)) else "/"

    def to_json(self):
        return {"owner": self.owner, "root": self.root, "host": self.host,
                "view": [list(v) for v in self.view.lines], "have": dict(self.have)}

    def local_path(self, depot_file):
        """The workspace path of a depot file, or None when unmapped."""
        client_path = self.view.to_client(depot_file)
        prefix = "//%s/" % self.name
        if client_path is None or not client_path.startswith(prefix):
            return None
        rel = client_path[len(prefix):]
        return self.root.rstrip("/\\") + self.sep + rel.replace("/", self.sep)


class State:
    """The whole depot. Callers hold `lock` (in Depot)."""

    def __init__(self):
        self.users = {}          # name -> {"password": str|None, "tickets": {ticket: expiry}}
        self.clients = {}        # name -> Client
        self.files = {}          # depotFile -> [Revision] (rev 1 first)
        self.opened = {}         # (client, depotFile) -> dict
        self.changes = {}        # number -> dict
        self.jobs = {}           # name -> {"status", "description", "user"}
        self.typemap = []        # [(type, depot pattern)]
        self.protected = []      # depot patterns answered "protected namespace"
        self.depots = [{"name": "depot", "type": "local", "map": "depot/...", "desc": "Default depot"}]
        self.next_change = 1
        # How login asks for the password ("digest" or "mangle") and whether
        # the ticket handed out is masked with the password's digest.
        # With parallelThreads of 2 or more, a sync of at least parallelMinFiles
        # files goes through that many "transmit" workers.
        self.settings = {"loginPrompt": "digest", "maskTicket": False, "parallelThreads": 0, "parallelMinFiles": 2}

    # -- users and tickets
    def user(self, name):
        return self.users.setdefault(name, {"password": None, "tickets": {}})

    def needs_auth(self, name):
        u = self.users.get(name)
        return bool(u and (u["password"] or u["tickets"]))

    def issue_ticket(self, name, lifetime=TICKET_LIFETIME):
        ticket = secrets.token_hex(16).upper()
        self.user(name)["tickets"][ticket] = now() + lifetime
        return ticket

    def expire_tickets(self, name=None):
        for uname, u in self.users.items():
            if name in (None, uname):
                for t in u["tickets"]:
                    u["tickets"][t] = 0

    # -- clients
    def client(self, name, owner="", root="", host=""):
        if name not in self.clients:
            self.clients[name] = Client(name, owner, root, host=host)
        return self.clients[name]

    # -- files
    def head(self, depot_file):
        revs = self.files.get(depot_file)
        return revs[-1] if revs else None

    def revision(self, depot_file, rev):
        revs = self.files.get(depot_file) or []
        return revs[rev - 1] if 1 <= rev <= len(revs) else None

    def type_for(self, depot_file, detected):
        for type_, pattern in self.typemap:
            if fnmatch.fnmatchcase(depot_file, pattern.replace("...", "*")):
                return type_
        return detected

    def is_protected(self, depot_file):
        return any(fnmatch.fnmatchcase(depot_file, p.replace("...", "*")) for p in self.protected)

    def new_change(self, user, client, desc, status="pending"):
        number = self.next_change
        self.next_change += 1
        self.changes[number] = {"change": number, "user": user, "client": client, "desc": desc,
                                "status": status, "time": now(), "files": [], "jobs": []}
        return number

    def add_revision(self, depot_file, content, user, client, type_=None, desc="", action=None, change=None,
                     when=None):
        """A revision submitted in a change of its own (or `change`)."""
        revs = self.files.setdefault(depot_file, [])
        if action is None:
            action = "add" if not revs or revs[-1].deleted() else "edit"
        if type_ is None:
            type_ = revs[-1].type if revs else self.type_for(depot_file, "text")
        if change is None:
            change = self.new_change(user, client, desc, "submitted")
        revs.append(Revision(len(revs) + 1, action, type_, content, user, client, change, desc, when))
        self.changes[change]["files"].append("%s#%d" % (depot_file, len(revs)))
        return revs[-1]

    # -- inspection and seeding
    def to_json(self):
        return {
            "users": {n: {"password": u["password"], "tickets": dict(u["tickets"])} for n, u in self.users.items()},
            "clients": {n: c.to_json() for n, c in self.clients.items()},
            "files": {f: [r.to_json() for r in revs] for f, revs in self.files.items()},
            "opened": [dict(v, client=k[0], depotFile=k[1]) for k, v in sorted(self.opened.items())],
            "changes": {str(n): dict(c) for n, c in self.changes.items()},
            "jobs": dict(self.jobs), "typemap": [list(t) for t in self.typemap],
            "protected": list(self.protected), "depots": list(self.depots), "settings": dict(self.settings),
        }

    def seed(self, data):
        """Adds what `data` describes (the shape of to_json; revisions need
        only "content" or "content64", and "user", "type", "desc")."""
        for name, u in data.get("users", {}).items():
            user = self.user(name)
            if "password" in u:
                user["password"] = u["password"]
            user["tickets"].update(u.get("tickets", {}))
        for name, c in data.get("clients", {}).items():
            client = self.client(name, c.get("owner", ""), c.get("root", ""), c.get("host", ""))
            client.root = c.get("root", client.root)
            if "view" in c:
                client.view = View(c["view"])
            client.have.update(c.get("have", {}))
        for depot_file, revs in data.get("files", {}).items():
            for r in revs:
                self.add_revision(depot_file, content_of(r), r.get("user", "admin"), r.get("client", ""),
                                  r.get("type"), r.get("desc", ""), r.get("action"))
        for o in data.get("opened", []):
            self.opened[(o["client"], o["depotFile"])] = {
                "user": o["user"], "action": o.get("action", "edit"), "change": o.get("change", "default"),
                "type": o.get("type") or (self.head(o["depotFile"]).type if self.head(o["depotFile"]) else "text"),
                "rev": o.get("rev", len(self.files.get(o["depotFile"], []))), "locked": o.get("locked", False)}
        self.jobs.update(data.get("jobs", {}))
        self.typemap += [tuple(t) for t in data.get("typemap", [])]
        self.protected += data.get("protected", [])
        self.settings.update(data.get("settings", {}))
        if "depots" in data:
            self.depots = list(data["depots"])
