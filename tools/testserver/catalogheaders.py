"""Reads the message records of the project's C++ catalogs (msgs_*.h in each
area). The test server does not use it: its table (catalog.json) is checked
against these headers by test_catalog.py, so that a changed code shows up as
a reviewed change on both sides.

A record reads
    inline constexpr ErrorId Name = {TARN_MSG(sev, args, generic, subsystem, subcode), "format"};
inside "namespace Group {"; the format may be several adjacent literals.

Run as a program with record names or formats, it prints their table entries
as JSON, ready for catalog.json.
"""

import json
import os
import re
import sys

from catalog import ROOT, CatalogError, Record, tarnerr

_NAMESPACE = re.compile(r"\bnamespace\s+(\w+)\s*\{")
_RECORD = re.compile(
    r"\bErrorId\s+(\w+)\s*=\s*\{\s*TARN_MSG\(([^)]*)\)\s*,\s*((?:\"(?:[^\"\\]|\\.)*\"\s*)+)\}")
_LITERAL = re.compile(r"\"((?:[^\"\\]|\\.)*)\"")
_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", "\"": "\"", "'": "'", "?": "?",
            "a": "\a", "b": "\b", "f": "\f", "v": "\v"}
_SEVERITIES = {"E_EMPTY": 0, "E_INFO": 1, "E_WARN": 2, "E_FAILED": 3, "E_FATAL": 4}


def _unescape(text):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        nxt = text[i + 1]
        if nxt in _ESCAPES:
            out.append(_ESCAPES[nxt])
            i += 2
        elif nxt == "x":
            m = re.match(r"[0-9a-fA-F]+", text[i + 2:])
            out.append(chr(int(m.group(0), 16)))
            i += 2 + len(m.group(0))
        elif nxt.isdigit():
            m = re.match(r"[0-7]{1,3}", text[i + 1:])
            out.append(chr(int(m.group(0), 8)))
            i += 1 + len(m.group(0))
        else:
            raise CatalogError("unknown escape \\%s" % nxt)
    return "".join(out)


def _field(text):
    text = text.strip()
    if text in _SEVERITIES:
        return _SEVERITIES[text]
    return int(text, 0)


def parse_header(path):
    """The records of one header, names qualified by their namespace."""
    with open(path, encoding="utf-8") as f:
        source = f.read()
    source = re.sub(r"//[^\n]*", "", source)
    spaces = [(m.start(), m.group(1)) for m in _NAMESPACE.finditer(source)]
    records = []
    for m in _RECORD.finditer(source):
        group = ""
        for start, name in spaces:
            if start < m.start():
                group = name
        fields = [_field(f) for f in m.group(2).split(",")]
        if len(fields) != 5:
            raise CatalogError("%s: %s has %d code fields" % (path, m.group(1), len(fields)))
        fmt = "".join(_unescape(s) for s in _LITERAL.findall(m.group(3)))
        name = "%s::%s" % (group, m.group(1)) if group else m.group(1)
        records.append(Record(name, tarnerr.make_code(*fields), fmt, os.path.basename(path)))
    return records




# The areas that hold C++ sources; build folders beside them can hold links
# that lead anywhere (a Wine prefix maps a drive to /), so nothing else is walked.
AREAS = ("support", "platform", "net", "rpc", "client", "script", "plugin")


def _catalog_paths(root):
    for area in AREAS:
        for folder, subfolders, files in os.walk(os.path.join(root, area)):
            subfolders.sort()
            for name in sorted(files):
                if name.startswith("msgs_") and name.endswith(".h"):
                    yield os.path.join(folder, name)


def read_headers(root=ROOT):
    """Every record of the project's catalog headers."""
    records = []
    for path in _catalog_paths(root):
        records += parse_header(path)
    return records


if __name__ == "__main__":
    by_key = {}
    for r in read_headers():
        by_key.setdefault(r.name, r)
        by_key.setdefault(r.fmt, r)
    missing = [k for k in sys.argv[1:] if k not in by_key]
    if missing:
        sys.exit("no such record: " + ", ".join(missing))
    json.dump([by_key[k].as_entry() for k in sys.argv[1:]], sys.stdout, indent=1)
    sys.stdout.write("\n")
