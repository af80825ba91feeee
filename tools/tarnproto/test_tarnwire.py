"""Self-tests of the shared wire module and the packed error forms."""

import os
import socket
import struct
import sys
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from tarnproto import tarnerr, tarnwire  # noqa: E402


def links():
    a, b = socket.socketpair()
    return (tarnwire.Link(tarnwire.SocketStream(a)), tarnwire.Link(tarnwire.SocketStream(b)), (a, b))


class FrameTest(unittest.TestCase):
    def test_smallest_body_and_limits(self):
        body = tarnwire.encode([(b"func", b"a")])
        self.assertEqual(len(body), tarnwire.MIN_BODY)
        cases = [
            ("smallest body", tarnwire.frame(body), None),
            ("check byte off by one bit", bytes([tarnwire.frame(body)[0] ^ 1]) + tarnwire.frame(body)[1:], "check byte"),
            ("10-byte body", tarnwire.frame(b"f\0\1\0\0\0a\0xx"), "length 10"),
            ("over the maximum", bytes([0xFF ^ 0xFF ^ 0xFF ^ 0x1F]) + struct.pack("<I", 0x1FFFFFFF), "length"),
            ("value length with the top bit", tarnwire.frame(b"x\0" + struct.pack("<I", 0x80000001) + b"abcd\0"),
             "malformed"),
        ]
        for name, data, error in cases:
            with self.subTest(name):
                server, client, socks = links()
                client.send_raw(data)
                socks[1].shutdown(socket.SHUT_WR)
                if error:
                    with self.assertRaisesRegex(tarnwire.BadFrame, error):
                        server.receive()
                else:
                    self.assertEqual(server.receive(), ([(b"func", b"a")], []))
                for s in socks:
                    s.close()

    def test_message_layout(self):
        data = tarnwire.message(b"f", [(b"b", b"\0x"), (b"b", b"second"), (b"func", b"ignored")], [b"p0", b"p1"])
        named, args = tarnwire.parse(data[5:])
        self.assertEqual(args, [b"p0", b"p1"])
        self.assertEqual(named[-1], (b"func", b"f"))
        self.assertEqual(tarnwire.lookup(named, b"b"), b"\0x")
        # Positional arguments first, func last, each value NUL-ended.
        self.assertTrue(data[5:].startswith(b"\0\2\0\0\0p0\0"))
        self.assertTrue(data.endswith(b"func\0\1\0\0\0f\0"))

    def test_end_inside_a_message(self):
        server, client, socks = links()
        client.send_raw(tarnwire.message(b"func-x")[:-3])
        socks[1].shutdown(socket.SHUT_WR)
        with self.assertRaisesRegex(tarnwire.LinkEnded, "partial"):
            server.receive()

    def test_compression_switches_at_the_message_boundary(self):
        server, client, socks = links()
        # The client's compress2 and a deflated message arrive in one read.
        client.send(tarnwire.message(b"compress2"))
        client.send_compressing()
        client.send(tarnwire.message(b"after", [(b"data", b"z" * 100000)]))
        client.flush()
        named, _ = server.receive()
        self.assertEqual(tarnwire.lookup(named, b"func"), b"compress2")
        server.recv_compressing()
        named, _ = server.receive()
        self.assertEqual(tarnwire.lookup(named, b"data"), b"z" * 100000)
        # What went over the socket is a raw deflate stream (zlib as judge).
        server.send_compressing()
        server.send(tarnwire.message(b"back"))
        server.flush()
        raw = socks[1].recv(1000)
        self.assertEqual(zlib.decompressobj(-15).decompress(raw), tarnwire.message(b"back"))
        for s in socks:
            s.close()


class ErrorFormTest(unittest.TestCase):
    def test_code_fields(self):
        # "Required parameter '%arg%' not set!": fatal, 1 argument, generic
        # 33, subsystem 1, subcode 9, unique code 1033.
        code = tarnerr.make_code(4, 1, 33, 1, 9)
        self.assertEqual(code, 0x41210409)
        self.assertEqual(tarnerr.unique_code(code), 1033)
        with self.assertRaises(ValueError):
            tarnerr.make_code(3, 0, 0, 64, 0)

    def test_dict_form(self):
        pairs = tarnerr.pack_dict([(1, "a %x%"), (2, "b")], [("x", "1")], {1: "B"})
        self.assertEqual(pairs, [(b"code0", b"1"), (b"fmt0", b"a %x%"), (b"code1", b"2"), (b"fmt1", b"b"),
                                 (b"lfmt1", b"B"), (b"x", b"1")])
        for clash in ("func", "code9", "fmtx"):
            with self.subTest(clash), self.assertRaises(ValueError):
                tarnerr.pack_dict([(1, "a")], [(clash, "v")])

    def test_text_form(self):
        data = tarnerr.pack_text(3, 17, [("can't open %s: %s", ["a.txt", "100%"]), ("next", [])])
        block = b"can't open %s: %s\x00a.txt\x00100%\x00next\x00"
        self.assertEqual(data, b"3\x0017\x002\x000\x000\x000\x00%d\x00" % (block.index(b"next")) +
                         b"%d\0" % len(block) + block)

    def test_binary_form(self):
        data = tarnerr.pack_binary(3, 2, [(0x30020001, "x %a%")], [("a", "v")], walk_offset=0)
        expected = (struct.pack("<III", 3, 2, 1) + struct.pack("<I", 0x30020001) + struct.pack("<I", 5) + b"x %a%\0" +
                    struct.pack("<I", 1) + b"a" + struct.pack("<I", 1) + b"v" +
                    struct.pack("<I", 24) + b"errorMarshall2WalkOffset" + struct.pack("<I", 1) + b"0")
        self.assertEqual(data, expected)

    def test_expand_and_placeholders(self):
        fmt = "Unknown command.  Try '%'tarn help'%' for info, %who% %% %!skip%."
        self.assertEqual(tarnerr.placeholders(fmt), ["who", "!skip"])
        self.assertEqual(tarnerr.expand(fmt, {"who": "me"}), "Unknown command.  Try 'tarn help' for info, me % .")


if __name__ == "__main__":
    unittest.main()
