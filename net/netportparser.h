// Server addresses: an optional transport prefix, a host and a port,
// separated by colons ("ssl:myhost:1666"). The parser splits the text once,
// keeps every piece, and judges the result only when asked (IsValid).
#pragma once

#include "support/base/strbuf.h"

class Error;

// A row of the constant prefix table; parsers point at rows and never own them.
struct NetPortPrefix {
    const char* name;
    int kind;
};

class NetPortParser {
public:
    // Transport kinds, the rows of the prefix table.
    enum Kind {
        // The numbers matter: IsSsl and PrefixAllowsIPv6 test ranges, so a new kind must not break
        // up the runs 5 to 7, 8 to 12 or 10 to 12.
        K_NONE = 0,
        K_JSH = 1,
        K_RSH = 2,
        K_TCP = 3,
        K_TCP4 = 4,
        K_TCP6 = 5,
        K_TCP46 = 6,
        K_TCP64 = 7,
        K_SSL = 8,
        K_SSL4 = 9,
        K_SSL6 = 10,
        K_SSL46 = 11,
        K_SSL64 = 12,
    };

    NetPortParser();
    explicit NetPortParser(const char* address);
    NetPortParser(const NetPortParser& other);
    NetPortParser& operator=(const NetPortParser& other);

    virtual ~NetPortParser() = default;
    virtual void Assign(const NetPortParser& other);
    virtual bool Equals(const NetPortParser& other) const;
    // Goes through the virtual Equals, so a subclass that overrides Equals changes both answers.
    virtual bool Differs(const NetPortParser& other) const { return !Equals(other); }

    const StrPtr& Text() const { return text; }
    const StrPtr& Transport() const { return transport; }
    // For jsh and rsh with a colon this is the command line after the prefix.
    const StrPtr& Host() const { return host; }
    const StrPtr& Port() const { return port; }
    // Host and port as written after the prefix, brackets included; a MAC address is not replaced
    // here.
    const StrPtr& HostPort() const { return hostPort; }
    const StrPtr& Zone() const { return zone; }
    bool HasPortSeparator() const { return hasPortSeparator; }
    const NetPortPrefix& Written() const { return *written; }
    const NetPortPrefix& Effective() const { return *effective; }

    int PortNum() const;
    bool IsValid(Error* e) const;

    static const NetPortPrefix& FindPrefix(const char* name, int length);

    bool IsJsh() const { return Is(K_JSH); }
    bool IsRsh() const { return Is(K_RSH); }
    bool IsSsl() const { return effective->kind >= K_SSL && effective->kind <= K_SSL64; }
    bool MayIPv4() const;
    bool MayIPv6() const;
    bool PreferIPv4() const;
    // Also true when no family is named but the host is an IPv6 literal, as in "tcp:[::1]:1666",
    // because the effective kind is then tcp6.
    bool MustIPv6() const { return Is(K_TCP6) || Is(K_SSL6); }
    bool UseResolverOrder() const;
    bool TryIPv6First() const;
    bool PrefixAllowsIPv6() const;

private:
    void Parse();
    void Split(const char* r);
    bool Is(int kind) const { return effective->kind == kind; }
    // Kinds 0, 3 and 8: no address family named.
    bool FamilyUnnamed() const { return Is(K_NONE) || Is(K_TCP) || Is(K_SSL); }

    StrBuf text;
    StrBuf transport;
    StrBuf host;
    StrBuf port;
    StrBuf hostPort;
    StrBuf zone;
    // Tells "myhost:", which has a separator and an empty port, from an address without a
    // separator.
    bool hasPortSeparator = false;
    // Both point into the static table, so copying the pointers is enough and nothing is freed.
    const NetPortPrefix* written;
    const NetPortPrefix* effective;
};
