"""Password changes and single sign-on for the stateful depot.

"passwd" asks for the old and the new password; below level 18 it hands
the new password's digest back with "client-SetPassword" (no "data2"), so
that the client stores it as TARNPASSWD, masked with the old password's
digest. A user named in the setting "ssoUsers" ({user: credential}) logs in
through "client-SSO": the reply must say "pass" and carry that credential.
"""

import time

import mangler
from depotstate import is_hex32, md5

LEVEL_TICKETS = 18
LEVEL_SSO_EXIT = 46


def secret_digest(password):
    return password if is_hex32(password) else md5(password)


def ask_digest(cmd, question):
    """A question whose answer comes back as MD5 of what was typed."""
    cmd.send("client-Prompt", data=question, noecho="", confirm="ts-newpw", user=cmd.user)
    return (cmd.await_reply("ts-newpw").get("data") or b"").decode("latin-1")


def cmd_passwd(cmd):
    user = cmd.st.user(cmd.user)
    old = user["password"]
    if old and not cmd.password_prompt(old):
        cmd.fail("Password invalid.")
    new = ask_digest(cmd, "Enter new password: ")
    again = ask_digest(cmd, "Re-enter new password: ")
    if new != again:
        cmd.fail("Passwords don't match.")
    user["password"] = new or None
    user["tickets"].clear()
    if cmd.level < LEVEL_TICKETS and new:
        mask = md5(str(time.time_ns()) + cmd.user)
        key = secret_digest(old) if old else md5("")
        cmd.send("client-SetPassword", data=mangler.xor_hex(new, mangler.mangle_block(mask, key, True)),
                 digest=mask, user=cmd.user)
    cmd.info("Password updated.")


def sso_login(cmd, expected):
    """True when the client's sign-on produced the expected credential."""
    challenge = md5(str(time.time_ns()))
    cmd.send("client-SSO", confirm="ts-sso", data=challenge, ssoArgs="--realm test", user=cmd.user)
    reply = cmd.await_reply("ts-sso")
    status = (reply.get("status") or b"").decode("latin-1")
    sso = (reply.get("sso") or b"").decode("utf-8", "replace")
    if status == "pass" and sso == expected:
        return True
    if status == "exit" and cmd.level >= LEVEL_SSO_EXIT:
        cmd.fail("Single sign-on aborted by the client.")
    if status == "unset":
        cmd.fail("Single sign-on is required for this user; set TARNLOGINSSO.")
    cmd.fail("Single sign-on failed: %why%", why=sso or status or "no status")
    return False
