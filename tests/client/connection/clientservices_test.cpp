// The view of a connection that handlers are given: what it reads and
// writes is the Client's own.
#include <gtest/gtest.h>

#include "client/connection/clientapi.h"
#include "support/charset/charsetapi.h"
#include "support/charset/transdict.h"

namespace {

TEST(ClientServicesView, DictionariesAreTheConnectionWhileNothingConverts)
{
    ClientApi api;
    Client& client = *api.GetClientObject();
    ClientSession& session = client.Services().session;
    // Handlers tell a converting dictionary by its converter pair.
    EXPECT_EQ(session.CommandDict(), &client);
    EXPECT_EQ(session.PathDict(), &client);
    EXPECT_EQ(session.CommandTrans(), nullptr);

    const int latin1 = CharSetApi::Lookup("iso8859-1");
    ASSERT_GT(latin1, 0);
    api.SetTrans(latin1);
    EXPECT_NE(session.CommandDict(), &client);
    EXPECT_EQ(session.CommandDict(), static_cast<StrDict*>(session.CommandTrans()));
    EXPECT_EQ(session.PathDict(), session.CommandDict());  // one set for both

    api.SetTrans(0, 0, 0, 0);
    EXPECT_EQ(session.CommandDict(), &client);
    EXPECT_EQ(session.PathDict(), &client);
    EXPECT_EQ(session.CommandTrans(), nullptr);
}

// The Client's own names for the protocol values and the transfer counters
// are the parts' fields, not copies of them.
TEST(ClientServicesView, FieldsAreTheClients)
{
    Client client;
    ClientServices& view = client.Services();
    client.xfiles = 6;
    client.lastFileModTime = 7;
    view.transfers.recvFileBytes += 5;
    ++view.transfers.sendFileCount;
    EXPECT_EQ(view.session.xfiles, 6);
    EXPECT_EQ(view.transfers.lastFileModTime, 7);
    EXPECT_EQ(client.recvFileBytes, 5);
    EXPECT_EQ(client.sendFileCount, 1);
}

}  // namespace
