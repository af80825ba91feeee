/*
 * Looks up settings by name and caches each in an item with its value, source type and, for files,
 * origin. Lookup is the centre: it resolves a new item from the process environment, then the
 * user's registry key, then the machine's, while ReadSettingsFile lays file settings over these,
 * where a lower source type wins. The first use loads the environment file, and LoadConfig drops
 * the items and then reads configuration files from a folder upward. Set writes to the environment
 * file or the user's registry key. The charset chooses wide or narrow system calls.
 */
#include "support/env/enviro.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/win32/dpapi.h"
#include "platform/win32/osversion.h"
#include "platform/win32/sysinfo.h"
#include "support/charset/charsetapi.h"
#include "support/base/debug.h"
#include "support/base/error.h"
#include "support/env/errorlog.h"
#include "support/files/filehelpers.h"
#include "support/files/filesys.h"
#include "support/base/msgs_support.h"
#include "support/base/widetext.h"
#include "support/files/pathsys.h"
#include "support/base/strutil.h"

namespace {

const char* const knownNames[] = {
    "TARNALIASES",     "TARNALTSYNC",       "TARNAUDIT",           "TARNAUTH",       "TARNBROKEROPTIONS",
    "TARNCHANGE",      "TARNCHARSET",       "TARNCLIENT",          "TARNCLIENTPATH", "TARNCOLORS",
    "TARNCOMMANDCHARSET", "TARNCONFIG",     "TARNDEBUG",           "TARNDESCRIPTION", "TARNDIAGLOG",
    "TARNDIFF",        "TARNDIFFUNICODE",   "TARNEDITOR",          "TARNEXTENSIONS", "TARNENVIRO",
    "TARNFTPCHANGE",   "TARNFTPDEBUG",      "TARNFTPLOG",          "TARNFTPOPTIONS", "TARNFTPPORT",
    "TARNFTPPREFIX",   "TARNFTPSYSLOG",     "TARNFTPTEMPLATE",     "TARNHOST",       "TARNIGNORE",
    "TARNINITROOT",    "TARNJOURNAL",       "TARNLANGUAGE",        "TARNLOG",        "TARNLOGINSSO",
    "TARNMERGE",       "TARNMERGEUNICODE",  "TARNNAME",            "TARNPAGER",      "TARNPASSWD",
    "TARNPCACHE",      "TARNPFSIZE",        "TARNPOPTIONS",        "TARNPORT",       "TARNROOT",
    "TARNSSLDIR",      "TARNTARGET",        "TARNTICKETS",         "TARNTRUST",      "TARNUSER",
    "TARNWEBPORT",     "TARNWEBSERVICEFLAGS", "TARNWEBVIEWER",     "TARNZEROSYNC",
};
// Adding or removing a name means changing this count as well. IsKnownVariable walks the table to
// decide whether SetVariable warns.
static_assert(sizeof knownNames / sizeof knownNames[0] == 54);

// Configuration files are found upward from whatever folder the caller works
// in, so they are outside input: they may not turn off the server check, lower
// the protocol or write session keys to a file.
const char* const refusedFromConfig[] = {
    "ssl.keylog.file",            "ssl.client.cert.validate",   "ssl.client.ca.path",
    "ssl.client.tls.version.min", "ssl.client.tls.version.max", "ssl.tls.version.min",
    "ssl.tls.version.max",
};

// Nor may they choose a program that the client runs: the editor, diff,
// merge and pager programs, the zero-sync, sign-on and alternate-sync
// commands, the extension scripts, and a server reached by running a command.
bool ChoosesProgram(const StrPtr& name, const char* value)
{
    auto is = [&](const char* n) { return !StrPtr::CompareFolded(name.Text(), n); };
    // The name itself, or the name and a file extension (TARNDIFF.psd).
    auto family = [&](const char* base) {
        // TARNDIFF.psd matches TARNDIFF because a dot follows the base; TARNDIFFUNICODE does not,
        // as a U follows, and so has an entry of its own. The length tests come first so that
        // name[n] is inside the name.
        const int n = static_cast<int>(std::strlen(base));
        return name.Length() >= n && !StrPtr::CompareFoldedN(name.Text(), base, n) &&
               (name.Length() == n || name[n] == '.');
    };
    for (const char* n : {"TARNEDITOR", "EDITOR", "TARNPAGER", "PAGER", "TARNZEROSYNC", "TARNLOGINSSO", "TARNALTSYNC",
                          "TARNEXTENSIONS"})
        if (is(n))
            return true;
    for (const char* base : {"TARNDIFF", "TARNDIFFUNICODE", "DIFF", "TARNMERGE", "TARNMERGEUNICODE", "MERGE"})
        if (family(base))
            return true;
    // Only a port value that begins with one of these prefixes, in either case, is a command; an
    // ordinary port stays allowed.
    return is("TARNPORT") && (!StrPtr::CompareFoldedN(value, "rsh:", 4) || !StrPtr::CompareFoldedN(value, "jsh:", 4));
}

// Nor may they move the files the client trusts: the trust and ticket
// files, the home folder they default to, and the environment file, which
// could set any of these.
bool MovesUserFiles(const StrPtr& name)
{
    for (const char* n : {"TARNTRUST", "TARNTICKETS", "USERPROFILE", "HOME", "TARNENVIRO"})
        if (!StrPtr::CompareFolded(name.Text(), n))
            return true;
    return false;
}

const char* const defaultKey = "software\\tarnwick\\environment";
// The 32-bit view makes 32-bit and 64-bit builds see the same values.
constexpr REGSAM keyAccess = KEY_QUERY_VALUE | KEY_CREATE_SUB_KEY | KEY_SET_VALUE | KEY_WOW64_32KEY;

char* CopyText(const char* s)
{
    std::size_t n = std::strlen(s) + 1;
    // The caller owns the copy and frees it with delete[], as the destructor of Enviro does for
    // both keys.
    char* out = new char[n];
    std::memcpy(out, s, n);
    return out;
}

void CutTrailingBlanks(StrBuf& line)
{
    int n = line.Length();
    // A CR left from a CR LF end goes too, or it would become part of the value. Blanks before the
    // name or inside the value stay.
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\r'))
        --n;
    if (n != line.Length()) {
        line.SetLength(n);
        line.Terminate();
    }
}

// The name part of a "name=value" line equals `name` under the case rule.
bool NameIs(const StrBuf& line, const char* eq, const char* name)
{
    StrBuf lineName;
    lineName.Set(line.Text(), static_cast<int>(eq - line.Text()));
    return !StrPtr::CompareCaseMode(lineName.Text(), name);
}

enum ReadResult { RR_NOT_FOUND, RR_FOUND, RR_CONVERT_FAILED };

// The calls that return a length: the length without the NUL when the value
// fits, else the size needed. A value that grows between calls is read again.
template <typename Char, typename Getter>
ReadResult ReadSized(std::basic_string<Char>& value, Getter get)
{
    std::basic_string<Char> buf(80, Char(0));
    for (int tries = 0; tries < 8; ++tries) {
        // A return of 0 means either an empty value or a missing one, and only the last error
        // tells them apart. It is cleared first, so that an old ERROR_ENVVAR_NOT_FOUND cannot make
        // an empty value look missing.
        SetLastError(ERROR_SUCCESS);
        DWORD n = get(buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return RR_NOT_FOUND;
            value.clear();
            return RR_FOUND;
        }
        if (n < buf.size()) {
            value.assign(buf.data(), n);
            return RR_FOUND;
        }
        // A value of 100 characters answers 101 to the first buffer of 80; the second call, with
        // 101, returns 100 and fits.
        buf.assign(n, Char(0));
    }
    return RR_NOT_FOUND;
}

ReadResult EnvironmentWide(const char* name, StrBuf& out)
{
    WideString wname;
    // A failed conversion is kept apart from not found, because ReadEnvironment then tries the
    // narrow call instead of giving up.
    if (!ToWide(name, wname))
        return RR_CONVERT_FAILED;
    WideString value;
    ReadResult r = ReadSized(value, [&](WCHAR* b, DWORD n) { return GetEnvironmentVariableW(wname.c_str(), b, n); });
    if (r != RR_FOUND)
        return r;
    std::string text;
    if (!FromWide(value, text))
        return RR_CONVERT_FAILED;
    out.Set(text.data(), static_cast<int>(text.size()));
    return RR_FOUND;
}

ReadResult EnvironmentNarrow(const char* name, StrBuf& out)
{
    std::string value;
    ReadResult r = ReadSized(value, [&](char* b, DWORD n) { return GetEnvironmentVariableA(name, b, n); });
    if (r == RR_FOUND)
        out.Set(value.data(), static_cast<int>(value.size()));
    return r;
}

HKEY OpenRegKey(const EnviroRegKey& key)
{
    HKEY h = nullptr;
    // Creates the key when it is missing, so even a lookup can add an empty key. The caller closes
    // the handle.
    LONG rc = RegCreateKeyExA(key.root, key.subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, keyAccess, nullptr, &h, nullptr);
    if (rc != ERROR_SUCCESS) {
        // Registry calls return their error instead of setting it, so it is put where GetLastError
        // finds it.
        SetLastError(static_cast<DWORD>(rc));
        return nullptr;
    }
    return h;
}

// Reads a value's type and bytes, growing the buffer while it is short.
template <typename Query>
bool QueryBytes(Query query, DWORD& type, std::string& bytes)
{
    DWORD size = 0;
    // Asks for the size first, with no buffer. The loop below copes with a value that has grown
    // since, which shows as ERROR_MORE_DATA with the new size in got.
    if (query(&type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    for (int tries = 0; tries < 8; ++tries) {
        bytes.assign(size, '\0');
        DWORD got = size;
        LONG rc = query(&type, reinterpret_cast<BYTE*>(bytes.data()), &got);
        if (rc == ERROR_SUCCESS) {
            bytes.resize(got);
            return true;
        }
        if (rc != ERROR_MORE_DATA)
            return false;
        size = got;
    }
    return false;
}

// A value stored protected: the user's own data, or nothing.
bool Unprotect(const std::string& sealed, StrBuf& out)
{
    DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
    DATA_BLOB plain{0, nullptr};
    // The flag makes the call fail rather than show a prompt. What it returns was allocated by the
    // system and is released with LocalFree once copied.
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain))
        return false;
    out.Set(reinterpret_cast<const char*>(plain.pbData), static_cast<int>(plain.cbData));
    LocalFree(plain.pbData);
    return true;
}

// A string value (UTF-16 from the wide call, else narrow text), or one
// stored protected; any other type counts as absent.
template <typename Query>
ReadResult RegistryValue(Query query, bool wide, StrBuf& out)
{
    DWORD type = REG_NONE;
    std::string bytes;
    if (!QueryBytes(query, type, bytes))
        return RR_NOT_FOUND;
    // SetVariable stores the password as REG_BINARY, so the type itself marks a protected value.
    if (type == REG_BINARY)
        return Unprotect(bytes, out) ? RR_FOUND : RR_NOT_FOUND;
    if (type != REG_SZ)
        return RR_NOT_FOUND;
    if (!wide) {
        // c_str stops at the first NUL, so it does not matter whether the stored string includes
        // its terminator.
        out.Set(bytes.c_str());
        return RR_FOUND;
    }
    WideString text;
    // Joins two bytes, low one first, up to a NUL or the end: 54 00 00 00 gives "T". An odd last
    // byte is ignored.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        WCHAR c = static_cast<WCHAR>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (!c)
            break;
        text += c;
    }
    std::string utf8;
    if (!FromWide(text, utf8))
        return RR_CONVERT_FAILED;
    out.Set(utf8.data(), static_cast<int>(utf8.size()));
    return RR_FOUND;
}

