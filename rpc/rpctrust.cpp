// The server trust check: the TLS server's public key must be one the user
// agreed to trust (the trust file), or its chain and subject must validate.
#include <initializer_list>

#include "net/sslcredentials.h"
#include "rpc/rpc.h"
#include "support/base/debug.h"
#include "net/msgs_net.h"
#include "support/env/ticketfile.h"
#include "support/base/tunables.h"

namespace {

const StrView TrustedUser("**++**");
const StrView ReplacementUser("++++++");

enum Lookup { NOT_FOUND, TRUSTED, STORED_OTHER };

// The trusted key of an address, or the announced replacement, which then
// becomes the trusted key. Each lookup and update uses a fresh file object.
Lookup LookUp(const StrPtr& trustFile, const StrPtr& address, const StrPtr& key)
{
    bool storedOther = false;
    {
        TicketFile file(&trustFile);
        const StrPtr* stored = file.GetTicket(address, TrustedUser);
        if (stored && !stored->XCompare(key))
            return TRUSTED;
        storedOther = stored != nullptr;
    }
    bool adopt;
    {
        TicketFile file(&trustFile);
        const StrPtr* replacement = file.GetTicket(address, ReplacementUser);
        adopt = replacement && !replacement->XCompare(key);
    }
    if (adopt) {
        // The server is trusted either way; a failed update keeps the
        // replacement entry for the next time.
        Error updateError;
        TicketFile(&trustFile).UpdateTicket(address, TrustedUser, key, 0, &updateError);
        if (!updateError.Test())
            TicketFile(&trustFile).UpdateTicket(address, ReplacementUser, key, 1, &updateError);
        return TRUSTED;
    }
    return storedOther ? STORED_OTHER : NOT_FOUND;
}

}  // namespace

void Rpc::CheckServerTrust(Error* e, const StrPtr& trustFile)
{
    if (!transport)
        return;
    StrBuf key;
    transport->GetPeerFingerprint(key);
    if (!key.Length())
        return;
    StrBuf numeric(*transport->GetPeerAddress(2));
    if (DebugLevel(DT_RPC) >= 1)
        DebugOutput::Printf("%sChecking host %s pubkey %s\n", Prefix(), numeric.Text(), key.Text());

    // The numeric address first, then the address as the port setting names it.
    StrBuf configured(*transport->GetPeerAddress(6));
    for (const StrBuf* address : {&numeric, &configured}) {
        switch (LookUp(trustFile, *address, key)) {
        case TRUSTED:
            return;
        case STORED_OTHER:
            e->Set(MsgNet::TrustChanged) << *address << key;
            return;
        case NOT_FOUND:
            break;
        }
    }

    NetSslCredentials* peer = transport->GetPeerCredentials();
    int validate = Tunables::Get(TUN_SSL_CLIENT_CERT_VALIDATE);
    if (peer && validate && !peer->IsSelfSigned()) {
        StrBuf address(*transport->GetPeerAddress(0));
        StrBuf host(*transport->GetPeerAddress(4));
        if (DebugLevel(DT_RPC) >= 1)
            DebugOutput::Printf("%sChecking host %s/%s cert chain\n", Prefix(), address.Text(), host.Text());
        peer->ValidateChain(validate != 1, e);
        if (e->IsFatal())
            return;
        peer->ValidateSubject(&host, &address, e);
        if (!e->Test())
            return;
    }
    e->Set(MsgNet::TrustNotEstablished) << numeric << key;
}
