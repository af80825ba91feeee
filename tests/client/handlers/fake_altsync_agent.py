#!/usr/bin/env python3
"""A stand-in alternate-sync agent for the client's tests.

Reads one JSON request per line, on its standard input or, with --pipe, on
the one connection it accepts at a Unix socket (the host form of a named
pipe). Every line it reads is appended to --log, after a first line holding
its own arguments as JSON. It answers each request with the next line of
--replies (taken from the file, so that an agent started after this one
goes on with the next), sent as it stands, except for these words:
  <exit N>     end at once with exit code N, without a reply
  <long N>     a line of N 'x' characters (no JSON)
  <echo>       {"result": 0, "request": <the request as received>}
The stop line {"altSync":"quit"} ends it with the code given by --quit-code.
"""
import json
import os
import socket
import sys


def next_reply(path):
    with open(path) as f:
        lines = [l for l in f.read().split("\n") if l.strip()]
    with open(path, "w") as f:
        f.write("".join(l + "\n" for l in lines[1:]))
    return lines[0] if lines else '{"result": 0}'


def serve(reader, writer, replies, log, quit_code):
    for raw in reader:
        line = raw.rstrip(b"\n")
        log.write(line.decode("utf-8", "replace") + "\n")
        log.flush()
        if line == b'{"altSync":"quit"}':
            return quit_code
        reply = next_reply(replies)
        if reply.startswith("<exit "):
            return int(reply[6:-1])
        if reply.startswith("<long "):
            reply = "x" * int(reply[6:-1])
        elif reply == "<echo>":
            reply = json.dumps({"result": 0, "request": line.decode("utf-8", "replace")})
        writer.write(reply.encode() + b"\n")
        writer.flush()
    return 0


def main():
    # "--name value" pairs; others are only logged (argparse costs a
    # noticeable share of the start-up the tests wait for).
    words = sys.argv[1:]
    opts = {words[i]: words[i + 1] for i in range(0, len(words) - 1, 2) if words[i].startswith("--")}
    replies = opts["--replies"]
    quit_code = int(opts.get("--quit-code", 0))
    pipe = opts.get("--pipe")
    with open(opts["--log"], "a") as log:
        log.write(json.dumps(sys.argv[1:]) + "\n")
        log.flush()
        if not pipe:
            return serve(sys.stdin.buffer, sys.stdout.buffer, replies, log, quit_code)
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(pipe)
        server.listen(1)
        server.settimeout(60)  # never outlive a test that gave up on us
        if "--ready" in opts:
            open(opts["--ready"], "w").close()
        conn, _ = server.accept()
        server.close()
        os.unlink(pipe)
        stream = conn.makefile("rwb")
        code = serve(stream, stream, replies, log, quit_code)
        stream.close()
        conn.close()
        return code


if __name__ == "__main__":
    sys.exit(main())