ReadResult RegistryWide(HKEY key, const char* name, StrBuf& out)
{
    WideString wname;
    if (!ToWide(name, wname))
        return RR_CONVERT_FAILED;
    auto query = [&](DWORD* t, BYTE* d, DWORD* s) { return RegQueryValueExW(key, wname.c_str(), nullptr, t, d, s); };
    return RegistryValue(query, true, out);
}

ReadResult RegistryNarrow(HKEY key, const char* name, StrBuf& out)
{
    auto query = [&](DWORD* t, BYTE* d, DWORD* s) { return RegQueryValueExA(key, name, nullptr, t, d, s); };
    return RegistryValue(query, false, out);
}

std::unique_ptr<FileSys> SettingsFile(const StrPtr& path, int charset, FileSysType type = FST_TEXT)
{
    std::unique_ptr<FileSys> f = FileSys::CreatePtr(type);
    if (charset)
        f->pathCharSet = charset;
    f->Set(path);
    return f;
}

void WriteSetting(FileSys* f, const char* name, const char* value, Error* e)
{
    StrBuf line;
    line << name << "=" << value << "\n";
    f->Write(line.Text(), line.Length(), e);
}

// Hands a settings line to the tunables, without the ones a configuration
// file may not set; those are added to `refused` with the file's name.
void ApplyTunables(const StrBuf& line, const StrPtr& file, StrBuf* refused)
{
    // Without a refused list, as for the environment file, the line goes on whole.
    if (!refused) {
        DebugOutput::Set(line.Text());
        return;
    }
    StrBuf kept;
    bool dropped = false;
    const char* p = line.Text();
    const char* end = p + std::strlen(p);
    // p may equal end, which handles an empty item after a last comma. For "a=1,ssl.keylog.file=k"
    // the first round keeps a=1, the second finds the 15-character name in the table, and kept
    // ends as "a=1".
    while (p <= end) {
        const char* itemEnd = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
        if (!itemEnd)
            itemEnd = end;
        const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<std::size_t>(itemEnd - p)));
        std::size_t nameLen = static_cast<std::size_t>((eq ? eq : itemEnd) - p);
        bool refuse = false;
        for (const char* name : refusedFromConfig)
            if (std::strlen(name) == nameLen && !std::memcmp(name, p, nameLen))
                refuse = true;
        if (refuse) {
            dropped = true;
            if (refused->Length())
                *refused << ", ";
            refused->Append(p, static_cast<int>(nameLen));
            *refused << " (" << file << ")";
        } else {
            if (kept.Length())
                kept << ",";
            kept.Append(p, static_cast<int>(itemEnd - p));
        }
        p = itemEnd + 1;
    }
    if (!dropped)
        DebugOutput::Set(line.Text());
    else if (std::strchr(kept.Text(), '='))
        DebugOutput::Set(kept.Text());
}

}  // namespace

