"""The RPC wire format, written from its description alone, for the test
peers (rpcpeer.py) and the test server (tools/testserver/).

Frame: a 5-byte header (byte 0 = xor of bytes 1..4, bytes 1..4 = body
length, unsigned little-endian, 11 <= length <= 0x1FFFFFFE) and a body of
variables, each: name, 0x00, 4-byte little-endian value length, value, 0x00.
An empty name is a positional argument; the first of a repeated name wins;
"func" names the function and is sent last. Either direction may be
switched to a raw deflate stream (window bits -15) with the
compress1/compress2 handshake; a sender full-flushes its deflater before
every wait for input.
"""

import os
import select
import struct
import zlib

MAX_BODY = 0x1FFFFFFE
MIN_BODY = 11


class LinkEnded(Exception):
    pass


class BadFrame(Exception):
    pass


def frame(body):
    header = struct.pack("<I", len(body))
    check = header[0] ^ header[1] ^ header[2] ^ header[3]
    return bytes([check]) + header + body


def encode(variables):
    """variables: list of (name bytes, value bytes); "func" must be among them."""
    out = bytearray()
    for name, value in variables:
        out += name + b"\0" + struct.pack("<I", len(value)) + value + b"\0"
    return bytes(out)


def message(func, variables=(), args=()):
    """One framed call: positional args first, then variables, func last."""
    pairs = [(b"", a) for a in args]
    pairs += [(n, v) for n, v in variables if n != b"func"]
    return frame(encode(pairs + [(b"func", func)]))


def parse(body):
    """Returns (list of (name, value), positional args)."""
    named, args = [], []
    pos = 0
    while pos < len(body):
        nul = body.find(b"\0", pos)
        if nul < 0 or nul + 5 > len(body):
            raise BadFrame("name or length outside the body")
        name = body[pos:nul]
        (vlen,) = struct.unpack_from("<I", body, nul + 1)
        start = nul + 5
        end = start + vlen
        if vlen & 0x80000000 or end >= len(body) or body[end] != 0:
            raise BadFrame("malformed variable %r" % name)
        value = body[start:end]
        if name:
            named.append((name, value))
        else:
            args.append(value)
        pos = end + 1
    return named, args


def lookup(named, name):
    for n, v in named:
        if n == name:
            return v
    return None


class FdStream:
    """Two file descriptors (a socket's twice, or a pipe pair)."""

    def __init__(self, rfd, wfd):
        self.rfd, self.wfd = rfd, wfd

    def pending(self):
        return 0

    def read(self):
        """Bytes; b"" at the end; None when nothing is there yet."""
        return os.read(self.rfd, 1 << 20)

    def write(self, data):
        return os.write(self.wfd, data)


class SocketStream:
    """A connected socket, plain or TLS. A TLS socket is non-blocking: a
    readable socket may hold only TLS records that carry no data, and it may
    hold decrypted bytes that select cannot see (pending())."""

    def __init__(self, sock):
        self.sock = sock
        self.rfd = self.wfd = sock.fileno()
        self.tls = hasattr(sock, "pending")
        self.retry = ()
        if self.tls:
            # Imported here: plain peers start without the TLS library.
            import ssl
            self.retry = (ssl.SSLWantReadError, ssl.SSLWantWriteError)
            sock.setblocking(False)

    def pending(self):
        return self.sock.pending() if self.tls else 0

    def read(self):
        try:
            return self.sock.recv(1 << 20)
        except self.retry:
            return None

    def write(self, data):
        try:
            return self.sock.send(data[:1 << 16])
        except self.retry:
            return 0


class Link:
    def __init__(self, stream, timeout=30):
        self.stream = stream
        self.timeout = timeout
        self.raw = bytearray()      # bytes read from the link, not yet decoded
        self.plain = bytearray()    # decoded input not yet consumed
        self.out = bytearray()      # encoded output not yet written
        self.deflater = None
        self.inflater = None
        self.deflate_pending = False
        self.eof = False

    # -- output
    def send(self, data):
        if self.deflater:
            self.out += self.deflater.compress(data)
            self.deflate_pending = True
        else:
            self.out += data
        if len(self.out) >= 65536:
            self.pump(want_input=False)

    def send_raw(self, data):
        """Bytes straight onto the link, past the deflater."""
        self.flush()
        self.out += data
        self.pump(want_input=False)

    def flush(self):
        if self.deflater and self.deflate_pending:
            self.out += self.deflater.flush(zlib.Z_FULL_FLUSH)
            self.deflate_pending = False
        self.pump(want_input=False)

    def _read_some(self):
        try:
            chunk = self.stream.read()
        except (ConnectionResetError, BrokenPipeError):
            chunk = b""
        if chunk is None:
            return False
        if not chunk:
            self.eof = True
        self.raw += chunk
        return True

    def pump(self, want_input):
        """Writes pending output; reads whatever arrives meanwhile (so two
        sides sending large messages at once never block each other).
        With want_input, returns once some input arrived."""
        while self.out or want_input:
            if want_input and not self.eof and self.stream.pending():
                want_input = not self._read_some()
                continue
            wl = [self.stream.wfd] if self.out else []
            rl = [self.stream.rfd] if not self.eof else []
            if not wl and not rl:
                return
            r, w, _ = select.select(rl, wl, [], self.timeout)
            if not r and not w:
                raise LinkEnded("timed out")
            if r and self._read_some():
                want_input = False
            if w:
                try:
                    n = self.stream.write(bytes(self.out[:1 << 20]))
                except (BrokenPipeError, ConnectionResetError, OSError):
                    raise LinkEnded("peer gone")
                del self.out[:n]

    # -- input
    def read_exact(self, n):
        while len(self.plain) < n:
            if self.raw:
                if self.inflater:
                    self.plain += self.inflater.decompress(bytes(self.raw))
                    self.raw.clear()
                    if self.inflater.eof:
                        raise LinkEnded("deflate stream ended")
                else:
                    # Take only what this read needs: compression may be
                    # switched on right after the current message.
                    take = n - len(self.plain)
                    self.plain += self.raw[:take]
                    del self.raw[:take]
                continue
            if self.eof:
                if self.plain:
                    raise LinkEnded("partial message")
                raise LinkEnded("end of stream")
            self.flush()
            self.pump(want_input=True)
        data = bytes(self.plain[:n])
        del self.plain[:n]
        return data

    def receive(self):
        """Returns (named, args) of the next message."""
        header = self.read_exact(5)
        if header[0] != header[1] ^ header[2] ^ header[3] ^ header[4]:
            raise BadFrame("check byte")
        (length,) = struct.unpack("<I", header[1:])
        if length < MIN_BODY or length > MAX_BODY:
            raise BadFrame("length %d" % length)
        return parse(self.read_exact(length))

    def send_compressing(self):
        if not self.deflater:
            self.deflater = zlib.compressobj(-1, zlib.DEFLATED, -15, 8, zlib.Z_DEFAULT_STRATEGY)

    def recv_compressing(self):
        if not self.inflater:
            self.inflater = zlib.decompressobj(-15)
            # Whatever is already decoded past this message cannot exist:
            # reads take only what they need while uncompressed.
            assert not self.plain
