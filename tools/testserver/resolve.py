"""The merge road of the depot's "resolve": the workspace file comes from
the client (client-SendFile), is merged with the opened base revision and
the revision to resolve against, and goes back as a stream of selector
chunks (client-OpenMerge3, client-WriteMerge, client-CloseMerge). The
client decides, automatically as "mergeAuto" asks or by asking its user,
and reports how; a reported digest is checked against what the server
knows of the chosen text.
"""

import mergestream
from depotstate import md5, type_code

# resolve flag -> "mergeAuto"; no flag asks the user.
AUTO = {"m": "auto", "s": "safe", "f": "force", None: None}


def fetch_workspace(cmd, depot_file, path, type_):
    """The workspace file's bytes as the client sends them, or None."""
    handle = cmd.next_handle()
    cmd.send("client-SendFile", path=path, type=type_, handle=handle, open="ts-rs-open", write="ts-rs-write",
             confirm="ts-rs-sent", decline="ts-rs-unsent", depotFile=depot_file)
    data = bytearray()
    while True:
        msg = cmd.await_reply("ts-rs-open", "ts-rs-write", "ts-rs-sent", "ts-rs-unsent")
        if msg.func == "ts-rs-write":
            data += msg.get("data") or b""
        elif msg.func == "ts-rs-unsent":
            return None
        elif msg.func == "ts-rs-sent":
            return bytes(data)


def expected_digest(how, base, theirs, yours, chunks):
    """What the client's "digest" must be for a decision, or None when the
    client sends none (an edit, a merge that kept conflicts)."""
    if how == "theirs":
        return md5(theirs)
    if how == "yours":
        return md5(yours)
    if how == "merged" and not any(bits & 16 for bits, _ in chunks):
        return md5(b"".join(data for bits, data in chunks if bits & 8))
    return None


def merge(cmd, depot_file, mine, flag):
    """Streams the merge of one opened file; True when the client took a
    result (the pending resolve is then done)."""
    client = cmd.client()
    path = client.local_path(depot_file)
    code = type_code(mine["type"])
    base_rev, their_rev = mine["rev"], mine["resolve"]
    base = cmd.st.revision(depot_file, base_rev).content
    theirs = cmd.st.revision(depot_file, their_rev).content
    yours = fetch_workspace(cmd, depot_file, path, code)
    if yours is None:
        cmd.error("%depotFile% - could not read the workspace file.", depotFile=depot_file)
        return False

    chunks, _ = mergestream.stream(base, theirs, yours)
    handle = cmd.next_handle()
    cmd.info("%clientFile% - merging %depotFile%#%rev%", clientFile=path, depotFile=depot_file, rev=their_rev)
    cmd.send("client-OpenMerge3", path=path, handle=handle, type=code, baseName="%s#%d" % (depot_file, base_rev),
             theirName="%s#%d" % (depot_file, their_rev), yourName=path, depotFile=depot_file)
    for bits, data in chunks:
        cmd.send("client-WriteMerge", handle=handle, data=data, bits=str(bits))
    cmd.send("client-CloseMerge", handle=handle, mergeConfirm="ts-merged", mergeDecline="ts-unmerged",
             mergeAuto=AUTO[flag], depotFile=depot_file)
    replies = cmd.barrier("ts-merged", "ts-unmerged")
    reply = replies[0] if replies else None
    if reply is None or reply.func != "ts-merged":
        cmd.info("%depotFile% - resolve skipped.", depotFile=depot_file)
        return False

    how = (reply.get("mergeHow") or b"").decode("latin-1")
    digest = (reply.get("digest") or b"").decode("latin-1")
    expected = expected_digest(how, base, theirs, yours, chunks)
    if expected is not None and digest != expected:
        cmd.error("%depotFile% - %how% digest %digest% differs from the server's %expected%.", depotFile=depot_file,
                  how=how, digest=digest, expected=expected)
        return False
    cmd.info("%depotFile% - resolved as %how%", depotFile=depot_file, how=how)
    return True
