#include "platform/win32/drives.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "platform/win32/unicode.h"

namespace platform {

namespace {

struct DriveTable {
    std::mutex lock;
    bool loaded = false;
    std::array<std::string, 26> dirs;  // host directory per letter, empty when unmapped
};

DriveTable& Table()
{
    static DriveTable table;
    return table;
}

bool IsSep(char c) { return c == '\\' || c == '/'; }

char UpperLetter(char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z')
        return c;
    return 0;
}

std::string CleanHostDir(std::string_view dir)
{
    std::string d(dir);
    while (d.size() > 1 && d.back() == '/')
        d.pop_back();
    return d;
}

// Caller holds the lock.
void LoadLocked(DriveTable& t)
{
    if (t.loaded)
        return;
    t.loaded = true;
    for (auto& d : t.dirs)
        d.clear();
    t.dirs['C' - 'A'].assign(1, '/');
    const char* env = std::getenv("TARNLINK_DRIVES");
    if (!env)
        return;
    std::string_view spec(env);
    while (!spec.empty()) {
        std::size_t end = spec.find(';');
        std::string_view item = spec.substr(0, end);
        spec = end == std::string_view::npos ? std::string_view{} : spec.substr(end + 1);
        if (item.size() < 2 || item[1] != '=')
            continue;
        char letter = UpperLetter(item[0]);
        if (letter)
            t.dirs[letter - 'A'] = CleanHostDir(item.substr(2));
    }
}

std::string DirOf(char letter)
{
    DriveTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    LoadLocked(t);
    return t.dirs[letter - 'A'];
}

std::string HostCwd()
{
    std::vector<char> buf(4096);
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE)
            return "/";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

bool Fail(DWORD code)
{
    SetLastError(code);
    return false;
}

// How the names of a path are read: as Win32 reads them, as they stand
// after "\\?\", or as the host's own.
enum class Names { Win32, Literal, Host };

// Characters no Win32 name holds. Alternate streams are not emulated, so a
// ':' past the drive is refused too.
bool HasRefusedCharacter(std::string_view name)
{
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || (c && std::strchr("<>:\"|?*", c)))
            return true;
    return false;
}

bool EqualUpper(std::string_view name, std::string_view upper)
{
    if (name.size() != upper.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (UpperLetter(name[i]) != upper[i] && name[i] != upper[i])
            return false;
    return true;
}

// A name that Win32 opens as a device, not a file, whatever its extension
// (and blanks before it): no device is emulated, so none is found.
bool IsDeviceName(std::string_view name)
{
    if (EqualUpper(name, "CONIN$") || EqualUpper(name, "CONOUT$"))
        return true;
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    for (const char* device : {"CON", "PRN", "AUX", "NUL"})
        if (EqualUpper(base, device))
            return true;
    return base.size() == 4 && (EqualUpper(base.substr(0, 3), "COM") || EqualUpper(base.substr(0, 3), "LPT")) &&
           base[3] >= '1' && base[3] <= '9';
}

// The components of `rest` joined below `dir`, with "." and ".." resolved
// and no climbing above `dir`; built in one pass, as every open asks it.
// Win32 drops the trailing dots and blanks of a name and refuses names with
// characters no name holds; a device name last is no file.
bool JoinComponents(std::string dir, std::string_view rest, Names names, std::string& out)
{
    out = std::move(dir);
    const std::size_t base = out.size();
    std::string_view last;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && IsSep(rest[i]))
            ++i;
        std::size_t j = i;
        while (j < rest.size() && !IsSep(rest[j]))
            ++j;
        std::string_view part = rest.substr(i, j - i);
        i = j;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // Back to the separator before the last component, never into `dir`.
            if (out.size() > base) {
                const std::size_t slash = out.rfind('/');
                out.resize(slash == std::string::npos || slash < base ? base : slash);
            }
            last = {};
            continue;
        }
        if (names != Names::Host && HasRefusedCharacter(part))
            return Fail(ERROR_INVALID_NAME);
        while (names == Names::Win32 && !part.empty() && (part.back() == '.' || part.back() == ' '))
            part.remove_suffix(1);
        if (part.empty())
            continue;
        if (out.empty() || out.back() != '/')
            out += '/';
        out.append(part);
        last = part;
    }
    if (names == Names::Win32 && IsDeviceName(last))
        return Fail(ERROR_FILE_NOT_FOUND);
    if (out.empty())
        out.assign(1, '/');
    return true;
}

// A path relative to the current directory, which stands on `letter`: the
// components join the directory's own below the drive's root, so that ".."
// stops at the root as on Windows.
bool UnderCurrentDirectory(char letter, std::string_view rest, std::string& out)
{
    const std::string cwd = CurrentDirectory();  // "W:\sub"
    std::string joined = cwd.substr(2);
    joined += '\\';
    joined.append(rest);
    return JoinComponents(DirOf(letter), joined, Names::Win32, out);
}

}  // namespace

