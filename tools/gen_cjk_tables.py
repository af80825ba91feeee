#!/usr/bin/env python3
"""Writes the double-byte code page tables (cp936, cp949, cp950, Shift-JIS
as code page 932, EUC-JP in the eucJP-ms arrangement) from the codecs of the
running python3. The build runs it; the output is not committed.

Every table is a sorted array of {from, to} pairs: decoding tables map a code
to a Unicode value, encoding tables a Unicode value to a code.

Usage: tools/gen_cjk_tables.py output.cpp
"""
import sys


def die(message):
    sys.exit("gen_cjk_tables: " + message)


def decode_one(codec, raw):
    try:
        text = raw.decode(codec)
    except UnicodeDecodeError:
        return None
    if len(text) != 1 or ord(text) > 0xFFFF:
        return None
    return ord(text)


def two_byte(codec, leads, trails):
    table = {}
    for lead in leads:
        for trail in trails:
            u = decode_one(codec, bytes([lead, trail]))
            if u is not None:
                table[(lead << 8) | trail] = u
    return table


def invert(groups, extras=()):
    """Inverts decoding groups [(rank, {code: value})]: where several codes
    give one value the lowest rank wins; two codes of one rank are an error.
    extras are (value, code) pairs added on top."""
    best = {}
    for rank, group in groups:
        for code, value in group.items():
            seen = best.get(value)
            if seen is None or rank < seen[0]:
                best[value] = (rank, code)
            elif rank == seen[0] and code != seen[1]:
                die(f"U+{value:04X} has codes {seen[1]:#x} and {code:#x} of one rank")
    encoding = {value: code for value, (rank, code) in best.items()}
    for value, code in extras:
        encoding[value] = code
    return encoding


def merge(*groups):
    table = {}
    for group in groups:
        for code, value in group.items():
            if code in table:
                die(f"code {code:#x} twice")
            table[code] = value
    return table


def chinese_korean():
    cp936 = two_byte("cp936", range(0x81, 0xFF), range(0x40, 0xFF))
    cp936[0x80] = 0x20AC
    cp949 = two_byte("cp949", range(0x81, 0xFE), range(0x41, 0xFF))
    cp950 = two_byte("cp950", range(0xA1, 0xFA), range(0x40, 0xFF))
    cp950 = {c: u for c, u in cp950.items() if not 0xC6A1 <= c <= 0xC8FE}
    # Where cp950 gives one value two codes, the later code is the encoding.
    enc950 = {}
    for code in sorted(cp950):
        enc950[cp950[code]] = code
    return [
        ("Cp936", cp936, invert([(0, cp936)]), 21792, 21792),
        ("Cp949", cp949, invert([(0, cp949)]), 17048, 17048),
        ("Cp950", cp950, enc950, 13503, 13493),
    ]


def sjis_to_jis(code):
    """The JIS X 0208 row and cell (0x21..0x7E) of a two-byte Shift-JIS code."""
    lead, trail = code >> 8, code & 0xFF
    row = (lead - (0x70 if lead < 0xA0 else 0xB0)) * 2 - 1
    if trail >= 0x9F:
        return row + 1, trail - 0x7E
    return row, trail - (0x1F if trail < 0x7F else 0x20)


