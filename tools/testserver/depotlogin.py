"""Logging in and out, and the ticket check that every command but info and
login makes first."""

import time

import depotauth
import mangler
from depotstate import is_hex32, md5, now

PASSWORD_UNSET = "Tarn password (TARNPASSWD) invalid or unset."
SESSION_EXPIRED = "Your session has expired, please login again."


class LoginCommands:
    """Commands of Command (depot.py), which supplies the helpers they call."""

    def authenticate(self):
        if not self.st.needs_auth(self.user):
            return True
        token = md5(str(time.time_ns()) + self.user)
        self.send("client-Crypto", token=token, confirm="ts-auth", user=self.user)
        reply = self.await_reply("ts-auth")
        answers = [reply.get(n).decode("latin-1") for n in ("token", "token2") if reply.get(n)]
        daddr = (reply.get("daddr") or b"").decode("latin-1")
        user = self.st.user(self.user)

        def expected(secret):
            value = md5(token + secret)
            return md5(value + daddr) if self.level >= 29 and daddr else value

        live = [t for t, expiry in user["tickets"].items() if expiry > now()]
        expired = [t for t, expiry in user["tickets"].items() if expiry <= now()]
        secrets_ok = live + ([user["password"] if is_hex32(user["password"]) else md5(user["password"])]
                             if user["password"] else [])
        if any(expected(s) in answers for s in secrets_ok):
            return True
        if any(expected(s) in answers for s in expired):
            self.error(SESSION_EXPIRED)
        else:
            self.error(PASSWORD_UNSET)
        return False

    def cmd_login(self):
        flags, _ = self.options()
        user = self.st.user(self.user)
        if "s" in flags:
            live = [e for e in user["tickets"].values() if e > now()]
            if not live:
                self.fail(SESSION_EXPIRED)
            left = max(live) - now()
            self.info("User %user% ticket expires in %hours% hours %minutes% minutes.", user=self.user,
                      hours=left // 3600, minutes=left % 3600 // 60)
            return
        sso = self.st.settings.get("ssoUsers", {}).get(self.user)
        if sso is not None:
            depotauth.sso_login(self, sso)
        elif not user["password"]:
            self.info("'login' not necessary, no password set for this user.")
            return
        elif not self.password_prompt(user["password"]):
            self.fail("Password invalid.")
        ticket = self.st.issue_ticket(self.user)
        if self.st.settings.get("maskTicket"):
            # The client unmasks it with the password's digest.
            mask = md5(str(time.time_ns()) + ticket)
            key = md5(user["password"])
            self.send("client-SetPassword", data=mangler.xor_hex(ticket, mangler.mangle_block(mask, key, True)),
                      digest=mask, data2="login", user=self.user)
        else:
            self.send("client-SetPassword", data=ticket, data2="login", user=self.user)
        self.info("User %user% logged in.", user=self.user)

    def password_prompt(self, password):
        """Asks for the password; True when the answer proves it."""
        challenge = md5(str(time.time_ns()))
        if self.st.settings.get("loginPrompt") == "mangle":
            self.send("client-Prompt", data="Enter password: ", noecho="", mangle=challenge, user=self.user,
                      confirm="ts-pw")
            want = mangler.mangle_string(password, md5(challenge + self.user))
        else:
            self.send("client-Prompt", data="Enter password: ", noecho="", digest=challenge, user=self.user,
                      confirm="ts-pw")
            want = md5(md5(password) + challenge)
        reply = self.await_reply("ts-pw")
        answer = (reply.get("data") or b"").decode("latin-1")
        daddr = (reply.get("daddr") or b"").decode("latin-1")
        if self.level >= 29 and daddr and self.st.settings.get("loginPrompt") != "mangle":
            want = md5(want + daddr)
        return answer == want

    def cmd_logout(self):
        self.st.user(self.user)["tickets"].clear()
        self.send("client-SetPassword", data="", data2="logout", user=self.user)
        self.info("User %user% logged out.", user=self.user)
