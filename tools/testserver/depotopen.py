"""Opening files and undoing it: add, edit, delete, lock, unlock, move and
revert."""

from depoterrors import CommandFailed
from depotstate import is_exclusive, type_code


class OpenCommands:
    """Commands of Command (depot.py), which supplies the helpers they call."""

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
