"""Chunk maps as the client cuts them: content-defined chunks (FastCDC
family over a 64-bit gear hash) described by length and BLAKE3 digest.

Stored form: version byte 0, then per chunk u32le length + 32-byte digest,
then the BLAKE3 digest of everything before it. BLAKE3 is written here in
plain Python, and the b3sum program, when installed, hashes the larger
inputs: either is an implementation independent of the client's.
"""

import shutil
import struct
import subprocess

MIN_SIZE, AVG_SIZE, MAX_SIZE = 128000, 256000, 1024000
THRESHOLD = (1 << 64) // (AVG_SIZE - MIN_SIZE + 1)
MASK64 = (1 << 64) - 1


def _gear_table():
    # Fixed so that both sides cut alike: SplitMix64 from seed 0.
    table, state = [], 0
    for _ in range(256):
        state = (state + 0x9E3779B97F4A7C15) & MASK64
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
        table.append(z ^ (z >> 31))
    return table


GEAR = _gear_table()


def cut(data, start, end):
    """Length of the chunk at data[start:end] (end = what is in view)."""
    length = end - start
    if length <= MIN_SIZE:
        return length
    bound = min(length, MAX_SIZE)
    h = MASK64
    for i in range(max(MIN_SIZE - 64, 0), MIN_SIZE):
        h = ((h << 1) + GEAR[data[start + i]]) & MASK64
    mask, candidate = 0, MIN_SIZE
    for i in range(MIN_SIZE, bound):
        if not h & mask:
            if h <= THRESHOLD:
                return i
            candidate = i
            mask = (MASK64 << h.bit_length()) & MASK64
        h = ((h << 1) + GEAR[data[start + i]]) & MASK64
    return candidate if h & mask else bound


def chunks(data):
    """(offset, length) of each chunk of data. Cuts need a maximum chunk
    in view or the end, so they do not depend on how data is read."""
    out, pos = [], 0
    while pos < len(data):
        n = cut(data, pos, len(data))
        out.append((pos, n))
        pos += n
    return out


# -- BLAKE3
IV = (0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A, 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19)
PERMUTATION = (2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8)
CHUNK_START, CHUNK_END, PARENT, ROOT = 1, 2, 4, 8
M32 = 0xFFFFFFFF


def _g(s, a, b, c, d, x, y):
    s[a] = (s[a] + s[b] + x) & M32
    v = s[d] ^ s[a]
    s[d] = (v >> 16) | (v << 16) & M32
    s[c] = (s[c] + s[d]) & M32
    v = s[b] ^ s[c]
    s[b] = (v >> 12) | (v << 20) & M32
    s[a] = (s[a] + s[b] + y) & M32
    v = s[d] ^ s[a]
    s[d] = (v >> 8) | (v << 24) & M32
    s[c] = (s[c] + s[d]) & M32
    v = s[b] ^ s[c]
    s[b] = (v >> 7) | (v << 25) & M32


def _compress(cv, words, counter, block_len, flags):
    s = list(cv) + list(IV[:4]) + [counter & M32, counter >> 32, block_len, flags]
    m = list(words)
    for r in range(7):
        _g(s, 0, 4, 8, 12, m[0], m[1])
        _g(s, 1, 5, 9, 13, m[2], m[3])
        _g(s, 2, 6, 10, 14, m[4], m[5])
        _g(s, 3, 7, 11, 15, m[6], m[7])
        _g(s, 0, 5, 10, 15, m[8], m[9])
        _g(s, 1, 6, 11, 12, m[10], m[11])
        _g(s, 2, 7, 8, 13, m[12], m[13])
        _g(s, 3, 4, 9, 14, m[14], m[15])
        if r < 6:
            m = [m[i] for i in PERMUTATION]
    return [s[i] ^ s[i + 8] for i in range(8)] + [s[i + 8] ^ cv[i] for i in range(8)]


def _words(block):
    return struct.unpack("<16I", block.ljust(64, b"\0"))


def _chunk_output(data, counter):
    """(cv, last block words, block length, flags) of one 1024-byte chunk,
    all blocks but the last compressed."""
    cv = IV
    blocks = [data[i:i + 64] for i in range(0, len(data), 64)] or [b""]
    for n, block in enumerate(blocks[:-1]):
        cv = _compress(cv, _words(block), counter, 64, CHUNK_START if n == 0 else 0)[:8]
    flags = CHUNK_END | (CHUNK_START if len(blocks) == 1 else 0)
    return cv, _words(blocks[-1]), counter, len(blocks[-1]), flags


# Plain Python hashes about 100 KB a second: a chunk of several hundred KB
# is left to b3sum, which also takes the server's time out of a loaded
# machine's test runs.
B3SUM = shutil.which("b3sum")
B3SUM_FROM = 16 * 1024


def blake3(data):
    """The 32-byte BLAKE3 digest of data."""
    if B3SUM and len(data) >= B3SUM_FROM:
        return subprocess.run([B3SUM, "--raw", "-"], input=data, stdout=subprocess.PIPE, check=True).stdout
    return blake3_here(data)


def blake3_here(data):
    """The 32-byte BLAKE3 digest of data, computed in plain Python."""
    stack = []
    pieces = [data[i:i + 1024] for i in range(0, len(data), 1024)] or [b""]
    for counter, piece in enumerate(pieces[:-1]):
        cv = _compress(*_chunk_output(piece, counter))[:8]
        total = counter + 1
        while total & 1 == 0:
            cv = _compress(IV, stack.pop() + cv, 0, 64, PARENT)[:8]
            total >>= 1
        stack.append(cv)
    output = _chunk_output(pieces[-1], len(pieces) - 1)
    while stack:
        right = _compress(*output)[:8]
        output = (IV, stack.pop() + right, 0, 64, PARENT)
    cv, words, counter, block_len, flags = output
    return struct.pack("<8I", *_compress(cv, words, counter, block_len, flags | ROOT)[:8])


# -- maps
class ChunkMap:
    def __init__(self, entries):
        self.entries = entries      # [(offset, length, digest bytes)]

    @classmethod
    def of(cls, data):
        return cls([(off, n, blake3(data[off:off + n])) for off, n in chunks(data)])

    def stored(self):
        body = b"\0" + b"".join(struct.pack("<I", n) + d for _, n, d in self.entries)
        return body + blake3(body)

    @classmethod
    def parse(cls, stored):
        """The map of a stored form; ValueError names what is wrong."""
        if len(stored) <= 32:
            raise ValueError("minimum size")
        if (len(stored) - 33) % 36:
            raise ValueError("bad chunk space")
        if stored[0] != 0:
            raise ValueError("unsupported version!")
        if blake3(stored[:-32]) != stored[-32:]:
            raise ValueError("digest mismatch!")
        entries, offset = [], 0
        for i in range(1, len(stored) - 32, 36):
            (n,) = struct.unpack_from("<I", stored, i)
            entries.append((offset, n, stored[i + 4:i + 36]))
            offset += n
        return cls(entries)

    def missing(self, other):
        """Entries of this map whose digest the other lacks, each once."""
        have = {d for _, _, d in other.entries}
        out = []
        for entry in self.entries:
            if entry[2] not in have:
                have.add(entry[2])
                out.append(entry)
        return out
