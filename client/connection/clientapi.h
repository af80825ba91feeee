// ClientApi: the command interface of the client library. A caller sets up
// a connection, calls Init, runs commands with Run (results reach the
// ClientUser it passes) and ends with Final. It is a thin front over the
// Client that holds the state, and a dictionary whose variables are those
// of the client's messages.
#pragma once

#include "client/connection/client.h"
#include "support/base/strdict.h"

class Enviro;
class Ignore;
class KeepAlive;

// Nearly everything forwards straight to the Client without a null check, so the pointer must be
// valid for this object's whole life.
class ClientApi : public StrDict {
public:
    // The Client made here also makes its own Enviro.
    ClientApi();
    // The Enviro stays the caller's and must outlive this object; null makes the Client create
    // one.
    explicit ClientApi(Enviro* env);
    // Borrows a running client.
    explicit ClientApi(Client* c);
    ~ClientApi() override;
    // A copy would hold the same Client, and both owners would delete it.
    ClientApi(const ClientApi&) = delete;
    ClientApi& operator=(const ClientApi&) = delete;

    // The session is asked for its command dictionary on each access rather than once, so a change
    // of translation cannot leave an old pointer behind.
    StrPtr* DoGetVar(const StrPtr& name) override { return client->Session().CommandDict()->DoGetVar(name); }
    void DoSetVar(const StrPtr& name, const StrPtr& value) override { client->Session().CommandDict()->DoSetVar(name, value); }
    int DoGetVarCount() override { return client->Session().CommandDict()->DoGetVarCount(); }

    // Set-up.
    void SetCharset(const char* s) { client->SetCharset(s); }
    // The plain-text forms only wrap their argument in a StrView and then take the same path as
    // the StrPtr forms.
    void SetClient(const char* s) { client->SetClient(StrView(s)); }
    void SetClient(const StrPtr& s) { client->SetClient(s); }
    void SetHost(const char* s) { client->SetHost(s); }
    void SetIgnoreFile(const char* s) { client->SetIgnoreFile(s); }
    void SetLanguage(const char* s) { client->SetLanguage(s); }
    void SetPassword(const char* s) { client->SetPassword(StrView(s)); }
    void SetPassword(const StrPtr& s) { client->SetPassword(s); }
    // Init reads the port when it sets the endpoint, so a later change waits for the next Init.
    void SetPort(const char* s) { client->SetPort(StrView(s)); }
    void SetPort(const StrPtr& s) { client->SetPort(s); }
    void SetProg(const char* s) { client->SetProg(StrView(s)); }
    void SetProg(const StrPtr& s) { client->SetProg(s); }
    void SetTicketFile(const char* s) { client->SetTicketFile(s); }
    void SetTrustFile(const char* s) { client->SetTrustFile(s); }
    void SetUser(const char* s) { client->SetUser(StrView(s)); }
    void SetUser(const StrPtr& s) { client->SetUser(s); }
    void SetVersion(const char* s) { client->SetVersion(StrView(s)); }
    void SetVersion(const StrPtr& s) { client->SetVersion(s); }
    // Kept here as well as passed on, because GetBreak answers from this object's own copy.
    void SetBreak(KeepAlive* k);
    void SetProtocol(const char* name, const char* value) { client->SetProtocol(name, value); }
    // Announces the name with an empty value, the same as passing null to the form above.
    void SetProtocol(const char* name) { client->SetProtocol(name, ""); }
    void SetProtocolV(const char* text) { client->SetProtocolV(text); }
    // Marks the character set as settled, so a later Init neither looks one up by name nor takes
    // it from the server.
    void SetTrans(int output, int content = Client::TRANS_FOLLOW, int fnames = Client::TRANS_FOLLOW,
                  int dialog = Client::TRANS_FOLLOW)
    {
        client->SetTrans(output, content, fnames, dialog);
    }

    // Connection and commands.
    void Init(Error* e) { client->Init(e); }
    // Whether arguments are converted is decided at this call, so the character set should be
    // settled first, by SetTrans or Init. Each call replaces the earlier list that GetArgs reads.
    void SetArgv(int argc, const char* const* argv) { client->SetArgv(argc, argv); }
    void Run(const char* func, ClientUser* user) { client->Run(func, user); }
    int Final(Error* e) { return client->Final(e); }
    // Belongs before Init, which loads the scripts.
    void EnableExtensions(Error* e) { client->EnableExtensions(e); }
    void DisableExtensions() { client->DisableExtensions(); }
    int IsExtensionsEnabled() const { return client->IsExtensionsEnabled(); }

    // Queries.
    const StrPtr& GetCharset() { return client->GetCharset(); }
    const StrPtr& GetClient() { return client->GetClient(); }
    const StrPtr& GetCwd() { return client->GetCwd(); }
    const StrPtr& GetHost() { return client->GetHost(); }
    const StrPtr& GetIgnoreFile() { return client->GetIgnoreFile(); }
    const StrPtr& GetLanguage() { return client->GetLanguage(); }
    const StrPtr& GetPassword() { return client->GetPassword(); }
    // Unlike GetPassword, this does no lookup and returns just the stored field.
    const StrPtr& GetPasswordAsSet() const { return client->GetPasswordAsSet(); }
    const StrPtr& GetPort() { return client->GetPort(); }
    const StrPtr& GetProg() { return client->GetProg(); }
    const StrPtr& GetUser() { return client->GetUser(); }
    const StrPtr& GetVersion() const { return client->GetVersion(); }
    StrPtr GetConfig() const { return client->GetConfig(); }
    Enviro* GetEnviro() { return client->GetEnviro(); }
    Ignore* GetIgnore() { return client->GetIgnore(); }
    // Copy the text if it must last: the next successful call reuses the buffer. Unknown names
    // give null.
    const char* GetProtocol(const char* name) { return client->GetProtocol(name); }
    // Tells the output set only; content, file names and dialog may use others.
    int GetTrans() const { return client->GetTrans(); }
    int IsUnicode() const { return client->IsUnicode(); }
    // Counts from the last Init, which resets it to zero.
    int GetErrors() const { return client->GetErrors(); }
    // Null until SetBreak is called on this object, even if a borrowed Client already has one.
    KeepAlive* GetBreak() const { return keepAlive; }
    int IsConnectionBroken() { return client->IsConnectionBroken(); }

    // Ownership does not move: a Client made here still dies with this object.
    Client* GetClientObject() { return client; }

private:
    Client* client;
    // 1 when the constructor made the Client, 0 when it was borrowed; only the destructor reads
    // it.
    int ownsClient;
    // Never deleted here, so the caller keeps it alive while it is installed.
    KeepAlive* keepAlive = nullptr;
};
