#include "platform/win32/drives.h"

#include <array>
#include <cstdlib>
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

// The components of `rest` joined below `dir`, with "." and ".." resolved
// and no climbing above `dir`; built in one pass, as every open asks it.
std::string JoinComponents(std::string dir, std::string_view rest)
{
    std::string out = std::move(dir);
    const std::size_t base = out.size();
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
            continue;
        }
        if (out.empty() || out.back() != '/')
            out += '/';
        out.append(part);
    }
    if (out.empty())
        out.assign(1, '/');
    return out;
}

bool Fail(DWORD code)
{
    SetLastError(code);
    return false;
}

// A path relative to the current directory, which stands on `letter`: the
// components join the directory's own below the drive's root, so that ".."
// stops at the root as on Windows.
std::string UnderCurrentDirectory(char letter, std::string_view rest)
{
    const std::string cwd = CurrentDirectory();  // "W:\sub"
    std::string joined = cwd.substr(2);
    joined += '\\';
    joined.append(rest);
    return JoinComponents(DirOf(letter), joined);
}

}  // namespace

bool HostPath(std::string_view p, std::string& out)
{
    // Windows names end at a NUL; one inside the text is no name at all.
    if (p.find('\0') != std::string_view::npos)
        return Fail(ERROR_INVALID_NAME);
    if (p.size() >= 4 && IsSep(p[0]) && IsSep(p[1]) && (p[2] == '?' || p[2] == '.') && IsSep(p[3])) {
        bool device = p[2] == '.';
        p.remove_prefix(4);
        if (p.size() >= 4 && (p.substr(0, 3) == "UNC" || p.substr(0, 3) == "unc") && IsSep(p[3]))
            return Fail(ERROR_BAD_NETPATH);
        if (device || !(p.size() >= 2 && UpperLetter(p[0]) && p[1] == ':'))
            return Fail(ERROR_BAD_PATHNAME);
    } else if (p.size() >= 2 && IsSep(p[0]) && IsSep(p[1])) {
        return Fail(ERROR_BAD_NETPATH);
    }

    if (p.size() >= 2 && p[1] == ':' && UpperLetter(p[0])) {
        char letter = UpperLetter(p[0]);
        std::string dir = DirOf(letter);
        if (dir.empty())
            return Fail(ERROR_PATH_NOT_FOUND);
        std::string_view rest = p.substr(2);
        if (!rest.empty() && IsSep(rest[0])) {
            out = JoinComponents(dir, rest);
            return true;
        }
        // Drive-relative: relative to the current directory on the current drive,
        // otherwise to the drive's root.
        if (letter == CurrentDrive()) {
            out = UnderCurrentDirectory(letter, rest);
            return true;
        }
        out = JoinComponents(dir, rest);
        return true;
    }
    if (p.size() >= 2 && p[1] == ':')
        return Fail(ERROR_INVALID_NAME);

    if (!p.empty() && IsSep(p[0])) {
        char letter = CurrentDrive();
        if (!letter)
            return Fail(ERROR_PATH_NOT_FOUND);
        out = JoinComponents(DirOf(letter), p);
        return true;
    }

    // Relative: from the current directory, within its drive.
    if (char letter = CurrentDrive()) {
        out = UnderCurrentDirectory(letter, p);
        return true;
    }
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
    std::string norm = JoinComponents("/", host);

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