bool HostPath(std::string_view p, std::string& out)
{
    // Windows names end at a NUL; one inside the text is no name at all.
    if (p.find('\0') != std::string_view::npos)
        return Fail(ERROR_INVALID_NAME);
    Names names = Names::Win32;
    if (p.size() >= 4 && IsSep(p[0]) && IsSep(p[1]) && (p[2] == '?' || p[2] == '.') && IsSep(p[3])) {
        bool device = p[2] == '.';
        p.remove_prefix(4);
        if (p.size() >= 4 && (p.substr(0, 3) == "UNC" || p.substr(0, 3) == "unc") && IsSep(p[3]))
            return Fail(ERROR_BAD_NETPATH);
        if (device || !(p.size() >= 2 && UpperLetter(p[0]) && p[1] == ':'))
            return Fail(ERROR_BAD_PATHNAME);
        names = Names::Literal;
    } else if (p.size() >= 2 && IsSep(p[0]) && IsSep(p[1])) {
        return Fail(ERROR_BAD_NETPATH);
    }

    if (p.size() >= 2 && p[1] == ':' && UpperLetter(p[0])) {
        char letter = UpperLetter(p[0]);
        std::string dir = DirOf(letter);
        if (dir.empty())
            return Fail(ERROR_PATH_NOT_FOUND);
        std::string_view rest = p.substr(2);
        if (!rest.empty() && IsSep(rest[0]))
            return JoinComponents(dir, rest, names, out);
        // Drive-relative: relative to the current directory on the current drive,
        // otherwise to the drive's root.
        if (letter == CurrentDrive())
            return UnderCurrentDirectory(letter, rest, out);
        return JoinComponents(dir, rest, names, out);
    }
    if (p.size() >= 2 && p[1] == ':')
        return Fail(ERROR_INVALID_NAME);

    if (!p.empty() && IsSep(p[0])) {
        char letter = CurrentDrive();
        if (!letter)
            return Fail(ERROR_PATH_NOT_FOUND);
        return JoinComponents(DirOf(letter), p, names, out);
    }

    // Relative: from the current directory, within its drive.
    if (char letter = CurrentDrive())
        return UnderCurrentDirectory(letter, p, out);
    // A current directory outside every drive: the host resolves it.
    out.assign(p);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return true;
}

bool HostPathW(const WCHAR* p, std::string& out)
{
    if (!p)
        return Fail(ERROR_INVALID_PARAMETER);
    return HostPath(Utf16ToAnsi(std::u16string_view(p, WideLength(p))), out);
}

std::string WindowsPath(std::string_view host)
{
    if (host.empty() || host[0] != '/') {
        std::string rel(host);
        for (char& c : rel)
            if (c == '/')
                c = '\\';
        return rel;
    }
    std::string norm;
    JoinComponents("/", host, Names::Host, norm);

    char best = 0;
    std::size_t bestLen = 0;
    {
        DriveTable& t = Table();
        std::lock_guard<std::mutex> g(t.lock);
        LoadLocked(t);
        for (int i = 0; i < 26; ++i) {
            const std::string& d = t.dirs[i];
            if (d.empty())
                continue;
            bool under = d == "/" || norm == d ||
                         (norm.size() > d.size() && norm.compare(0, d.size(), d) == 0 &&
                          norm[d.size()] == '/');
            std::size_t len = d == "/" ? 0 : d.size();
            if (under && (!best || len > bestLen)) {
                best = static_cast<char>('A' + i);
                bestLen = len;
            }
        }
    }
    std::string rest = norm.substr(bestLen);
    for (char& c : rest)
        if (c == '/')
            c = '\\';
    if (rest.empty() || rest[0] != '\\')
        rest.insert(rest.begin(), '\\');
    if (!best)
        return rest;  // outside every drive: rooted form
    return std::string(1, best) + ":" + rest;
}

std::string CurrentDirectory() { return WindowsPath(HostCwd()); }

char CurrentDrive()
{
    std::string cwd = CurrentDirectory();
    if (cwd.size() >= 2 && cwd[1] == ':')
        return cwd[0];
    return 0;
}

void SetDrive(char letter, std::string_view hostDir)
{
    char up = UpperLetter(letter);
    if (!up)
        return;
    DriveTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    LoadLocked(t);
    t.dirs[up - 'A'] = hostDir.empty() ? std::string() : CleanHostDir(hostDir);
}

std::string DriveDirectory(char letter)
{
    char up = UpperLetter(letter);
    return up ? DirOf(up) : std::string();
}

void ResetDrives()
{
    DriveTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    t.loaded = false;
    LoadLocked(t);
}

}  // namespace platform
