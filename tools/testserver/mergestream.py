"""The chunks of a three-way merge as the server streams them to the client
("client-WriteMerge"): each piece of text with the selector bits that say
where it belongs (1 base, 2 theirs, 4 yours, 8 result, 16 conflict).

The hunks come from GNU diff3 (yours, base, theirs), so the stream is
judged by an independent tool rather than by a merge of our own.

Run as a program it writes, for each folder that holds the files "base",
"theirs" and "yours", the stream as "stream" and with every line a chunk of
its own as "lines":

    python3 mergestream.py DIR...

    counts <yours> <theirs> <both> <conflicts>
    <bits> <length>
    <length bytes>
    ...
"""

import os
import re
import subprocess
import sys
import tempfile

COMMON = 15
# diff3's hunk kind -> (selector of the base text, then of each new side's text)
KINDS = {
    "====1": [(3, "base"), (12, "yours")],    # only you changed it
    "====3": [(5, "base"), (10, "theirs")],   # only they changed it
    "====2": [(1, "base"), (14, "yours")],    # both made the same change
    "====": [(17, "base"), (26, "theirs"), (28, "yours")],   # conflict
}
COUNTED = {"====1": 0, "====3": 1, "====2": 2, "====": 3}

_RANGE = re.compile(rb"^([123]):(\d+)(?:,(\d+))?([ac])$")


def _hunks(diff3_output):
    """[(kind, {1: (start, end), 2: ..., 3: ...})] with 0-based line ranges."""
    hunks = []
    for line in diff3_output.split(b"\n"):
        if line.startswith(b"===="):
            hunks.append((line.decode(), {}))
            continue
        m = _RANGE.match(line)
        if m and hunks:
            first, last, op = int(m.group(2)), m.group(3), m.group(4)
            if op == b"a":
                span = (first, first)
            else:
                span = (first - 1, int(last) if last else first)
            hunks[-1][1][int(m.group(1))] = span
    return hunks


def diff3_hunks(base, theirs, yours):
    with tempfile.TemporaryDirectory() as d:
        paths = []
        for name, data in (("yours", yours), ("base", base), ("theirs", theirs)):
            p = os.path.join(d, name)
            with open(p, "wb") as f:
                f.write(data)
            paths.append(p)
        run = subprocess.run(["diff3"] + paths, stdout=subprocess.PIPE, check=False)
        if run.returncode > 1:
            raise RuntimeError("diff3 failed with status %d" % run.returncode)
        return _hunks(run.stdout)


def stream(base, theirs, yours, per_line=False):
    """([(bits, bytes)], [yours, theirs, both, conflicts]) of the merge."""
    lines = {"yours": yours.splitlines(True), "base": base.splitlines(True), "theirs": theirs.splitlines(True)}
    index = {"yours": 1, "base": 2, "theirs": 3}
    chunks, counts = [], [0, 0, 0, 0]
    at = 0

    def emit(bits, text_lines):
        if per_line and len(text_lines) > 1:
            chunks.extend((bits, line) for line in text_lines)
        else:
            chunks.append((bits, b"".join(text_lines)))

    for kind, spans in diff3_hunks(base, theirs, yours):
        start, end = spans[index["base"]]
        # Common text first, possibly empty: every change after it counts.
        emit(COMMON, lines["base"][at:start])
        for bits, side in KINDS[kind]:
            s, e = spans[index[side]]
            emit(bits, lines[side][s:e])
        counts[COUNTED[kind]] += 1
        at = end
    emit(COMMON, lines["base"][at:])
    return chunks, counts


def write_stream(path, chunks, counts):
    with open(path, "wb") as out:
        out.write(b"counts %d %d %d %d\n" % tuple(counts))
        for bits, data in chunks:
            out.write(b"%d %d\n" % (bits, len(data)))
            out.write(data)


def main(dirs):
    if not dirs:
        sys.stderr.write("usage: mergestream.py DIR...\n")
        return 2
    for d in dirs:
        base, theirs, yours = (open(os.path.join(d, n), "rb").read() for n in ("base", "theirs", "yours"))
        for name, per_line in (("stream", False), ("lines", True)):
            write_stream(os.path.join(d, name), *stream(base, theirs, yours, per_line))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
