// The services view a Client gives its handlers: each service is the
// Client's own, reached through the view.
#include "client/connection/client.h"
#include "client/connection/clientservices.h"

namespace {

// Adds to the base only a reference to the Client, and answers each call by asking that Client at
// that moment. The class is local to this file, so callers get one from Client::MakeServices and
// know it only as a ClientServices.
class BoundServices final : public ClientServices {
public:
    // In the initializers the name client means the parameter, which hides the member. The base is
    // built first, from the caller's Client, while the member reference is not yet bound; in the
    // methods below the same name means the member.
    explicit BoundServices(Client& client)
        : ClientServices(client, client.Session(), client.Workspace(), {client.lastFileModTime, client.sendFileCount,
                                  client.recvFileCount, client.sendFileBytes, client.recvFileBytes}),
          client(client)
    {
    }

    ClientUser* CurrentUser() override { return client.CurrentUser(); }
    void ReportHandlerError(Error* e) override { client.ReportHandlerError(e); }
    void CountError() override { client.CountError(); }
    void SendReply(const char* func) override { client.SendReply(func); }
    void SendReplyCopying(StrDict* received, const char* func) override { client.SendReplyCopying(received, func); }
    int IsConnectionBroken() override { return client.IsConnectionBroken(); }
    int IsExtensionsEnabled() override { return client.IsExtensionsEnabled(); }
    ClientScript* GetScript() override { return client.GetScript(); }
    void ReportTransferStats() override { client.ReportTransferStats(); }
    void ForgetSecrets() override { client.ForgetSecrets(); }

    // Handed out by reference, as is the lane, so what a handler changes there stays with the
    // Client for the next call.
    HandleTable& Handles() override { return client.Handles(); }
    ReceiveLane& Lane() override { return client.Lane(); }

    const StrPtr& GetAltSync() override { return client.GetAltSync(); }
    const StrPtr& GetClient() override { return client.GetClient(); }
    const StrPtr& GetClientPath() override { return client.GetClientPath(); }
    StrPtr GetConfig() override { return client.GetConfig(); }
    const StrPtr& GetCwd() override { return client.GetCwd(); }
    Enviro* GetEnviro() override { return client.GetEnviro(); }
    Ignore* GetIgnore() override { return client.GetIgnore(); }
    const StrPtr& GetIgnoreFile() override { return client.GetIgnoreFile(); }
    const StrPtr& GetInitRoot() override { return client.GetInitRoot(); }
    const StrPtr& GetLoginSSO() override { return client.GetLoginSSO(); }
    const StrPtr& GetPort() override { return client.GetPort(); }
    const StrPtr& GetTempDir() override { return client.GetTempDir(); }
    const StrPtr& GetUser() override { return client.GetUser(); }
    const StrPtr& GetZeroSync() override { return client.GetZeroSync(); }

private:
    // Not owned: the Client must outlive the view.
    Client& client;
};

}  // namespace

// The caller owns the view, but must not use it once this Client is gone.
std::unique_ptr<ClientServices> Client::MakeServices()
{
    return std::make_unique<BoundServices>(*this);
}
