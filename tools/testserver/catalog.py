"""The project's message catalog, read from its headers (msgs_*.h in each area)
at run time, so that the codes the server sends are the ones the client
compares against: both come from the same records.

A record reads
    inline constexpr ErrorId Name = {TARN_MSG(sev, args, generic, subsystem, subcode), "format"};
inside "namespace Group {"; the format may be several adjacent literals.

Run as a program, it prints the table as JSON.
"""

import glob
import json
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "peer"))

import tarnerr  # noqa: E402

_NAMESPACE = re.compile(r"\bnamespace\s+(\w+)\s*\{")
_RECORD = re.compile(
    r"\bErrorId\s+(\w+)\s*=\s*\{\s*TARN_MSG\(([^)]*)\)\s*,\s*((?:\"(?:[^\"\\]|\\.)*\"\s*)+)\}")
_LITERAL = re.compile(r"\"((?:[^\"\\]|\\.)*)\"")
_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", "\"": "\"", "'": "'", "?": "?",
            "a": "\a", "b": "\b", "f": "\f", "v": "\v"}
_SEVERITIES = {"E_EMPTY": 0, "E_INFO": 1, "E_WARN": 2, "E_FAILED": 3, "E_FATAL": 4}


class Record:
    def __init__(self, name, code, fmt, header):
        self.name, self.code, self.fmt, self.header = name, code, fmt, header

    def severity(self):
        return tarnerr.severity_of(self.code)

    def as_json(self):
        return {"name": self.name, "code": self.code, "unique": tarnerr.unique_code(self.code),
                "fmt": self.fmt, "header": self.header}


class CatalogError(Exception):
    pass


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


class Catalog:
    def __init__(self, root=ROOT):
        self.records = []
        for path in sorted(glob.glob(os.path.join(root, "*", "**", "msgs_*.h"), recursive=True)):
            self.records += parse_header(path)
        self.by_name = {r.name: r for r in self.records}
        self.by_fmt = {}
        for r in self.records:
            self.by_fmt.setdefault(r.fmt, r)

    def find(self, key):
        """A record by qualified name ("MsgNet::RpcPartnerExited") or by its
        exact format text; CatalogError when the catalog has none."""
        record = self.by_name.get(key) or self.by_fmt.get(key)
        if not record:
            raise CatalogError("the catalog (msgs_*.h) has no message %r" % key)
        return record


_catalog = None


def catalog():
    global _catalog
    if _catalog is None:
        _catalog = Catalog()
    return _catalog


if __name__ == "__main__":
    json.dump([r.as_json() for r in catalog().records], sys.stdout, indent=1)
    sys.stdout.write("\n")
