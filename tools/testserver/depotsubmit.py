"""Resolve and submit: the change form, the files the client sends and the new
revisions."""

import depotsend
import resolve
from depotstate import md5, type_code

NO_FILES = "No files to submit."


class SubmitCommands:
    """Commands of Command (depot.py), which supplies the helpers they call."""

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
