"""Errors as a server sends them: the message code and the three packed
forms (dictionary, text and binary), written from their description.

A message is (code, fmt): code = severity << 28 | argc << 24 | generic << 16
| subsystem << 10 | subcode; fmt is in the message-format language
("%name%" placeholders, "%'literal'%", "%%").
"""

import re
import struct

E_EMPTY, E_INFO, E_WARN, E_FAILED, E_FATAL = range(5)

SEVERITY_NAMES = {"empty": E_EMPTY, "info": E_INFO, "warn": E_WARN, "warning": E_WARN,
                  "failed": E_FAILED, "error": E_FAILED, "fatal": E_FATAL}


def make_code(severity, argc, generic, subsystem, subcode):
    for value, bits in ((severity, 4), (argc, 4), (generic, 8), (subsystem, 6), (subcode, 10)):
        if not 0 <= value < (1 << bits):
            raise ValueError("code field %d does not fit %d bits" % (value, bits))
    return severity << 28 | argc << 24 | generic << 16 | subsystem << 10 | subcode


def severity_of(code):
    return code >> 28


def generic_of(code):
    return (code >> 16) & 0xFF


def unique_code(code):
    return code & 0xFFFF


def placeholders(fmt):
    """The argument names of a format, in order ('!' names included)."""
    return [m for m in re.findall(r"%([^%']*|'[^%]*)%", fmt) if m and not m.startswith("'")]


def pack_dict(messages, args=(), lfmts=None):
    """Dictionary form: a list of (name, value) byte pairs.
    messages: [(code, fmt)]; args: [(name, value)]; lfmts: {i: localized fmt}."""
    out = []
    for i, (code, fmt) in enumerate(messages):
        out.append((b"code%d" % i, b"%d" % code))
        out.append((b"fmt%d" % i, _b(fmt)))
    for i, lfmt in sorted((lfmts or {}).items()):
        out.append((b"lfmt%d" % i, _b(lfmt)))
    for name, value in args:
        name = _b(name)
        if name == b"func" or name.startswith(b"code") or name.startswith(b"fmt"):
            raise ValueError("argument name %r clashes with the form" % name)
        out.append((name, _b(value)))
    return out


def pack_text(severity, generic, messages):
    """Text form: messages are [(printf format, [values])]; every
    conversion of a format is '%' and one character, "%%" a percent."""
    block = bytearray()
    offsets = []
    for fmt, values in messages:
        offsets.append(len(block))
        block += _b(fmt) + b"\0"
        for value in values:
            block += _b(value) + b"\0"
    out = bytearray()
    for field in (severity, generic, len(messages)):
        out += b"%d\0" % field
    for offset in offsets:
        out += b"0\0%d\0" % offset
    out += b"%d\0" % len(block) + block
    return bytes(out)


def pack_binary(severity, generic, messages, args=(), walk_offset=None):
    """Binary form with 4-byte little-endian fields: messages are
    [(code, fmt)], args [(name, value)]; walk_offset resumes binding in the
    newest format."""
    out = bytearray(struct.pack("<III", severity, generic, len(messages)))
    for code, fmt in messages:
        fmt = _b(fmt)
        out += struct.pack("<I", code) + _counted(fmt) + b"\0"
    pairs = [(_b(n), _b(v)) for n, v in args]
    if walk_offset is not None:
        pairs.append((b"errorMarshall2WalkOffset", b"%d" % walk_offset))
    for name, value in pairs:
        out += _counted(name) + _counted(value)
    return bytes(out)


def expand(fmt, args):
    """The text of a message-format format with its arguments (a dict)."""
    out = []
    i = 0
    while i < len(fmt):
        c = fmt[i]
        if c != "%":
            out.append(c)
            i += 1
            continue
        end = fmt.find("%", i + 1)
        if end < 0:
            out.append(fmt[i:])
            break
        inner = fmt[i + 1:end]
        if inner.startswith("'"):
            out.append(inner[1:].rstrip("'"))
        elif inner == "":
            out.append("%")
        else:
            out.append(str(args.get(inner.lstrip("!"), "")))
        i = end + 1
    return "".join(out)


def _counted(data):
    return struct.pack("<I", len(data)) + data


def _b(value):
    return value if isinstance(value, bytes) else str(value).encode("utf-8")
