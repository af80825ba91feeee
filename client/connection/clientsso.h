// SSOHandler: the single sign-on handler a caller installs on its
// ClientUser (SetSSOHandler); owned by the user that holds it. The
// "client-SSO" call asks it for credentials before it falls back to
// TARNLOGINSSO.
#pragma once

class StrBuf;
class StrDict;

class SSOHandler {
public:
    // What Authorize answers.
    enum Status : int { PASS = 0, FAIL = 1, UNSET = 2, EXIT = 3, NOT_HANDLED = 4 };

    virtual ~SSOHandler() = default;
    // Fills result (at most maxLength bytes are sent) from the server's
    // variables and the port (TARNPORT); NOT_HANDLED hands the call on to
    // TARNLOGINSSO.
    virtual int Authorize(StrDict& vars, int maxLength, StrBuf& result) = 0;
};