bool ReadSettingsLine(FileSys* file, StrBuf* line, Error* e)
{
    line->Clear();
    line->Terminate();
    StrBuf piece;
    bool got = false;
    for (;;) {
        int r = file->ReadLine(&piece, e);
        if (e->Test() || r == 0)
            return got;
        line->Append(piece);
        line->Terminate();
        got = true;
        // A result other than 0 and 1 means the line goes on, so the next piece is added to it. If
        // the file ends in mid-line, what was read is still returned and the next call gives
        // false.
        if (r == 1)
            return true;
    }
}

void CurrentLocale(StrBuf* out)
{
    const char* name = std::setlocale(LC_ALL, nullptr);
    if (name && *name)
        out->Set(name);
}

Enviro::Enviro()
{
    const char* sub = defaultKey;
    std::string testKey;
    if (ReadSized(testKey, [](char* b, DWORD n) { return GetEnvironmentVariableA("TARNTEST_REGISTRY_PATH_T4_TEST", b, n); }) ==
        RR_FOUND)
        sub = testKey.c_str();
    // CopyText is needed because sub may point into testKey, which ends with this constructor.
    userKey = {HKEY_CURRENT_USER, CopyText(sub)};
    machineKey = {HKEY_LOCAL_MACHINE, CopyText(sub)};
}

