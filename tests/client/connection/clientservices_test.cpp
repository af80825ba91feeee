// The view of a connection that handlers are given: what it reads and
// writes is the Client's own.
#include <gtest/gtest.h>

#include "client/connection/clientapi.h"
#include "support/charset/charsetapi.h"

namespace {

TEST(ClientServicesView, DictionariesAreTheViewWhileNothingConverts)
{
    ClientApi api;
    Client& client = *api.GetClientObject();
    ClientServices& view = client.Services();
    // Handlers tell a converting dictionary by comparing it with the view.
    EXPECT_EQ(view.CommandDict(), &view);
    EXPECT_EQ(view.PathDict(), &view);

    const int latin1 = CharSetApi::Lookup("iso8859-1");
    ASSERT_GT(latin1, 0);
    api.SetTrans(latin1);
    EXPECT_NE(view.CommandDict(), &view);
    EXPECT_EQ(view.CommandDict(), client.CommandDict());
    EXPECT_EQ(view.PathDict(), client.PathDict());

    api.SetTrans(0, 0, 0, 0);
    EXPECT_EQ(view.CommandDict(), &view);
    EXPECT_EQ(view.PathDict(), &view);
}

TEST(ClientServicesView, FieldsAreTheClients)
{
    Client client;
    ClientServices& view = client.Services();
    client.xfiles = 6;
    client.lastFileModTime = 7;
    view.recvFileBytes += 5;
    ++view.sendFileCount;
    EXPECT_EQ(view.xfiles, 6);
    EXPECT_EQ(view.lastFileModTime, 7);
    EXPECT_EQ(client.recvFileBytes, 5);
    EXPECT_EQ(client.sendFileCount, 1);
}

}  // namespace
