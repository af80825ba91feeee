"""Submit by chunks. When the depot holds an earlier revision of a binary
file and the client's protocol carried "chunking", client-SendFile carries
that revision's chunk map (whole, or in client-WriteVarPartial pieces named
by "chunkMapHandle") and the functions of the chunked road. The client
answers with its own map and the chunks the earlier revision lacks; the new
revision is rebuilt from those and the earlier one, and checked by each
chunk's BLAKE3 and the whole file's MD5 before it is stored.

Every client-SendFile of a submit leaves a record in the depot's `sends`:
{"depotFile", "road" ("whole", "chunks", "same" or "unsent"), "mapOffered"
("whole", "pieces" or null), "mapBytes" (the client's map received),
"chunks", "chunkBytes", "blockBytes"}.

Faults armed on "submit": "bad-chunk-map" (one byte of the map we send is
flipped), "unknown-map-handle" ("chunkMapHandle" names a handle never sent).
"""

import chunkmap
import depotrecv
from depotstate import md5, split_type

CHUNK_WRITE = "ts-chunk"
MAP_WRITE = "ts-chunkmap-write"
FUNCS = (CHUNK_WRITE, MAP_WRITE)


# Chunk maps by content MD5: revisions with the same content share one, so a
# test's many files cut from one text are cut and hashed once.
_maps = {}
_MAPS_KEPT = 32


def map_of(rev):
    if getattr(rev, "chunk_map", None) is None:
        if rev.digest not in _maps:
            if len(_maps) >= _MAPS_KEPT:
                _maps.pop(next(iter(_maps)))
            _maps[rev.digest] = chunkmap.ChunkMap.of(rev.content)
        rev.chunk_map = _maps[rev.digest]
    return rev.chunk_map


class Refused(Exception):
    """What the client sent cannot make the new revision; the text says why."""


def earlier_revision(st, depot_file, opened):
    """The revision the client's new content is cut against: the one it
    opened for edit, else the head when there is one."""
    if opened["action"] == "edit":
        return st.revision(depot_file, opened["rev"])
    head = st.head(depot_file)
    return None if head is None or head.deleted() else head


def offer(cmd, depot_file, opened, index):
    """A ChunkedSend for depot_file when the chunked road is open, else None."""
    earlier = earlier_revision(cmd.st, depot_file, opened)
    if ("chunking" not in cmd.session.client_protocol or earlier is None
            or not depotrecv.delta_allowed(earlier) or split_type(opened["type"])[0] != "binary"):
        return None
    return ChunkedSend(cmd, depot_file, earlier, index)


def new_record(depot_file):
    return {"depotFile": depot_file, "road": "whole", "mapOffered": None, "mapBytes": 0, "chunks": 0,
            "chunkBytes": 0, "blockBytes": 0}


class ChunkedSend:
    def __init__(self, cmd, depot_file, earlier, index):
        self.cmd = cmd
        self.depot_file = depot_file
        self.earlier = earlier
        self.token = "ct%d-%d" % (earlier.rev, index)
        self.depot = {"depotFile": depot_file, "depotRev": str(earlier.rev), "depotChange": str(earlier.change),
                      "lbrChange": str(earlier.change), "chunkToken": self.token, "index": str(index)}
        self.map_text = b""
        self.map_done = False
        self.map_size = None
        self.chunks = {}        # digest (lower-case hex) -> bytes
        self.chunk_bytes = 0
        self.problem = None     # the first fault in what arrived
        map_of(earlier)
        self.record = new_record(depot_file)

    def variables(self):
        """The variables that open the chunked road on client-SendFile; a
        map in pieces goes out now, before the call that names it."""
        stored = self.earlier.chunk_map.stored()
        fault = self.cmd.fault["kind"] if self.cmd.fault else None
        if fault == "bad-chunk-map":
            middle = len(stored) // 2
            stored = stored[:middle] + bytes([stored[middle] ^ 0x01]) + stored[middle + 1:]
        given = depotrecv.chunk_map_vars(self.cmd, stored)
        if fault == "unknown-map-handle":
            given = {"chunkMapHandle": "never-sent"}
        self.record["mapOffered"] = "pieces" if "chunkMapHandle" in given else "whole"
        depot = {n: v for n, v in self.depot.items() if n != "depotFile"}     # the call names it already
        return {"chunkWrite": CHUNK_WRITE, "chunkMapWrite": MAP_WRITE, **depot, **given}

    def take(self, msg):
        """Keeps a piece of the client's map or a chunk; False for any
        other message."""
        if msg.func not in FUNCS:
            return False
        if self.problem is None:
            try:
                self.check_depot_vars(msg)
                (self.take_map_piece if msg.func == MAP_WRITE else self.take_chunk)(msg)
            except Refused as why:
                self.problem = str(why)
        return True

    def check_depot_vars(self, msg):
        for name in ("depotFile", "depotRev", "depotChange", "lbrChange", "chunkToken", "index"):
            got = msg.get(name)
            if got is None or got.decode("utf-8", "replace") != self.depot[name]:
                raise Refused("%s: %s is %r, not %r" % (msg.func, name, got, self.depot[name]))

    def take_map_piece(self, msg):
        if self.map_done:
            raise Refused("a map piece after the last one")
        self.map_text += msg.get("data") or b""
        self.record["mapBytes"] = len(self.map_text)
        digest = msg.get("digest")
        if digest is None:
            return
        self.map_done = True
        if digest.decode("latin-1").upper() != md5(self.map_text):
            raise Refused("the chunk map's digest does not match its bytes")
        self.map_size = int(msg.get("fileSize") or b"-1")

    def take_chunk(self, msg):
        data = msg.get("data") or b""
        digest = (msg.get("hash") or b"").decode("latin-1").lower()
        if chunkmap.blake3(data).hex() != digest:
            raise Refused("chunk %s: its bytes have another digest" % digest)
        if int(msg.get("size") or b"-1") != len(data) or msg.get("hashType") != b"0" \
                or msg.get("compression") != b"0":
            raise Refused("chunk %s: size, hashType or compression wrong" % digest)
        self.chunks[digest] = data
        self.record["chunks"] += 1
        self.record["chunkBytes"] += len(data)

    def content(self, confirm, blocks):
        """The new revision: the blocks of a whole send, or, when the
        confirmation says "chunking", the file rebuilt by chunks. A fault in
        anything the client sent on the chunked road refuses it either way."""
        if self.problem:
            raise Refused(self.problem)
        if confirm.get("chunking") is None:
            return blocks
        if confirm.get("index") != self.depot["index"].encode():
            raise Refused("the confirmation's index is %r" % confirm.get("index"))
        return self.rebuild()

    def rebuild(self):
        if not self.map_done:
            raise Refused("no chunk map came")
        try:
            ours = chunkmap.ChunkMap.parse(self.map_text)
        except ValueError as why:
            raise Refused("bad chunk map: %s" % why)
        known = {d.hex(): (off, n) for off, n, d in self.earlier.chunk_map.entries}
        out = bytearray()
        for _, n, d in ours.entries:
            digest = d.hex()
            if digest in self.chunks:
                piece = self.chunks[digest]
            elif digest in known:
                off, length = known[digest]
                piece = self.earlier.content[off:off + length]
            else:
                raise Refused("chunk %s neither sent nor in #%d" % (digest, self.earlier.rev))
            if len(piece) != n:
                raise Refused("chunk %s is %d bytes, the map says %d" % (digest, len(piece), n))
            out += piece
        if self.map_size != len(out):
            raise Refused("the map describes %d bytes, the client announced %s" % (len(out), self.map_size))
        self.record["road"] = "chunks"
        return out