Enviro::Enviro(const Enviro& other)
    : configLoadCount(other.configLoadCount),
      userKey{other.userKey.root, CopyText(other.userKey.subKey)},
      machineKey{other.machineKey.root, CopyText(other.machineKey.subKey)},
      charset(other.charset)
{
    configFiles.Copy(other.configFiles);
    // With no items yet, the copy loads the environment file itself at first use. Otherwise each
    // item is copied, since both objects delete their own.
    if (!other.items)
        return;
    items = new VarArray;
    for (int i = 0; i < other.items->Count(); ++i)
        items->Put(new EnviroItem(*static_cast<EnviroItem*>(other.items->Get(i))));
}

Enviro::~Enviro()
{
    // Must come before the delete: the array holds plain pointers, and DropItems is what frees the
    // items behind them.
    DropItems(0);
    delete items;
    delete[] userKey.subKey;
    delete[] machineKey.subKey;
}

bool Enviro::Unicode() const { return CharSetApi::IsUnicode(charset); }

void Enviro::EnsureItems()
{
    if (items)
        return;
    // Set before the load, because LoadEnviroFile comes back here through EnviroFilePath and
    // Lookup; with items still null that would recurse without end.
    items = new VarArray;
    LoadEnviroFile();
}

EnviroItem* Enviro::Find(const char* name) const
{
    for (int i = 0; items && i < items->Count(); ++i) {
        auto* item = static_cast<EnviroItem*>(items->Get(i));
        if (!StrPtr::CompareCaseMode(item->name.Text(), name))
            return item;
    }
    return nullptr;
}

EnviroItem& Enviro::FindOrAdd(const char* name)
{
    if (EnviroItem* item = Find(name))
        return *item;
    auto* item = new EnviroItem;
    item->name.Set(name);
    // The array holds pointers, so a reference to an item survives later additions and ends only
    // when the item is deleted.
    items->Put(item);
    return *item;
}

