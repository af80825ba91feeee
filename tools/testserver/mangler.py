"""The password cipher both sides use: the 128-bit Lucifer block cipher
(enciphering only) over a 16-byte key, and the exclusive or of two 128-bit
values, each value written as 32 upper-case hexadecimal digits."""

# Lucifer's published tables: byte rotation, bit permutation, the two
# substitution boxes.
O = (7, 6, 2, 1, 5, 0, 3, 4)
P = (2, 5, 4, 0, 3, 1, 7, 6)
S0 = (12, 15, 7, 10, 14, 13, 11, 0, 2, 6, 3, 1, 9, 4, 5, 8)
S1 = (7, 2, 14, 9, 3, 11, 0, 4, 12, 13, 1, 10, 6, 15, 8, 5)


class BadParameters(ValueError):
    def __init__(self):
        super().__init__("Bad parameters passed to mangler!")


def _b(text):
    return text if isinstance(text, bytes) else text.encode("utf-8")


def _bits(data):
    """16 bytes -> [byte][bit], least significant bit first."""
    return [[(byte >> b) & 1 for b in range(8)] for byte in data]


def encipher(block, key):
    """Lucifer on 16 bytes with a 16-byte key."""
    k = _bits(key)
    m = [_bits(block[:8]), _bits(block[8:])]
    kc, read, written = 0, 1, 0
    for _ in range(16):
        ks = kc
        for j in range(8):
            byte = sum(bit << n for n, bit in enumerate(m[read][j]))
            lo, hi = byte & 15, byte >> 4
            v = 16 * S1[lo] + S0[hi] if k[ks][j] == 0 else 16 * S1[hi] + S0[lo]
            t = [(v >> n) & 1 for n in range(8)]
            for n in range(8):
                m[written][(O[n] + j) % 8][n] ^= k[kc][P[n]] ^ t[P[n]]
            if j < 7:
                kc = (kc + 1) % 16
        read, written = written, read
    halves = m[1] + m[0]
    return bytes(sum(bit << n for n, bit in enumerate(byte)) for byte in halves)


def mangle_block(text, key, hex_input=False):
    text = _b(text)
    if hex_input:
        if len(text) != 32:
            raise BadParameters()
        try:
            block = bytes.fromhex(text.decode("ascii"))
        except ValueError:
            raise BadParameters()
    else:
        if len(text) > 16:
            raise BadParameters()
        block = text.ljust(16, b"\0")
    return encipher(block, _b(key)[:16].ljust(16, b"\0")).hex().upper()


def mangle_string(text, key):
    text = _b(text)
    return "".join(mangle_block(text[i:i + 16], key) for i in range(0, len(text), 16))


def xor_hex(a, b):
    if len(a) != 32 or len(b) != 32:
        raise BadParameters()
    return bytes(x ^ y for x, y in zip(bytes.fromhex(a), bytes.fromhex(b))).hex().upper()
