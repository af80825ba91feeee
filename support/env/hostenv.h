// Where the process stands and who runs it: the current directory, the host
// and user names, and the paths of the ticket and trust files. The calls that
// read variables take an Enviro, or make a temporary one when given none.
#pragma once

#include "support/base/strbuf.h"

class Enviro;

class HostEnv {
public:
    // PWD when it names the current directory, else the directory the
    // system reports; always true.
    bool GetCwd(StrBuf* out, Enviro* env = nullptr) const;
    // The system's current directory in Windows form, drive letter in lower case.
    void CwdFromOs(StrBuf* out, int charset) const;
    void GetCwdCharset(StrBuf* out, int charset) const { CwdFromOs(out, charset); }
    bool GetHost(StrBuf* out) const;
    bool GetUser(StrBuf* out, Enviro* env = nullptr) const;
    // TARNTICKETS / TARNTRUST, else tarntickets.txt / tarntrust.txt in the
    // home directory; false when that leaves the path empty.
    bool GetTicketFile(StrBuf* out, Enviro* env = nullptr) const;
    bool GetTrustFile(StrBuf* out, Enviro* env = nullptr) const;

private:
    bool GetHomeFile(StrBuf* out, Enviro* env, const char* variable, const char* fileName) const;
};