void Enviro::DropItems(int fromType)
{
    // Backward, so that Remove does not shift items still to be visited.
    for (int i = items ? items->Count() - 1 : -1; i >= 0; --i) {
        auto* item = static_cast<EnviroItem*>(items->Get(i));
        if (item->type >= fromType) {
            delete item;
            items->Remove(i);
        }
    }
}

bool Enviro::ReadEnvironment(const char* name, StrBuf& out) const
{
    if (Unicode()) {
        ReadResult r = EnvironmentWide(name, out);
        // Not found is final; only a failed conversion falls through to the narrow call.
        if (r != RR_CONVERT_FAILED)
            return r == RR_FOUND;
    }
    return EnvironmentNarrow(name, out) == RR_FOUND;
}

bool Enviro::ReadRegistry(const EnviroRegKey& key, const char* name, StrBuf& out) const
{
    HKEY h = OpenRegKey(key);
    if (!h)
        return false;
    // Starts as a failed conversion so that without Unicode the narrow read below runs as the only
    // one.
    ReadResult r = RR_CONVERT_FAILED;
    if (Unicode())
        r = RegistryWide(h, name, out);
    if (r == RR_CONVERT_FAILED)
        r = RegistryNarrow(h, name, out);
    RegCloseKey(h);
    return r == RR_FOUND;
}

bool Enviro::ReadVersion(const char* name, StrBuf& out) const
{
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info))
        return false;
    if (!std::strcmp(name, "CurrentVersion")) {
        out.Clear();
        out << static_cast<int64_t>(info.dwMajorVersion) << "." << static_cast<int64_t>(info.dwMinorVersion);
    } else {
        out.Set(info.szCSDVersion);
    }
    return true;
}

void Enviro::Resolve(EnviroItem& item)
{
    const char* name = item.name.Text();
    EnviroItemType type = ENV_UNSET;
    // The first source that has the name wins, even with an empty value, which then hides the ones
    // after it. The two version names never reach the machine key.
    if (ReadEnvironment(name, item.value))
        type = ENV_SYSTEM;
    else if (ReadRegistry(userKey, name, item.value))
        type = ENV_USER;
    else if (!std::strcmp(name, "CurrentVersion") || !std::strcmp(name, "CSDVersion"))
        type = ReadVersion(name, item.value) ? ENV_MACHINE : ENV_UNSET;
    else if (ReadRegistry(machineKey, name, item.value))
        type = ENV_MACHINE;
    // ENV_UNSET is remembered, so a missing name is not searched for again on each Lookup.
    if (type == ENV_UNSET)
        item.value.Clear();
    item.type = type;
}

EnviroItem& Enviro::Lookup(const char* name)
{
    EnsureItems();
    EnviroItem& item = FindOrAdd(name);
    if (item.type == ENV_NEW)
        Resolve(item);
    // HomeDir looks up USERPROFILE, so expanding $home inside that value would call itself without
    // end.
    if (item.type == ENV_UNSET || item.name == "HOME" || item.name == "USERPROFILE")
        return item;
    if (std::strstr(item.value.Text(), "$home")) {
        StrBuf home;
        HomeDir(&home);
        StrBuf replaced;
        // With a home of C:\Users\me, "$home\t.ini" becomes "C:\Users\me\t.ini". The result is
        // stored in the item, so later lookups find it done.
        StrUtil::Replace(replaced, item.value, StrView("$home"), home);
        item.value = replaced;
    }
    return item;
}

const char* Enviro::Get(const char* name)
{
    EnviroItem& item = Lookup(name);
    // Unset and empty look the same to the caller. The text belongs to the item and is lost when
    // items are dropped, as by SetCharSet or LoadConfig.
    return item.value.Length() ? item.value.Text() : nullptr;
}

const char* Enviro::GetNoRegistry(const char* name)
{
    EnsureItems();
    EnviroItem& item = FindOrAdd(name);
    // An item resolved from a configuration file or the registry keeps its
    // value for Get; one not yet resolved stays so, for Get to resolve fully.
    if ((item.type == ENV_UNSET || item.type == ENV_NEW) && ReadEnvironment(name, item.value)) {
        item.type = ENV_SYSTEM;
        item.origin.Clear();
    }
    bool usable = item.type == ENV_SYSTEM || item.type == ENV_ENVIRO;
    return usable && item.value.Length() ? item.value.Text() : nullptr;
}

bool Enviro::IsFromRegistry(const char* name)
{
    EnviroItem& item = Lookup(name);
    return item.type == ENV_USER || item.type == ENV_MACHINE;
}

