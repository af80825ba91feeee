"""What the depot adds to the calls that bring files to the client: the
open variables a client's settings call for, and chunk maps too large for
one message sent in pieces with client-WriteVarPartial.

Depot settings read here (seed {"settings": {...}}):
  noclobber       true: every client-OpenFile carries "noclobber"
  chunkMapPiece   n > 0: a chunk map longer than n bytes travels in pieces
                  of n bytes, last piece first, under a fresh handle
"""

from depotstate import split_type


def open_vars(cmd, rev):
    """Extra variables of a client-OpenFile for revision rev."""
    extra = {}
    if cmd.st.settings.get("noclobber"):
        extra["noclobber"] = ""
    bom = cmd.var("utf8bom")
    if bom is not None and split_type(rev.type)[0] == "utf8":
        extra["utf8bom"] = bom
    return extra


def chunk_map_vars(cmd, stored):
    """The variables that give the client the chunk map `stored`: the map
    itself, or the handle of a variable sent before in pieces."""
    piece = int(cmd.st.settings.get("chunkMapPiece", 0))
    if piece <= 0 or len(stored) <= piece:
        return {"chunkMap": stored}
    handle = cmd.next_handle()
    pieces = [(off, stored[off:off + piece]) for off in range(0, len(stored), piece)]
    # Out of order on purpose: the client places each piece by its offset.
    for sequence, (off, data) in reversed(list(enumerate(pieces))):
        cmd.send("client-WriteVarPartial", handle=handle, data=data, offset=str(off), size=str(len(stored)),
                 sequence=str(sequence), count=str(len(pieces)))
    return {"chunkMapHandle": handle}


def delta_allowed(rev):
    """Chunks are placed by byte offset, so only content the client stores
    as it comes (binary, not compressed) travels by chunks."""
    return split_type(rev.type)[0] == "binary"
