"""The message records the test server sends, from its own checked-in table
(catalog.json): a record's name, code, format and the C++ header it mirrors.
test_catalog.py holds the table against the C++ catalogs, so a wrong code
fails there instead of passing on both sides. To add a record, run
catalogheaders.py with its name and paste the entry into the table.

Run as a program, it prints the table as JSON.
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
TABLE = os.path.join(HERE, "catalog.json")
sys.path.insert(0, os.path.join(ROOT, "tools"))

from tarnproto import tarnerr  # noqa: E402


class Record:
    def __init__(self, name, code, fmt, header):
        self.name, self.code, self.fmt, self.header = name, code, fmt, header

    def severity(self):
        return tarnerr.severity_of(self.code)

    def as_entry(self):
        return {"name": self.name, "code": self.code, "fmt": self.fmt, "header": self.header}


class CatalogError(Exception):
    pass



class Catalog:
    def __init__(self, table=TABLE):
        with open(table, encoding="utf-8") as f:
            self.records = [Record(e["name"], e["code"], e["fmt"], e["header"]) for e in json.load(f)]
        self.by_name = {r.name: r for r in self.records}
        self.by_fmt = {}
        for r in self.records:
            self.by_fmt.setdefault(r.fmt, r)

    def find(self, key):
        """A record by qualified name ("MsgServer::UnknownCommand") or by its
        exact format text; CatalogError when the table has none."""
        record = self.by_name.get(key) or self.by_fmt.get(key)
        if not record:
            raise CatalogError("the test server's catalog (catalog.json) has no message %r: "
                               "add it with catalogheaders.py" % key)
        return record


_catalog = None


def catalog():
    global _catalog
    if _catalog is None:
        _catalog = Catalog()
    return _catalog


if __name__ == "__main__":
    json.dump([r.as_entry() for r in catalog().records], sys.stdout, indent=1)
    sys.stdout.write("\n")