StrPtr Enviro::ConfigFile() const
{
    if (configFile.Length())
        return configFile;
    return StrView("noconfig");
}

const StrPtr* Enviro::EnviroFilePath()
{
    if (enviroFile.Length())
        return &enviroFile;
    EnviroItem& item = Lookup("TARNENVIRO");
    if (!item.value.Length())
        return nullptr;
    // Kept until SetEnviroFile changes it; LoadConfig and SetCharSet leave it in place.
    enviroFile = item.value;
    return &enviroFile;
}

void Enviro::SetEnviroFile(const char* path)
{
    bool differs = path ? StrPtr::CompareCaseMode(path, enviroFile.Text()) != 0 : enviroFile.Length() != 0;
    enviroFile.Set(path ? path : "");
    if (!differs || !items)
        return;
    DropItems(ENV_ENVIRO);
    LoadEnviroFile();
}

void Enviro::SetCharSet(int set)
{
    charset = set;
    // The cached values were read with the old choice of wide or narrow calls, so they go and the
    // next use loads them anew.
    DropItems(0);
    delete items;
    items = nullptr;
}

bool Enviro::HomeDir(StrBuf* out)
{
    EnviroItem& profile = Lookup("USERPROFILE");
    out->Set(profile.value);
    if (!out->Length()) {
        bool done = false;
        if (Unicode()) {
            WCHAR buf[260];
            // The result is the length when it fits and the size needed when it does not, so below
            // 260 means buf is filled.
            UINT n = GetWindowsDirectoryW(buf, 260);
            std::string text;
            const bool ok = n && n < 260 && FromWide(WideView(buf, n), text);
            if (n && n < 260 && ok) {
                out->Set(text.c_str());
                done = true;
            }
        }
        if (!done) {
            char buf[260];
            UINT n = GetWindowsDirectoryA(buf, 260);
            if (n && n < 260) {
                out->Set(buf, static_cast<int>(n));
            } else if (!Unicode()) {
                WCHAR wbuf[260];
                n = GetWindowsDirectoryW(wbuf, 260);
                if (n && n < 260)
                    out->Set(FromWide(WideView(wbuf, n)).c_str());
            }
        }
    }
    int n = out->Length();
    if (n && ((*out)[n - 1] == '/' || (*out)[n - 1] == '\\')) {
        out->SetLength(n - 1);
        out->Terminate();
    }
    return out->Length() > 0;
}

bool Enviro::IsKnownVariable(const char* name)
{
    for (const char* known : knownNames)
        if (!StrPtr::CompareCaseMode(name, known))
            return true;
    std::size_t n = std::strlen(name);
    // The length test keeps name + n - 8 inside the name. TARN_CHARSET passes, its one underscore
    // serving both parts.
    return n >= 8 && !std::strncmp(name, "TARN_", 5) && !std::strcmp(name + n - 8, "_CHARSET");
}

void Enviro::LoadEnviroFile()
{
    const StrPtr* path = EnviroFilePath();
    if (!path)
        return;
    std::unique_ptr<FileSys> f = SettingsFile(*path, charset);
    Error e;
    f->Open(FOM_READ, &e);
    if (e.Test())
        return;
    // No refused list: settings that choose programs or move the user's files are accepted from
    // this file.
    ReadSettingsFile(f.get(), ENV_ENVIRO, nullptr);
    f->Close(&e);
}

void Enviro::ReadSettingsFile(FileSys* file, EnviroItemType type, StrBuf* refused)
{
    Error e;
    StrBuf line;
    StrBuf origin(*file->Path());
    while (ReadSettingsLine(file, &line, &e)) {
        CutTrailingBlanks(line);
        const char* eq = std::strchr(line.Text(), '=');
        if (!eq)
            continue;
        ApplyTunables(line, origin, refused);
        if (line[0] == '#')
            continue;
        StrBuf name;
        name.Set(line.Text(), static_cast<int>(eq - line.Text()));
        if (refused && (ChoosesProgram(name, eq + 1) || MovesUserFiles(name))) {
            if (refused->Length())
                *refused << ", ";
            *refused << name << " (" << origin << ")";
            continue;
        }
        // Resolves the name from the environment and registry first, so that the test below can
        // compare sources.
        EnviroItem& item = Lookup(name.Text());
        // A lower type stays. Among equals the first one read stays: with A=1 and then A=2 in one
        // file A is 1, and since LoadConfig starts at the innermost folder, the nearest file wins.
        if (item.type < type || (item.type == type && item.origin.Length()))
            continue;
        item.value.Set(eq + 1);
        if (configFile.Length() && std::strstr(item.value.Text(), "$configdir")) {
            std::unique_ptr<PathSys> dir = PathSys::CreatePtr();
            if (charset)
                dir->SetCharSet(charset);
            dir->Set(configFile);
            // Takes off the file name and leaves its folder. $home is not handled here but by the
            // next Lookup.
            dir->UpOne(nullptr);
            StrBuf replaced;
            StrUtil::Replace(replaced, item.value, StrView("$configdir"), *dir);
            item.value = replaced;
        }
        item.type = type;
        item.origin = origin;
    }
}

