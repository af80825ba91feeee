// One address that can be listened on, accepted from or connected to; each
// of these hands back a connected NetTransport that the caller deletes.
#pragma once

#include "net/netportparser.h"
#include "support/base/strbuf.h"

class Error;
class KeepAlive;
class NetTransport;

// The endpoint families that NetEndPoint::Create chooses between.
enum NetEndPointKind {
    NEK_TCP,    // every address that names no other family
    NEK_SSL,    // TLS prefixes
    NEK_STDIO,  // "rsh" and "jsh": a child process's pipes
    NEK_LAST
};

// Builds the endpoint of one family for a parsed address; the factory then
// hands the endpoint its parser.
using NetEndPointMaker = class NetEndPoint* (*)(const NetPortParser& address, Error* e);

class NetEndPoint {
public:
    virtual void GetExpiration(StrBuf&) {}
    virtual ~NetEndPoint();
    virtual const StrPtr* GetAddress(int flags) = 0;
    virtual const StrPtr* GetHost() = 0;
    virtual StrBuf GetPrintableHost();
    virtual void GetFingerprint(StrBuf&) {}
    virtual bool IsAccepted() = 0;
    virtual void ReloadCredentials() {}
    virtual void Listen(Error* e) = 0;
    virtual int ListenCheck(Error* e) = 0;
    virtual int CheckPort(const char* address) = 0;
    virtual int Unlisten() = 0;
    virtual NetTransport* Connect(Error* e) = 0;
    virtual NetTransport* Accept(KeepAlive* keepAlive, Error* e) = 0;
    virtual int IsStdio() = 0;
    virtual int IsSsl() { return 0; }
    virtual int GetFd() { return -1; }

    // A new endpoint of the address's family, owned by the caller. It is
    // returned even when its constructor set an error; the caller checks e.
    static NetEndPoint* Create(const char* address, Error* e);

    // Fills the slot of one family; returns the maker it replaces. The TCP
    // slot is filled from the start; the TLS and child-process families
    // fill theirs where their classes are defined.
    static NetEndPointMaker SetMaker(NetEndPointKind kind, NetEndPointMaker maker);

    const NetPortParser& GetPortParser() const { return parser; }

protected:
    NetPortParser parser;
};
