"""The test server's message table against the C++ catalogs, and the reader of
those catalogs."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import catalog  # noqa: E402
import catalogheaders  # noqa: E402
from tarnproto import tarnerr  # noqa: E402

SAMPLE_HEADER = """// test catalog
#pragma once
namespace MsgServer {
inline constexpr ErrorId UnknownCommand = {TARN_MSG(E_FAILED, 0, 1, 7, 1),
                                           "Unknown command.  Try '%'tarn help'%' for info."};
}  // namespace MsgServer
namespace MsgOther {
// inline constexpr ErrorId Commented = {TARN_MSG(1, 0, 0, 0, 1), "no"};
inline constexpr ErrorId Split = {TARN_MSG(2, 1, 0x21, 3, 1023), "tab\\there "
                                  "quote\\" %x%\\n"};
}
"""


class TableTest(unittest.TestCase):
    def test_every_entry_is_its_header_record(self):
        # A code or format changed on one side only fails here.
        headers = {r.name: r for r in catalogheaders.read_headers()}
        for entry in catalog.catalog().records:
            with self.subTest(entry.name):
                self.assertIn(entry.name, headers, "no such record in the C++ catalogs")
                record = headers[entry.name]
                self.assertEqual(entry.as_entry(), record.as_entry())

    def test_lookup_by_name_or_format(self):
        record = catalog.catalog().find("Required parameter '%arg%' not set!")
        self.assertEqual(record.name, "MsgSupport::ParamMissing")
        self.assertEqual((tarnerr.unique_code(record.code), tarnerr.severity_of(record.code)), (1033, 4))
        self.assertIs(catalog.catalog().find("MsgSupport::ParamMissing"), record)
        with self.assertRaisesRegex(catalog.CatalogError, "no message"):
            catalog.catalog().find("MsgNowhere::Missing")


class HeaderReaderTest(unittest.TestCase):
    def test_records_of_a_header(self):
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        os.makedirs(os.path.join(root, "client", "sub"))
        with open(os.path.join(root, "client", "sub", "msgs_test.h"), "w") as f:
            f.write(SAMPLE_HEADER)
        # A build folder's Wine prefix links a drive to /: it must not be walked.
        os.makedirs(os.path.join(root, "build", "prefix"))
        os.symlink("/", os.path.join(root, "build", "prefix", "z:"))
        os.symlink(root, os.path.join(root, "client", "loop"))
        records = catalogheaders.read_headers(root)
        self.assertEqual([r.name for r in records], ["MsgServer::UnknownCommand", "MsgOther::Split"])
        self.assertEqual(records[0].code, 3 << 28 | 1 << 16 | 7 << 10 | 1)
        self.assertEqual(records[1].fmt, 'tab\there quote" %x%\n')
        self.assertEqual(records[1].code, 2 << 28 | 1 << 24 | 0x21 << 16 | 3 << 10 | 1023)

    def test_every_record_of_the_project_is_read(self):
        # A record the reader missed would be one the table could not be checked against.
        declared = 0
        for area in ("support", "net", "rpc", "client", "script", "plugin"):
            for folder, _, files in os.walk(os.path.join(catalog.ROOT, area)):
                for name in files:
                    if re.fullmatch(r"msgs_\w+\.h", name):
                        with open(os.path.join(folder, name)) as f:
                            declared += len(re.findall(r"\bErrorId\s+\w+\s*=", f.read()))
        self.assertGreater(declared, 0)
        self.assertEqual(len(catalogheaders.read_headers()), declared)

    def test_prints_entries_for_the_table(self):
        out = subprocess.run([sys.executable, os.path.join(HERE, "catalogheaders.py"), "MsgServer::DomainSaved"],
                             stdout=subprocess.PIPE, check=True, text=True)
        self.assertIn('"name": "MsgServer::DomainSaved"', out.stdout)
        failed = subprocess.run([sys.executable, os.path.join(HERE, "catalogheaders.py"), "MsgNowhere::Missing"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertNotEqual(failed.returncode, 0)
        self.assertIn("no such record", failed.stderr)


if __name__ == "__main__":
    unittest.main()
