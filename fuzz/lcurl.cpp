// lcurl transfers under the engine's time limit: every run ends within a
// second of the limit. The input is what a loopback server answers (all of
// it, a byte at a time, or nothing) or what a file:// URL reads; nothing
// leaves this machine: the script follows no redirect and uses no proxy.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "fuzz/fuzzutil.h"
#include "fuzz/scriptrun.h"

namespace {

enum class Answer : uint8_t { All, Dripped, Nothing };

// One connection at a time on 127.0.0.1, answered with the current input.
class LoopbackServer {
public:
    LoopbackServer()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 8) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            __builtin_trap();
        port = ntohs(address.sin_port);
        std::thread([this] { Serve(); }).detach();
    }
    void Set(Answer how, const std::string& bytes)
    {
        std::lock_guard<std::mutex> lock(mutex);
        answer = how;
        reply = bytes;
    }
    int Port() const { return port; }

private:
    void Serve()
    {
        for (;;) {
            int client = accept(listener, nullptr, nullptr);
            if (client < 0)
                continue;
            std::thread([this, client] { Reply(client); }).detach();
        }
    }
    void Reply(int client)
    {
        Answer how;
        std::string bytes;
        {
            std::lock_guard<std::mutex> lock(mutex);
            how = answer;
            bytes = reply;
        }
        char request[4096];
        (void)recv(client, request, sizeof(request), 0);
        if (how == Answer::All) {
            (void)send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        } else if (how == Answer::Dripped) {
            for (char c : bytes) {
                if (send(client, &c, 1, MSG_NOSIGNAL) != 1)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        } else {
            // Holds the connection well past the script's limit.
            std::this_thread::sleep_for(std::chrono::seconds(3));
        }
        close(client);
    }

    int listener = -1;
    int port = 0;
    std::mutex mutex;
    Answer answer = Answer::All;
    std::string reply;
};

const char* const kEasy = R"lua(
local body = {}
local e = lcurl.easy{url = URL, proxy = '', followlocation = false,
  writefunction = function(s) body[#body + 1] = s end}
pcall(e.perform, e)
e:close()
)lua";

const char* const kMulti = R"lua(
local m = lcurl.multi()
local e = lcurl.easy{url = URL, proxy = '', followlocation = false, writefunction = function() end}
m:add_handle(e)
while m:perform() > 0 do m:wait(50) end
m:close()
)lua";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static LoopbackServer server;
    const uint8_t mode = fuzz::Take(data, size);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string url;
    if (mode % 4 == 3) {
        url = "file://" + fuzz::WriteTemp("served", bytes);
    } else {
        server.Set(static_cast<Answer>(mode % 4), bytes);
        url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
    }
    fuzz::LimitedScript script(true);
    script.SetGlobal("URL", url);
    script.Run((mode & 4) ? kMulti : kEasy);
    return 0;
}
