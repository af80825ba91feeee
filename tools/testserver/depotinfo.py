"""The commands that only read the depot: info, fstat, opened, filelog, depots,
dirs, change and jobspec."""

import time


class InfoCommands:
    """Commands of Command (depot.py), which supplies the helpers they call."""

    CHANGE_SPECDEF = ("Change;code:201;rq;ro;;Client;code:202;ro;;User;code:203;ro;;Status;code:204;ro;;"
                      "Description;code:205;type:text;rq;;Jobs;code:206;type:wlist;;Files;code:207;type:llist;;")
    JOBSPEC_SPECDEF = "Fields;code:301;type:llist;;Values;code:302;type:llist;;Comments;code:303;type:text;;"
    JOB_FIELDS = ["101 Job word 32 required", "102 Status select 10 required", "103 User word 32 required",
                  "104 Date date 20 always", "105 Description text 0 required"]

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
