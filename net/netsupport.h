// What the network layer takes from the support library, gathered in one
// place: the tunables it reads, the system and socket error entries, and
// the system's texts for socket error codes.
#pragma once

class Error;
class StrBuf;

enum NetTunable {
    NT_AUTOTUNE,
    NT_BACKLOG,
    NT_KEEPALIVE_DISABLE,
    NT_KEEPALIVE_IDLE,
    NT_KEEPALIVE_INTERVAL,
    NT_MAXCLOSEWAIT,
    NT_MAXWAIT,
    NT_NAGLE,
    NT_QUICKACK,
    NT_RFC3484,
    NT_TCPSIZE,
    NT_LAST
};

// The current value of a tunable; read at every call.
int NetTunableValue(NetTunable t);

// "%operation%: %arg%: ..." entries from the calling thread's last error.
void SetNetSystemError(Error* e, const char* operation, const char* arg);
void SetNetSocketError(Error* e, const char* operation, const char* arg);
void SetNetSocketErrorSecond(Error* e, const char* operation, const char* arg);

// The system's one-line text for a socket or system error code.
void NetErrorText(int code, StrBuf& out);

// Applies "name=value,..." items to the network tunables.
void NetSetTunables(const char* list);