void Enviro::LoadConfig(const StrPtr& dir, Error* e)
{
    ++configLoadCount;
    // A copy, because DropItems deletes the item this comes from.
    StrBuf configName(Lookup("TARNCONFIG").value);
    if (!configName.Length())
        return;

    EnsureItems();
    DropItems(0);
    // Called directly, since items is still set and EnsureItems would do nothing.
    LoadEnviroFile();
    configFile.Clear();
    configFiles.Clear();

    StrBuf refused;
    std::unique_ptr<PathSys> level = PathSys::CreatePtr();
    std::unique_ptr<PathSys> candidate = PathSys::CreatePtr();
    if (charset) {
        level->SetCharSet(charset);
        candidate->SetCharSet(charset);
    }
    level->Set(dir);
    do {
        candidate->JoinCanonical(*level, configName);
        std::unique_ptr<FileSys> f = SettingsFile(*candidate, charset);
        Error openError;
        f->Open(FOM_READ, &openError);
        // In a do loop continue goes to the condition, so a folder without the file still leads on
        // to its parent.
        if (openError.Test())
            continue;
        // Set before reading, as ReadSettingsFile replaces $configdir with this file's folder.
        configFile.Set(*candidate);
        configFiles.Put(*candidate);
        ReadSettingsFile(f.get(), ENV_CONFIG, &refused);
        f->Close(&openError);
    } while (level->UpOne(nullptr));

    if (!refused.Length())
        return;
    // One message names everything refused in all the files; without an e it goes to ErrorLogger.
    Error local;
    (e ? *e : local).Set(MsgSupport::ConfigTunableRefused) << refused;
    if (!e)
        ErrorLogger::Report(local);
}

bool Enviro::UpdateEnviroFile(const char* name, const char* value, Error* e)
{
    const StrPtr* found = EnviroFilePath();
    if (!found)
        return false;
    StrBuf path(*found);
    bool changed = false;

    std::unique_ptr<FileSys> in = SettingsFile(path, charset);
    Error openError;
    in->Open(FOM_READ, &openError);
    if (openError.Test()) {
        // Removing from a file that cannot be opened changes nothing, and the false sends
        // SetVariable on to the registry.
        if (!*value)
            return false;
        std::unique_ptr<FileSys> out = SettingsFile(path, charset);
        out->perms = FPM_RW;
        out->Open(FOM_WRITE, e);
        if (!e->Test()) {
            WriteSetting(out.get(), name, value, e);
            out->Close(e);
        }
        changed = !e->Test();
    } else {
        std::unique_ptr<FileSys> temp = FileSys::CreatePtr(FST_TEXT);
        if (charset)
            temp->pathCharSet = charset;
        temp->perms = FPM_RW;
        // The new content is built in a temporary file and renamed over the old one at the end, so
        // a failed write leaves the old file as it was.
        temp->CreateTempFile(path.Text(), e);
        if (!e->Test()) {
            StrBuf line;
            bool matched = false;
            while (!e->Test() && ReadSettingsLine(in.get(), &line, e)) {
                CutTrailingBlanks(line);
                const char* eq = std::strchr(line.Text(), '=');
                // Only the first match is replaced, or left out when value is empty, as the first
                // is the one ReadSettingsFile takes. Comment lines and later matches are copied.
                if (!matched && eq && line[0] != '#' && NameIs(line, eq, name)) {
                    matched = changed = true;
                    if (*value)
                        WriteSetting(temp.get(), name, value, e);
                    continue;
                }
                // Puts back the line end that reading took off; trailing blanks are not restored.
                line << "\n";
                temp->Write(line.Text(), line.Length(), e);
            }
            if (!matched && *value) {
                WriteSetting(temp.get(), name, value, e);
                changed = true;
            }
        }
        // Both are closed before the rename, as Windows does not ordinarily replace a file that is
        // held open.
        in->Close(e);
        temp->Close(e);
        if (!e->Test() && changed) {
            std::unique_ptr<FileSys> target = SettingsFile(path, charset);
            temp->Rename(target.get(), e);
        }
        changed = changed && !e->IsError();
    }

    // An unchanged file leaves the item alone: a value removed from the
    // registry must not be hidden by an empty one that no file holds.
    if (changed) {
        EnviroItem& item = FindOrAdd(name);
        // An item with a lower type keeps its value, because that source still goes first.
        if (item.type >= ENV_ENVIRO) {
            item.value.Set(value);
            item.type = ENV_ENVIRO;
            item.origin = path;
        }
    }
    StrBuf ignored;
    if (*value && ReadEnvironment(name, ignored))
        e->Set(MsgSupport::HidesRegistry) << name;
    return changed && !e->IsError();
}

