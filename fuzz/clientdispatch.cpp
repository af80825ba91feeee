// Client dispatch: what a server sends to a client connection, through the
// client's own handlers ("client-" messages, protocol, release,
// errorHandler) while two commands run. The first byte sizes the pieces the
// link hands out and picks the connection's character set.
#include <cstdlib>
#include <string>

#include "client/connection/clientapi.h"
#include "client/connection/clientprogress.h"
#include "client/connection/clientuser.h"
#include "fuzz/fuzzutil.h"
#include "fuzz/memorylink.h"
#include "support/base/error.h"
#include "support/base/tunables.h"

namespace {

std::string serverInput;
size_t serverChunk = 1;

class SilentProgress : public ClientProgress {
public:
    void Description(const StrPtr&, int) override {}
    void Total(int) override {}
    void Update(int) override {}
    void Done(int) override {}
};

// Takes everything the handlers pass on, reads it whole, and keeps the
// process quiet: no console, no editor, no browser.
class SilentUser : public ClientUser {
public:
    void InputData(StrBuf* buffer, Error*) override { buffer->Set("fuzz input\n"); }
    void HandleError(Error* err) override { Format(err); }
    void Message(Error* err) override { Format(err); }
    void OutputError(const char* text) override { Touch(text, std::char_traits<char>::length(text)); }
    void OutputInfo(char, const char* text) override { Touch(text, std::char_traits<char>::length(text)); }
    void OutputText(const char* data, int length) override { Touch(data, static_cast<size_t>(length)); }
    void OutputBinary(const char* data, int length) override { Touch(data, static_cast<size_t>(length)); }
    void OutputStat(StrDict* dict) override { Walk(dict); }
    int OutputStatPartial(StrDict* dict) override
    {
        Walk(dict);
        return 0;
    }
    using ClientUser::Prompt;
    void Prompt(const StrPtr&, StrBuf& response, int, int, Error*) override { response.Set("fuzz"); }
    void ErrorPause(const char* text, Error*) override { Touch(text, std::char_traits<char>::length(text)); }
    void OpenUrl(const StrPtr& url) override { Touch(url.Text(), static_cast<size_t>(url.Length())); }
    void Edit(FileSys*, Error*) override {}
    ClientProgress* CreateProgress(int) override { return new SilentProgress; }

    size_t seen = 0;

private:
    void Format(Error* err)
    {
        StrBuf text;
        err->Fmt(text);
        Touch(text.Text(), static_cast<size_t>(text.Length()));
    }
    void Walk(StrDict* dict)
    {
        StrPtr name, value;
        for (int i = 0; dict->DoGetVarAt(i, name, value); ++i)
            Touch(value.Text(), static_cast<size_t>(value.Length()));
    }
    // Reading every byte lets the sanitizer see a text that runs past its end.
    void Touch(const char* data, size_t length)
    {
        for (size_t i = 0; i < length; ++i)
            seen += static_cast<unsigned char>(data[i]);
    }
};

const char* const Charsets[] = {"none", "utf8", "utf16", "shiftjis"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        fuzz::MemoryEndPoint::Serve(&serverInput, &serverChunk);
        Tunables::SetList("net.bufsize=4096,net.rcvbufsize=4096,net.rcvbufmaxsize=65536");
        // The client's own files and temporary files stay in the fuzz folder.
        setenv("TARNENVIRO", fuzz::WinPath("enviro").c_str(), 1);
        setenv("TARNTRUST", fuzz::WinPath("trust").c_str(), 1);
        setenv("TARNTICKETS", fuzz::WinPath("tickets").c_str(), 1);
        setenv("TEMP", fuzz::WinPath("").c_str(), 1);
        setenv("TMP", fuzz::WinPath("").c_str(), 1);
        setenv("TARNLINK_REGISTRY", fuzz::HostPath("registry.reg").c_str(), 1);
        unsetenv("TARNZEROSYNC");
        return true;
    }();
    (void)once;
    uint8_t pick = fuzz::Take(data, size);
    serverChunk = 1 + (pick & 0x3F) * 8;
    serverInput.assign(reinterpret_cast<const char*>(data), size);

    ClientApi api;
    api.SetPort("memory:1666");
    api.SetCharset(Charsets[pick >> 6]);
    api.SetUser("fuzz");
    api.SetClient("fuzzws");
    Error e;
    api.Init(&e);
    if (e.Test())
        return 0;
    SilentUser user;
    const char* argv[] = {"//depot/..."};
    api.SetArgv(1, argv);
    api.Run("fstat", &user);
    api.Run("info", &user);
    api.Final(&e);
    return 0;
}
