"""Revisions to the client: sync (whole files, by chunks, or through parallel
transmit workers), transmit and print."""

import queue
import select
import threading
import time

import depotrecv
import depotsend
from depotstate import Revision, md5, type_code
from tarnproto import tarnwire

BLOCK = 64 * 1024
DELTA_MIN_SIZE = 131072     # the client's default net.delta.transfer.minsize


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


class SyncCommands:
    """Commands of Command (depot.py), which supplies the helpers they call."""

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
        self.files_sent = getattr(self, "files_sent", 0) + 1
        if fault == "stall" and self.files_sent >= self.fault["after"]:
            self.send("client-WriteFile", handle=handle, data=data[:max(1, len(data) // 2)])
            self.stall()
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

    def stall(self):
        """A silent server: sends nothing more and answers nothing, until
        the client goes or the fault's seconds are up (30 when none)."""
        self.conn.flush()
        with self.depot.counter_lock:
            self.depot.transfers["stalls"] += 1
        link = self.conn.link
        until = time.monotonic() + (self.fault["seconds"] or 30)
        while not link.eof and time.monotonic() < until:
            readable, _, _ = select.select([link.stream.rfd], [], [], max(0, until - time.monotonic()))
            if readable:
                link._read_some()
        raise tarnwire.LinkEnded("fault: stalled")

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
