#!/usr/bin/env python3
"""Runs one example program against the stateful test server and checks
what it did, in the files and in the server's own state.

    check_example.py NAME BIN_DIR [--wine PREFIX]

NAME is run, sync, edit, resolve or lua; BIN_DIR holds the example programs.
The workspace is a scratch folder mapped to drive W:, the client "ws" of
user "alice" is rooted there, and every client file (tickets, trust,
environment, registry) stays in the scratch folder.

With --wine the programs are the Windows build's, run under Wine in PREFIX
(tests/win32/wine-run prepare); the server still runs here. The workspace's
drive is then a letter of the example's own in the prefix's dosdevices, so
that the examples can run side by side in one prefix.
"""

import base64
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "testserver", "tarnd.py")
# Every wait on the server or an example is bounded by this.
TIMEOUT = 60

# Under Wine, each example's workspace drive.
WINE_DRIVES = {"run": "R", "sync": "S", "edit": "E", "resolve": "V", "lua": "L"}


def seed(drive):
    return {
        "users": {"alice": {}},
        "clients": {"ws": {"root": drive + ":\\", "view": [["//depot/...", "//ws/..."]]}},
        "files": {
            "//depot/notes.txt": [{"content": "one\ntwo\nthree\nfour\nfive\n", "type": "text", "desc": "first"}],
            "//depot/art/big.bin": [{"content64": base64.b64encode(bytes(range(256)) * 800).decode(), "type": "binary",
                                     "desc": "a picture"}],
        },
    }


class Failed(Exception):
    pass