void Enviro::Set(const char* name, const char* value, Error* e)
{
    // Works on its own error, so that a warning the caller already holds is
    // not taken for a failure here.
    Error local;
    SetVariable(name, value ? value : "", &local);
    e->Merge(local);
}

void Enviro::SetVariable(const char* name, const char* value, Error* e)
{
    EnsureItems();
    // The password skips the environment file, which is plain text, and goes protected into the
    // registry.
    bool password = !StrPtr::CompareFolded(name, "TARNPASSWD");
    if (!password && UpdateEnviroFile(name, value, e))
        return;

    HKEY key = OpenRegKey(userKey);
    if (!key)
        e->SetSystemError("registry", "create key");
    // Catches a failed file update as well as a failed open, so an error there does not lead to a
    // registry write.
    if (e->IsError()) {
        if (key)
            RegCloseKey(key);
        return;
    }

    if (*value) {
        LONG rc = ERROR_SUCCESS;
        bool ok = true;
        WideString wname;
        if (Unicode())
            ok = ToWide(name, wname);
        if (password) {
            // The NUL is not sealed; Unprotect takes the length from the blob instead.
            DATA_BLOB in{static_cast<DWORD>(std::strlen(value)), reinterpret_cast<BYTE*>(const_cast<char*>(value))};
            DATA_BLOB sealed{0, nullptr};
            if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed)) {
                rc = static_cast<LONG>(GetLastError());
            } else {
                rc = Unicode() && ok ? RegSetValueExW(key, wname.c_str(), 0, REG_BINARY, sealed.pbData, sealed.cbData)
                                     : RegSetValueExA(key, name, 0, REG_BINARY, sealed.pbData, sealed.cbData);
                LocalFree(sealed.pbData);
            }
        } else if (Unicode()) {
            WideString wvalue;
            ok = ToWide(value, wvalue);
            // The size is in bytes and includes the terminator: "abc" gives (3 + 1) * 2 = 8.
            rc = ok ? RegSetValueExW(key, wname.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wvalue.c_str()),
                                     static_cast<DWORD>((wvalue.size() + 1) * sizeof(WCHAR)))
                    : static_cast<LONG>(ERROR_NO_UNICODE_TRANSLATION);
        } else {
            rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                static_cast<DWORD>(std::strlen(value) + 1));
        }
        if (rc != ERROR_SUCCESS) {
            SetLastError(static_cast<DWORD>(rc ? rc : ERROR_NO_UNICODE_TRANSLATION));
            e->SetSystemError("registry", "set key");
        }
    } else {
        // Removes only the user's value, so one under the machine key can show through at the next
        // Lookup.
        LONG rc = RegDeleteValueA(key, name);
        // A value that was never there is already deleted.
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
            SetLastError(static_cast<DWORD>(rc));
            e->SetSystemError("registry", "delete key");
        }
    }
    RegCloseKey(key);

    StrBuf ignored;
    if (ReadEnvironment(name, ignored))
        e->Set(MsgSupport::HidesRegistry) << name;
    // Back to ENV_NEW, so that the next Lookup reads the sources again.
    if (EnviroItem* item = Find(name); item && item->type >= ENV_USER)
        item->type = ENV_NEW;
    // Names that do not begin with TARN are not checked. The registry step is over by now, so this
    // only adds a message.
    if (StrPtr::EqualCharCaseMode(static_cast<unsigned char>(name[0]), 'T') && !std::strncmp(name + 1, "ARN", 3) &&
        !IsKnownVariable(name))
        e->Set(MsgSupport::UnknownVariable) << name;
}