def japanese():
    singles = {b: b for b in range(0x20, 0x80)}
    singles.update({b: 0xFF61 + b - 0xA1 for b in range(0xA1, 0xE0)})
    singles.update({0xA0: 0xF8F0, 0xFD: 0xF8F1, 0xFE: 0xF8F2, 0xFF: 0xF8F3})

    leads = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
    cp932 = two_byte("cp932", leads, range(0x40, 0xFD))

    def part(lo, hi):
        return {c: u for c, u in cp932.items() if lo <= c <= hi}

    nec13 = part(0x8740, 0x879C)
    necibm = part(0xED40, 0xEEFC)
    ibm = part(0xFA40, 0xFC4B)
    jis0208 = {c: u for c, u in cp932.items()
               if c not in nec13 and c not in necibm and c not in ibm and not 0xF040 <= c <= 0xF9FC}
    for name, group, count in (("JIS X 0208", jis0208, 6879), ("NEC row 13", nec13, 83),
                               ("NEC-selected IBM", necibm, 374), ("IBM", ibm, 388)):
        if len(group) != count:
            die(f"cp932 {name}: {len(group)} codes, expected {count}")

    sjis_decode = merge(singles, jis0208, nec13, necibm, ibm)
    sjis_extras = [(0x00A5, 0x5C), (0x203E, 0x7E), (0x00A2, 0x8191), (0x00A3, 0x8192), (0x00AC, 0x81CA),
                   (0x2016, 0x8161), (0x2212, 0x817C), (0x301C, 0x8160)]
    sjis_encode = invert([(0, singles), (0, jis0208), (1, nec13), (2, ibm), (3, necibm)], sjis_extras)

    def euc(code):
        row, cell = sjis_to_jis(code)
        return ((row | 0x80) << 8) | (cell | 0x80)

    euc_singles = {b: u for b, u in singles.items() if b != 0x7F}
    euc0208 = {euc(c): u for c, u in jis0208.items()}
    euc_nec13 = {euc(c): u for c, u in nec13.items()}
    euc_necibm = {euc(c): u for c, u in necibm.items()}

    # JIS X 0212 from the python codec, as 7-bit pairs.
    jis0212 = {}
    for row in range(0xA1, 0xFF):
        for cell in range(0xA1, 0xFF):
            u = decode_one("euc_jp", bytes([0x8F, row, cell]))
            if u is not None:
                jis0212[((row << 8) | cell) - 0x8080] = u
    jis0212[0x2243] = 0xFFE4
    # The IBM extensions follow in JIS X 0212 rows 0x73 and 0x74 from cell
    # 0x73 on, in code order: the symbols that JIS X 0208 lacks (but U+FFE4,
    # placed at 0x2243) and the kanji that JIS X 0212 lacks.
    in0208 = set(euc0208.values())
    in0212 = set(jis0212.values())
    slots = [(0x73 << 8) | cell for cell in range(0x73, 0x7F)] + [(0x74 << 8) | cell for cell in range(0x21, 0x7F)]
    rest = [u for c, u in sorted(ibm.items())
            if (c < 0xFA5C and u not in in0208 and u != 0xFFE4) or (c >= 0xFA5C and u not in in0212)]
    if len(rest) != len(slots):
        die(f"eucJP-ms IBM rows: {len(rest)} characters for {len(slots)} cells")
    ibm_rows = dict(zip(slots, rest))
    for name, group, count in (("JIS X 0208", euc0208, 6879), ("JIS X 0212", jis0212, 6067)):
        if len(group) != count:
            die(f"eucjp {name}: {len(group)} codes, expected {count}")

    euc_decode = merge(euc_singles, euc0208, euc_nec13, euc_necibm, jis0212, ibm_rows)
    euc_extras = [(0x00A5, 0x5C), (0x203E, 0x7E), (0x00A2, 0xA1F1), (0x00A3, 0xA1F2), (0x00AC, 0xA2CC),
                  (0x2016, 0xA1C2), (0x2212, 0xA1DD), (0x301C, 0xA1C1), (0x00A6, 0x2243)]
    euc_encode = invert([(0, euc_singles), (0, euc0208), (1, euc_nec13), (2, jis0212), (2, ibm_rows),
                         (3, euc_necibm)], euc_extras)
    return [
        ("ShiftJis", sjis_decode, sjis_encode, 7887, 7497),
        ("EUCJP", euc_decode, euc_encode, 13671, 13282),
    ]


def emit(out, name, pairs):
    out.append(f"const CharSetPair k{name}[{len(pairs)}] = {{")
    line = "   "
    for a, b in pairs:
        item = f" {{0x{a:X},0x{b:X}}},"
        if len(line) + len(item) > 118:
            out.append(line)
            line = "   "
        line += item
    out.append(line)
    out.append("};")


def main():
    if len(sys.argv) != 2:
        die("usage: gen_cjk_tables.py output.cpp")
    out = [
        "// Generated by tools/gen_cjk_tables.py from the python3 codecs; do not edit.",
        "#include \"support/charset/charsetcvtcjk.h\"",
        "",
        "namespace {",
    ]
    accessors = []
    for name, decode, encode, ndec, nenc in chinese_korean() + japanese():
        if len(decode) != ndec or len(encode) != nenc:
            die(f"{name}: {len(decode)} decoding and {len(encode)} encoding entries, expected {ndec} and {nenc}")
        for kind, table in (("ToUnicode", decode), ("FromUnicode", encode)):
            emit(out, name + kind, sorted(table.items()))
            accessors.append(f"const CharSetPair* {name}{kind}() {{ return k{name}{kind}; }}")
            accessors.append(f"int {name}{kind}Count() {{ return {len(table)}; }}")
    out.append("}  // namespace")
    out.append("")
    out.append("namespace cjktables {")
    out.extend(accessors)
    out.append("}  // namespace cjktables")
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