class Server:
    def __init__(self, scratch):
        self.log = open(os.path.join(scratch, "server.log"), "w")
        self.proc = subprocess.Popen([sys.executable, SERVER, "--depot", "--listen", "127.0.0.1:0"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log, text=True)
        ready = self.proc.stdout.readline().split()
        if not ready or ready[0] != "READY":
            raise Failed("the test server did not start")
        self.port = ready[1]

    def ask(self, **request):
        self.proc.stdin.write(json.dumps(request) + "\n")
        self.proc.stdin.flush()
        reply = json.loads(self.proc.stdout.readline())
        if not reply.get("ok"):
            raise Failed("the test server refused %s: %s" % (request, reply))
        return reply

    def revisions(self, depot_file):
        return self.ask(op="dump")["state"]["files"][depot_file]

    def stop(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Example:
    def __init__(self, bin_dir, scratch, server, drive, wine):
        self.bin_dir = bin_dir
        self.drive = drive
        self.wine = wine
        self.workspace = os.path.join(scratch, "ws")
        os.mkdir(self.workspace)
        home = os.path.join(scratch, "home")
        os.mkdir(home)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("TARN")}
        self.env.update({
            "TARNPORT": server.port, "TARNUSER": "alice", "TARNCLIENT": "ws", "TARNCONFIG": ".no-config",
            "TARNTICKETS": self.path(os.path.join(home, "tickets")),
            "TARNTRUST": self.path(os.path.join(home, "trust")),
            "TARNENVIRO": self.path(os.path.join(home, "enviro")),
        })
        if wine:
            self.env.update({"WINEPREFIX": wine, "WINEDEBUG": "-all", "WINEARCH": "win64"})
        else:
            self.env.update({"TARNLINK_REGISTRY": os.path.join(home, "registry.reg"),
                             "TARNLINK_DRIVES": drive + "=" + self.workspace, "HOME": home})

    def path(self, host_path):
        """A host path as the example program names it: on Linux the host's
        root is drive C:, under Wine drive Z:."""
        if not self.wine:
            return host_path
        return "Z:" + os.path.abspath(host_path).replace("/", "\\")

    def run(self, program, *args, status=0):
        command = [os.path.join(self.bin_dir, program), *args]
        if self.wine:
            command = ["wine", command[0] + ".exe", *args]
        done = subprocess.run(command, cwd=self.workspace, env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=TIMEOUT)
        print("$ %s %s\n%s%s" % (program, " ".join(args), done.stdout, done.stderr))
        if done.returncode != status:
            raise Failed("%s exited %d, not %d" % (program, done.returncode, status))
        return done.stdout

    def read(self, name):
        with open(os.path.join(self.workspace, name), "rb") as f:
            return f.read()

    def write(self, name, data):
        with open(os.path.join(self.workspace, name), "wb") as f:
            f.write(data)


def expect(condition, what):
    if not condition:
        raise Failed(what)


def lines(data):
    return data.replace(b"\r\n", b"\n").decode().splitlines()


def check_run(ex, server):
    out = ex.run("tarn-run", "fstat", "//depot/...")
    expect("stat: depotFile=//depot/art/big.bin" in out and "stat: depotFile=//depot/notes.txt" in out,
           "a tagged record per file")
    expect("     headRev=1" in out, "each record's fields")
    out = ex.run("tarn-run", "nosuch", status=1)
    expect("error: Unknown command." in out, "the server's error shown as one")


def check_sync(ex, server):
    out = ex.run("tarn-sync")
    expect(ex.read("notes.txt").replace(b"\r\n", b"\n") == b"one\ntwo\nthree\nfour\nfive\n", "notes.txt arrived")
    expect(ex.read("art/big.bin") == bytes(range(256)) * 800, "big.bin arrived byte for byte")
    expect("receiving %s:\\art\\big.bin" % ex.drive in out, "the large file's progress: %r" % out)
    expect("    done" in out, "its progress ends")
    expect("receiving %s:\\notes.txt" % ex.drive not in out, "no progress for a small file")
    ex.run("tarn-sync")  # up to date: a warning, not an error


def check_edit(ex, server):
    ex.run("tarn-sync", "//depot/notes.txt")
    out = ex.run("tarn-edit", "notes.txt", "second draft", "Rewrote the notes")
    expect("opened for edit" in out and "submitted" in out, "edit and submit reported")
    revs = server.revisions("//depot/notes.txt")
    expect(len(revs) == 2, "a second revision")
    expect(base64.b64decode(revs[-1]["content64"]) == b"second draft\n", "the new contents on the server")
    expect(revs[-1]["desc"].strip() == "Rewrote the notes", "the description")
    # A file that is not in the depot cannot be opened: nothing is submitted.
    ex.run("tarn-edit", "other.txt", "x", "nothing", status=1)
    expect(not os.path.exists(os.path.join(ex.workspace, "other.txt")), "nothing written after a failed edit")
    expect(len(server.revisions("//depot/notes.txt")) == 2, "no revision after a failed edit")


def check_resolve(ex, server):
    ex.run("tarn-sync", "//depot/notes.txt")
    ex.run("tarn-run", "edit", "notes.txt")
    ex.write("notes.txt", b"ONE\ntwo\nthree\nfour\nfive\n")
    server.ask(op="add-revision", depotFile="//depot/notes.txt", content="one\ntwo\nthree\nfour\nFIVE\n",
               user="bob", desc="bob's change")
    out = ex.run("tarn-resolve", "notes.txt")
    expect("merge: 1 yours, 1 theirs, 0 both, 0 conflicting" in out, "the merge's counts")
    expect(lines(ex.read("notes.txt")) == ["ONE", "two", "three", "four", "FIVE"], "both changes in the file")
    # Both sides change the same line: left for a person, the file untouched.
    ex.run("tarn-run", "submit", "-d", "merged")
    ex.run("tarn-run", "edit", "notes.txt")
    ex.write("notes.txt", b"ONE\ntwo\nmine\nfour\nFIVE\n")
    server.ask(op="add-revision", depotFile="//depot/notes.txt", content="ONE\ntwo\ntheirs\nfour\nFIVE\n",
               user="bob", desc="bob again")
    out = ex.run("tarn-resolve", "notes.txt", status=1)
    expect("1 conflicting" in out and "left to resolve by hand" in out, "the conflict reported")
    expect(lines(ex.read("notes.txt")) == ["ONE", "two", "mine", "four", "FIVE"], "the file as it was")


def check_lua(ex, server):
    # The library takes Windows paths: on Linux the host's root is drive C:.
    script = os.path.join(HERE, "files.lua")
    out = ex.run("tarn-lua", ex.path(script) if ex.wine else "C:" + script)
    expect("alice on client ws" in out, "the connection's user and client")
    expect("//depot/art/big.bin#1 binary" in out and "//depot/notes.txt#1 text" in out, "one line per file")


CHECKS = {"run": check_run, "sync": check_sync, "edit": check_edit, "resolve": check_resolve, "lua": check_lua}


def wine_drive(prefix, letter, folder):
    """Maps a drive letter of the Wine prefix to a host folder (a link in its
    dosdevices); None removes the mapping."""
    link = os.path.join(prefix, "dosdevices", letter.lower() + ":")
    if os.path.lexists(link):
        os.remove(link)
    if folder:
        os.symlink(folder, link)


def main():
    name, bin_dir = sys.argv[1], os.path.abspath(sys.argv[2])
    wine = os.path.abspath(sys.argv[4]) if sys.argv[3:4] == ["--wine"] else None
    drive = WINE_DRIVES[name] if wine else "W"
    with tempfile.TemporaryDirectory() as scratch:
        server = Server(scratch)
        try:
            server.ask(op="seed", state=seed(drive))
            example = Example(bin_dir, scratch, server, drive, wine)
            if wine:
                wine_drive(wine, drive, example.workspace)
            CHECKS[name](example, server)
        except (Failed, subprocess.TimeoutExpired) as e:
            print("FAILED: %s" % e)
            with open(os.path.join(scratch, "server.log")) as log:
                print(log.read()[-3000:])
            return 1
        finally:
            server.stop()
            if wine:
                wine_drive(wine, drive, None)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
