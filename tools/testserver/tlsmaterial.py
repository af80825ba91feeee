"""Keys and certificates for the TLS listener, made by the openssl command
for each run (nothing secret is kept in the tree).

Variants: "valid" (a root and a leaf for localhost and 127.0.0.1 signed by
it), "self-signed", "expired" (self-signed, validity ended), "wrong-name"
(signed by the root, for another host).
"""

import os
import subprocess

VARIANTS = ("valid", "self-signed", "expired", "wrong-name")

_LEAF_EXT = "basicConstraints=CA:FALSE\nsubjectAltName=%s\n"
_GOOD_NAMES = "DNS:localhost,IP:127.0.0.1"


def openssl(*args, data=None):
    r = subprocess.run(["openssl"] + list(args), input=data, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, check=False)
    if r.returncode != 0:
        raise RuntimeError("openssl %s: %s" % (" ".join(args), r.stderr.decode(errors="replace").strip()))
    return r.stdout


def fingerprint(certfile):
    """SHA-1 of the certificate's DER public key, as upper-case hex pairs
    joined by ':'."""
    pem = openssl("x509", "-in", certfile, "-pubkey", "-noout")
    der = openssl("pkey", "-pubin", "-outform", "DER", data=pem)
    digest = openssl("dgst", "-sha1", "-hex", data=der).decode().split("=")[-1].strip()
    return ":".join(digest[i:i + 2] for i in range(0, len(digest), 2)).upper()


class Material:
    """The files of one variant in a folder; make() again for a new key."""

    def __init__(self, folder, variant):
        if variant not in VARIANTS:
            raise ValueError("unknown TLS variant %r (one of %s)" % (variant, ", ".join(VARIANTS)))
        self.folder, self.variant = folder, variant
        self.generation = 0
        self.cafile = None

    def path(self, name):
        return os.path.join(self.folder, name)

    def make(self):
        """New key and certificate; returns (certfile, keyfile)."""
        self.generation += 1
        key = self.path("server%d.key" % self.generation)
        cert = self.path("server%d.crt" % self.generation)
        if self.variant in ("valid", "wrong-name"):
            self._root()
            names = _GOOD_NAMES if self.variant == "valid" else "DNS:elsewhere.invalid,IP:192.0.2.1"
            cn = "localhost" if self.variant == "valid" else "elsewhere.invalid"
            csr = self.path("server%d.csr" % self.generation)
            ext = self.path("leaf.ext")
            with open(ext, "w") as f:
                f.write(_LEAF_EXT % names)
            openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                    "-subj", "/CN=" + cn)
            openssl("x509", "-req", "-in", csr, "-CA", self.cafile, "-CAkey", self.path("ca.key"),
                    "-CAcreateserial", "-days", "2", "-extfile", ext, "-out", cert)
        else:
            openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-subj", "/CN=localhost", "-addext", "subjectAltName=" + _GOOD_NAMES, "-days", "2")
            if self.variant == "expired":
                # Re-signed with a validity that ended a day ago.
                openssl("x509", "-days", "-1", "-in", cert, "-signkey", key, "-out", cert)
        os.chmod(key, 0o600)
        return cert, key

    def _root(self):
        if self.cafile:
            return
        self.cafile = self.path("ca.crt")
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.path("ca.key"),
                "-out", self.cafile, "-days", "3", "-subj", "/CN=Tarn-Test-Server-Root",
                "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=keyCertSign,cRLSign")
        os.chmod(self.path("ca.key"), 0o600)
