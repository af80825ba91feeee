/*
 * Starts a thread on a moved-in body, letting std::system_error reach the caller, and logs such a
 * failure's what() text.
 */
#include "client/connection/threadstart.h"

#include <utility>

#include "client/connection/msgs_client.h"
#include "support/base/error.h"
#include "support/env/errorlog.h"

std::thread StartThread(std::function<void()> body) { return std::thread(std::move(body)); }

void ReportNoThread(const std::system_error& failure)
{
    Error e;
    e.Set(MsgClient::NoThread) << failure.what();
    ErrorLogger::Report(e);
}
