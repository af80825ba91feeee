/*
 * Finds where the process stands and who runs it by trying sources in a fixed order and keeping
 * the first that gives a result. Methods that need variables go through EnviroFor, so a null
 * Enviro costs a temporary one for that call. GetCwd accepts PWD only after comparing it with the
 * system's directory, and otherwise falls back to CwdFromOs. The ticket and trust paths share
 * GetHomeFile, which prefers a variable over the home directory.
 */
#include "support/env/hostenv.h"

#include <cwctype>
#include <memory>
#include <string>

#include "platform/win32/sysinfo.h"
#include "support/charset/charsetapi.h"
#include "support/env/enviro.h"
#include "support/base/widetext.h"

namespace {

// The caller's Enviro, or a temporary one for this call.
class EnviroFor {
public:
    // Only the temporary is owned here, and it dies when the calling method returns; a given
    // Enviro is left to the caller.
    explicit EnviroFor(Enviro* given) : env(given)
    {
        if (!env) {
            own = std::make_unique<Enviro>();
            env = own.get();
        }
    }
    Enviro* operator->() const { return env; }

private:
    Enviro* env;
    std::unique_ptr<Enviro> own;
};

// The full form of a directory path without a trailing separator, for
// comparison; empty when it has none.
WideString FullDirectory(const WideString& path)
{
    WideString full(path.size() + 262, WCHAR(0));
    DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // A result as large as the buffer is the size needed, not a length, so it counts as having no
    // full form.
    if (n == 0 || n >= full.size())
        return {};
    full.resize(n);
    // The length test keeps a drive root whole: "C:\work\" becomes "C:\work", but "C:\" has length
    // 3 and stays, since "C:" alone means the current directory of that drive.
    while (full.size() > 3 && (full.back() == WIDE('\\') || full.back() == WIDE('/')))
        full.pop_back();
    return full;
}

bool SameNameNoCase(const WideString& a, const WideString& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

// Reads with a call that returns the length, or the size needed when the
// buffer is short; empty on failure.
template <typename Char, typename Call>
std::basic_string<Char> ReadGrowing(DWORD first, Call call)
{
    std::basic_string<Char> buf(first, Char(0));
    // The needed size can change between two calls, for instance when another thread changes the
    // directory, so the read is repeated, but at most four times.
    for (int tries = 0; tries < 4; ++tries) {
        DWORD n = call(buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0)
            return {};
        if (n < buf.size())
            return buf.substr(0, n);
        // The needed size counts the terminating null. A directory of 300 characters returns 301
        // for the first buffer of 260; the buffer grows to 301, and the second call returns 300,
        // which is below the size and ends the loop.
        buf.assign(n, Char(0));
    }
    return {};
}

// A PWD counts only when it is a Windows path that names the directory the
// process really stands in; a shell's stale or foreign PWD does not.
bool NamesCurrentDirectory(const char* pwd)
{
    // The tests run left to right and stop at the first mismatch, so a short PWD is not read past
    // its null. "/c/work" fails here, and so does "C:work", which has no separator after the
    // colon.
    bool drive = ((pwd[0] >= 'A' && pwd[0] <= 'Z') || (pwd[0] >= 'a' && pwd[0] <= 'z')) && pwd[1] == ':' &&
                 (pwd[2] == '\\' || pwd[2] == '/');
    WideString named;
    if (!drive || !ToWide(pwd, named))
        return false;
    const WideString cwd = ReadGrowing<WCHAR>(260, [](WCHAR* b, DWORD n) { return GetCurrentDirectoryW(n, b); });
    const WideString full = FullDirectory(named);
    // Both sides pass through FullDirectory, so a trailing separator, a forward slash or another
    // letter case in PWD does not count as a difference.
    return !full.empty() && SameNameNoCase(full, FullDirectory(cwd));
}

}  // namespace

bool HostEnv::GetCwd(StrBuf* out, Enviro* given) const
{
    EnviroFor env(given);
    const char* pwd = env->Get("PWD");
    if (pwd && NamesCurrentDirectory(pwd))
        out->Set(pwd);
    else
        CwdFromOs(out, env->GetCharSet());
    return true;
}

void HostEnv::CwdFromOs(StrBuf* out, int charset) const
{
    std::string text;
    if (CharSetApi::IsUnicode(charset)) {
        WideString cwd = ReadGrowing<WCHAR>(260, [](WCHAR* b, DWORD n) { return GetCurrentDirectoryW(n, b); });
        WCHAR longForm[260];
        DWORD n = GetLongPathNameW(cwd.c_str(), longForm, 260);
        // When the long form cannot be had or does not fit in 260 characters, the directory stays
        // as the system reported it.
        if (n && n < 260)
            cwd.assign(longForm, n);
        text = FromWide(cwd);
    } else {
        std::string cwd = ReadGrowing<char>(260, [](char* b, DWORD n) { return GetCurrentDirectoryA(n, b); });
        std::string longForm =
            ReadGrowing<char>(260, [&](char* b, DWORD n) { return GetLongPathNameA(cwd.c_str(), b, n); });
        text = longForm.empty() ? cwd : longForm;
    }
    // Only the drive letter changes: "C:\Work" becomes "c:\Work". A network path starts with a
    // backslash and is left alone.
    if (text.size() >= 2 && text[0] >= 'A' && text[0] <= 'Z' && text[1] == ':')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    out->Set(text.c_str());
}

bool HostEnv::GetHost(StrBuf* out) const
{
    WCHAR name[256] = {};
    DWORD length = 256;
    // The DNS host name comes first, then the NetBIOS name, then the COMPUTERNAME variable; out is
    // set only by the source that succeeds.
    if (GetComputerNameExW(ComputerNameDnsHostname, name, &length) && length) {
        out->Set(FromWide(WideView(name, length)).c_str());
        return true;
    }
    std::string computer(256, '\0');
    DWORD size = static_cast<DWORD>(computer.size());
    if (GetComputerNameA(computer.data(), &size) && size) {
        out->Set(computer.c_str());
        return true;
    }
    std::string env = ReadGrowing<char>(64, [](char* b, DWORD n) { return GetEnvironmentVariableA("COMPUTERNAME", b, n); });
    if (env.empty())
        return false;
    out->Set(env.c_str());
    return true;
}

bool HostEnv::GetUser(StrBuf* out, Enviro* given) const
{
    EnviroFor env(given);
    if (const char* user = env->Get("USERNAME")) {
        out->Set(user);
        return true;
    }
    if (CharSetApi::IsUnicode(env->GetCharSet())) {
        WCHAR name[257];
        DWORD size = 257;
        // On success size includes the terminating null, so "build" gives 6 and five characters
        // are kept; a size of 1 would be an empty name and counts as failure.
        if (GetUserNameW(name, &size) && size > 1) {
            out->Set(FromWide(WideView(name, size - 1)).c_str());
            return true;
        }
        return false;
    }
    char name[128];
    DWORD size = sizeof name;
    if (GetUserNameA(name, &size) && size > 1) {
        out->Set(name, static_cast<int>(size - 1));
        return true;
    }
    return false;
}

bool HostEnv::GetHomeFile(StrBuf* out, Enviro* given, const char* variable, const char* fileName) const
{
    EnviroFor env(given);
    // A variable that is set wins as it stands, without a check that the file exists.
    if (const char* path = env->Get(variable)) {
        out->Set(path);
        return true;
    }
    StrBuf home;
    // Clearing first makes the length tell the outcome: without a home directory nothing is
    // appended and the result is false.
    out->Clear();
    if (env->HomeDir(&home))
        *out << home << "\\" << fileName << ".txt";
    out->Terminate();
    return out->Length() > 0;
}

bool HostEnv::GetTicketFile(StrBuf* out, Enviro* env) const
{
    return GetHomeFile(out, env, "TARNTICKETS", "tarntickets");
}

bool HostEnv::GetTrustFile(StrBuf* out, Enviro* env) const { return GetHomeFile(out, env, "TARNTRUST", "tarntrust"); }
