/*
 * Keeps a registry in memory as a map of keys and serves the Reg* calls from it, with a text file
 * as its lasting form. The A and W entry points turn names into UTF-8 and share one set of
 * helpers, which resolve a handle plus sub-key to a path, lock the store and look the path up
 * ignoring ASCII case. The first locked access loads the file, and each change rewrites it whole
 * before the lock is released. Handles hold a path rather than a pointer into the map, so they
 * stay usable across a reload or a deletion.
 */
#include "platform/win32/registry.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/win32/unicode.h"

// What an HKEY points to unless it is a predefined root. CreateKey and OpenKey allocate it, the
// caller owns it, and RegCloseKey frees it.
struct RegKeyHandle {
    std::string path;  // full display path, e.g. "HKEY_CURRENT_USER\Software\Tarn"
    // The rights asked for at opening, which KeyAccess tests on each value call.
    REGSAM sam;
};

namespace {

// One value under a key. The name is UTF-8 and empty for the default value; data holds the stored
// bytes, which for REG_SZ text are UTF-16 with the low byte first.
struct Value {
    std::string name;
    DWORD type;
    std::string data;
};

struct Key {
    std::string path;
    std::vector<Value> values;
};

// The single in-process registry. Every field but the mutex is touched only with lock held.
struct Store {
    std::mutex lock;
    bool loaded = false;
    // Set by LoadLocked and kept until a reload, so later changes to the environment do not move
    // the file in between.
    std::string file;
    // The key is Fold(path) while Key::path keeps the display spelling. Map nodes do not move, so
    // a Key pointer survives other insertions.
    std::map<std::string, Key> keys;  // by folded path
};

Store& TheStore()
{
    static Store store;
    return store;
}

// Lowers A to Z only. UTF-8 bytes above 0x7F pass unchanged, so names that differ in the case of
// an accented letter stay distinct.
std::string Fold(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Recognises a predefined root by its handle value alone, so callers can ask this before they
// dereference the handle. Null means the handle is an ordinary RegKeyHandle, or null itself.
const char* RootName(HKEY key)
{
    if (key == HKEY_CURRENT_USER)
        return "HKEY_CURRENT_USER";
    if (key == HKEY_LOCAL_MACHINE)
        return "HKEY_LOCAL_MACHINE";
    return nullptr;
}

// Joins a handle's path and a sub-key, dropping empty components.
bool Resolve(HKEY key, std::string_view sub, std::string& out)
{
    if (!key)
        return false;
    const char* root = RootName(key);
    out = root ? root : key->path;
    std::size_t i = 0;
    while (i < sub.size()) {
        std::size_t j = sub.find('\\', i);
        if (j == std::string_view::npos)
            j = sub.size();
        // With a handle on HKEY_CURRENT_USER\Software, the sub-key "\A\\B\" gives
        // HKEY_CURRENT_USER\Software\A\B. An empty sub-key leaves the handle's own path. The one
        // failure is a null handle.
        if (j > i) {
            out += '\\';
            out.append(sub.substr(i, j - i));
        }
        i = j + 1;
    }
    return true;
}

// Roots carry no stored rights, so they grant everything. The key must not be null.
REGSAM AccessOf(HKEY key) { return RootName(key) ? KEY_ALL_ACCESS : key->sam; }

// ---- persistence ----

std::string DefaultFile()
{
    // A variable that is set but empty counts as unset, here and for the two below.
    if (const char* f = std::getenv("TARNLINK_REGISTRY"); f && *f)
        return f;
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.config";
    else
        base = "/tmp";
    return base + "/tarnlink/registry.reg";
}

// Puts a backslash before each backslash and quote, which Unquote takes off again: a"b becomes
// "a\"b".
std::string Quote(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ',';
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A REG_SZ that is a well-formed, NUL-terminated UTF-16 string without control
// characters is written as quoted text; anything else keeps its exact bytes.
bool AsText(const std::string& data, std::string& text)
{
    // The last two bytes must be the terminating NUL. Text without one fails here, so its exact
    // length survives as hex.
    if (data.size() < 2 || data.size() % 2 || data[data.size() - 1] || data[data.size() - 2])
        return false;
    std::u16string w;
    // Stops before the terminator, so a NUL found inside the loop is an embedded one and is
    // refused as a control character.
    for (std::size_t i = 0; i + 2 < data.size(); i += 2) {
        // The casts to unsigned char prevent sign extension: without them a low byte of 0xE9 would
        // turn U+00E9 into U+FFE9.
        char16_t c = static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                           (static_cast<unsigned char>(data[i + 1]) << 8));
        if (c < 0x20 || c == 0x7f)
            return false;
        w += c;
    }
    bool ok = false;
    text = platform::Utf16ToUtf8(w, &ok);
    return ok;
}

// Lays text out as stored REG_SZ data, low byte first with a two-byte terminator: "A" becomes 41
// 00 00 00.
std::string WideBytes(const std::u16string& w)
{
    std::string out;
    for (char16_t c : w) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    out += std::string(2, '\0');
    return out;
}

std::string Render(const Store& s)
{
    std::string out = "REGEDIT4\n";
    for (const auto& [folded, key] : s.keys) {
        out += "\n[" + key.path + "]\n";
        for (const auto& v : key.values) {
            out += v.name.empty() ? std::string("@") : Quote(v.name);
            out += '=';
            std::string text;
            // REG_SZ data that AsText refuses falls through to the last branch and is written as
            // hex(1): with its bytes intact.
            if (v.type == REG_SZ && AsText(v.data, text)) {
                out += Quote(text);
            } else if (v.type == REG_DWORD && v.data.size() == 4) {
                unsigned long d = 0;
                // Data is stored low byte first, so the loop starts at the top byte: 02 01 00 00
                // is written as dword:00000102.
                for (int i = 3; i >= 0; --i)
                    d = (d << 8) | static_cast<unsigned char>(v.data[i]);
                char buf[16];
                std::snprintf(buf, sizeof buf, "dword:%08lx", d);
                out += buf;
            } else if (v.type == REG_BINARY) {
                out += "hex:" + Hex(v.data);
            } else {
                out += "hex(" + std::to_string(v.type) + "):" + Hex(v.data);
            }
            out += '\n';
        }
    }
    return out;
}

bool MakeParents(const std::string& file)
{
    // Starts at 1 so that the leading slash of an absolute path is not taken for a directory. For
    // /a/b/c.reg it makes /a and /a/b; the file name has no slash after it and is left alone.
    for (std::size_t i = 1; i < file.size(); ++i) {
        if (file[i] != '/')
            continue;
        std::string dir = file.substr(0, i);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Writes the whole registry beside the file and renames it into place.
bool Persist(const Store& s)
{
    if (!MakeParents(s.file))
        return false;
    // The temporary file shares the target's directory because rename cannot cross file systems.
    // mkstemp replaces the X characters in place, so tmp then holds the real name.
    std::string tmp = s.file + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return false;
    std::string text = Render(s);
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // The calls stand left of && so that the descriptor is synced and closed even after a failed
    // write. Syncing before the rename keeps a crash from leaving the new name on incomplete
    // contents.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), s.file.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Reads a quoted text at the front of line and moves line past the closing quote. On failure line
// is unchanged, which lets ParseValue try the other forms on it.
bool Unquote(std::string_view& line, std::string& out)
{
    if (line.empty() || line[0] != '"')
        return false;
    out.clear();
    std::size_t i = 1;
    for (; i < line.size() && line[i] != '"'; ++i) {
        // An escaped character is taken literally, so an escaped quote does not end the loop.
        if (line[i] == '\\' && i + 1 < line.size())
            ++i;
        out += line[i];
    }
    if (i >= line.size())
        return false;
    line.remove_prefix(i + 1);
    return true;
}

// Reads pairs of hex digits, with commas and spaces allowed between pairs but not inside one:
// "48,00" gives two bytes, "4,8" fails. Empty input succeeds with no bytes.
bool ParseHex(std::string_view s, std::string& out)
{
    out.clear();
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        c = static_cast<char>(c | 0x20);
        return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ',' || s[i] == ' '))
            ++i;
        if (i >= s.size())
            break;
        if (i + 1 >= s.size() || nibble(s[i]) < 0 || nibble(s[i + 1]) < 0)
            return false;
        out += static_cast<char>(nibble(s[i]) * 16 + nibble(s[i + 1]));
        i += 2;
    }
    return true;
}

// Parses one name=data line and appends it to the key. A line that fits no form is dropped without
// an error, which is also how blank lines pass. Names are not checked for duplicates; FindValue
// returns the first match.
void ParseValue(Key& key, std::string_view line)
{
    Value v;
    if (!line.empty() && line[0] == '@')
        line.remove_prefix(1);
    else if (!Unquote(line, v.name))
        return;
    if (line.empty() || line[0] != '=')
        return;
    line.remove_prefix(1);
    std::string text;
    if (Unquote(line, text)) {
        v.type = REG_SZ;
        v.data = WideBytes(platform::Utf8ToUtf16(text));
    } else if (line.substr(0, 6) == "dword:") {
        unsigned long d = std::strtoul(std::string(line.substr(6)).c_str(), nullptr, 16);
        v.type = REG_DWORD;
        // Stores the number low byte first, the order Render reads back.
        for (int i = 0; i < 4; ++i)
            v.data += static_cast<char>((d >> (8 * i)) & 0xFF);
    } else if (line.substr(0, 4) == "hex:") {
        v.type = REG_BINARY;
        if (!ParseHex(line.substr(4), v.data))
            return;
    } else if (line.substr(0, 4) == "hex(") {
        std::size_t close = line.find("):");
        if (close == std::string_view::npos)
            return;
        v.type = static_cast<DWORD>(std::strtoul(std::string(line.substr(4, close - 4)).c_str(), nullptr, 16));
        if (!ParseHex(line.substr(close + 2), v.data))
            return;
    } else {
        return;
    }
    key.values.push_back(std::move(v));
}

// Fills the store from its file once; the caller must hold the lock. A file that cannot be opened
// leaves an empty registry, not an error.
void LoadLocked(Store& s)
{
    if (s.loaded)
        return;
    s.loaded = true;
    s.keys.clear();
    s.file = DefaultFile();
    std::ifstream in(s.file, std::ios::binary);
    std::string line, pending;
    Key* current = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Joins a value split over lines: "hex:01,\" followed by "  02" becomes "hex:01,  02", and
        // ParseHex skips the spaces.
        if (!line.empty() && line.back() == '\\') {  // continued hex data
            line.pop_back();
            pending += line;
            continue;
        }
        line = pending + line;
        pending.clear();
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            std::string path = line.substr(1, line.size() - 2);
            // A repeated heading continues the same key and its spelling replaces the earlier one.
            Key& k = s.keys[Fold(path)];
            k.path = path;
            current = &k;
        } else if (current) {
            ParseValue(*current, line);
        }
    }
}

// The store, locked and loaded from its file, for as long as this lives.
struct LoadedStore {
    // The lock is taken before LoadLocked runs. The mutex is not recursive, so a thread must not
    // build a second LoadedStore while one is alive.
    LoadedStore() : s(TheStore()), hold(s.lock) { LoadLocked(s); }

    Store& s;
    std::lock_guard<std::mutex> hold;
};

// The pointer is good only while the store's lock is held.
Key* FindKey(Store& s, const std::string& path)
{
    auto it = s.keys.find(Fold(path));
    return it == s.keys.end() ? nullptr : &it->second;
}

// Matches names without regard to ASCII case. The result points into the vector, so adding or
// erasing a value invalidates it.
Value* FindValue(Key& k, std::string_view name)
{
    std::string folded = Fold(std::string(name));
    for (auto& v : k.values)
        if (Fold(v.name) == folded)
            return &v;
    return nullptr;
}

LONG CreateKey(HKEY key, std::string_view sub, REGSAM sam, PHKEY result, DWORD* disposition)
{
    std::string path;
    if (!result || !Resolve(key, sub, path))
        return ERROR_INVALID_PARAMETER;
    LoadedStore loaded;
    Store& s = loaded.s;
    bool created = false;
    // Every ancestor exists too, as on the real registry.
    for (std::size_t i = path.find('\\'); ; i = path.find('\\', i + 1)) {
        std::string prefix = path.substr(0, i);
        // Inserts an empty Key when the path is new, and the empty path field is what reveals
        // that. For HKEY_CURRENT_USER\A\B the prefixes are the root, then \A, then \A\B.
        Key& k = s.keys[Fold(prefix)];
        if (k.path.empty()) {
            k.path = prefix;
            created = true;
        }
        if (i == std::string::npos)
            break;
    }
    // Opening a path that already exists in full leaves the file untouched.
    if (created && !Persist(s))
        return ERROR_ACCESS_DENIED;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = new RegKeyHandle{path, sam};
    return ERROR_SUCCESS;
}

LONG OpenKey(HKEY key, std::string_view sub, REGSAM sam, PHKEY result)
{
    std::string path;
    if (!result || !Resolve(key, sub, path))
        return ERROR_INVALID_PARAMETER;
    LoadedStore loaded;
    Store& s = loaded.s;
    Key* k = FindKey(s, path);
    // A root opens even when the map has no entry for it, which is the case until something is
    // created beneath it.
    bool isRoot = RootName(key) && path.find('\\') == std::string::npos;  // roots always exist
    if (!k && !isRoot)
        return ERROR_FILE_NOT_FOUND;
    *result = new RegKeyHandle{k ? k->path : path, sam};
    return ERROR_SUCCESS;
}

// The store, locked and loaded, and the key an open handle names (null when
// it is gone); status tells why nothing was locked.
struct KeyAccess {
    KeyAccess(HKEY key, REGSAM need) : store(TheStore())
    {
        // The handle and its rights are checked before the lock is taken, so these two errors
        // leave loaded empty.
        if (!key) {
            status = ERROR_INVALID_HANDLE;
            return;
        }
        if (!(AccessOf(key) & need)) {
            status = ERROR_ACCESS_DENIED;
            return;
        }
        std::string path;
        Resolve(key, {}, path);
        // From here the lock is held until this object is destroyed, which keeps found valid for
        // the caller's whole operation.
        loaded.emplace();
        found = FindKey(store, path);
        // A key's handle outlives its deletion and serves nothing more; a root always is.
        if (!found && path.find('\\') != std::string::npos)
            status = ERROR_KEY_DELETED;
    }

    // The key's value of that name; null when the key or the value is gone.
    Value* ValueNamed(std::string_view name) { return found ? FindValue(*found, name) : nullptr; }

    Store& store;
    std::optional<LoadedStore> loaded;
    // Can be null while status is ERROR_SUCCESS, for a root without an entry, so callers must test
    // it separately.
    Key* found = nullptr;
    LONG status = ERROR_SUCCESS;
};

// Copies a value out under the Windows size protocol. With narrow set, REG_SZ data is converted to
// UTF-8; other types go out as stored.
LONG Query(HKEY key, std::string_view name, DWORD* type, BYTE* data, DWORD* size, bool narrow)
{
    KeyAccess a(key, KEY_QUERY_VALUE);
    if (a.status != ERROR_SUCCESS)
        return a.status;
    Value* v = a.ValueNamed(name);
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    std::string bytes = v->data;
    if (narrow && v->type == REG_SZ) {
        std::u16string w;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            w += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       (static_cast<unsigned char>(bytes[i + 1]) << 8));
        // Drops the stored terminators so that exactly one is added back. "Hi" is stored as 6
        // bytes and returned as 3, and the size reported is that of the converted text.
        while (!w.empty() && w.back() == 0)
            w.pop_back();
        bytes = platform::Utf16ToUtf8(w);
        bytes += '\0';
    }
    // Written before the size checks, so a caller whose buffer is too small still learns the type.
    if (type)
        *type = v->type;
    DWORD need = static_cast<DWORD>(bytes.size());
    // With neither buffer nor size, the call only tests that the value exists and reports its
    // type.
    if (!size)
        return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    if (!data) {
        *size = need;
        return ERROR_SUCCESS;
    }
    // The buffer is left untouched when it is too small; size tells the caller what to allocate.
    if (*size < need) {
        *size = need;
        return ERROR_MORE_DATA;
    }
    std::copy(bytes.begin(), bytes.end(), data);
    *size = need;
    return ERROR_SUCCESS;
}

LONG SetValue(HKEY key, std::string_view name, DWORD type, const BYTE* data, DWORD size, bool narrow)
{
    if (key && size && !data)
        return ERROR_NOACCESS;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (narrow && type == REG_SZ) {
        // Anything after the first NUL is dropped, and WideBytes supplies the terminator, so
        // narrow callers may pass text with or without one.
        std::string text(bytes.c_str());  // up to the first NUL
        bytes = WideBytes(platform::Utf8ToUtf16(text));
    }
    KeyAccess a(key, KEY_SET_VALUE);
    if (a.status != ERROR_SUCCESS)
        return a.status;
    if (!a.found)
        return ERROR_KEY_DELETED;
    // An existing value keeps its position and the spelling of its name; only type and data
    // change.
    if (Value* v = FindValue(*a.found, name)) {
        v->type = type;
        v->data = std::move(bytes);
    } else {
        a.found->values.push_back({std::string(name), type, std::move(bytes)});
    }
    return Persist(a.store) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG DeleteValue(HKEY key, std::string_view name)
{
    KeyAccess a(key, KEY_SET_VALUE);
    if (a.status != ERROR_SUCCESS)
        return a.status;
    Value* v = a.ValueNamed(name);
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    // The pointer's offset from the start of the vector gives the index to erase. A non-null v
    // implies that a.found is non-null too.
    a.found->values.erase(a.found->values.begin() + (v - a.found->values.data()));
    return Persist(a.store) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Returns an owned string that lives until the end of the calling expression, long enough for the
// string_view parameter it is passed to. Null becomes empty, meaning the default value or the
// handle's own key.
std::string Narrow(LPCWSTR w) { return w ? platform::Utf16ToUtf8(std::u16string_view(w, platform::WideLength(w))) : std::string(); }
std::string_view Narrow(LPCSTR s) { return s ? std::string_view(s) : std::string_view(); }

}  // namespace

LONG RegCreateKeyExW(HKEY key, LPCWSTR sub, DWORD, LPWSTR, DWORD, REGSAM sam, const void*, PHKEY result, DWORD* disp)
{
    return CreateKey(key, Narrow(sub), sam, result, disp);
}

LONG RegCreateKeyExA(HKEY key, LPCSTR sub, DWORD, LPSTR, DWORD, REGSAM sam, const void*, PHKEY result, DWORD* disp)
{
    return CreateKey(key, Narrow(sub), sam, result, disp);
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR sub, DWORD, REGSAM sam, PHKEY result)
{
    return OpenKey(key, Narrow(sub), sam, result);
}

LONG RegOpenKeyExA(HKEY key, LPCSTR sub, DWORD, REGSAM sam, PHKEY result)
{
    return OpenKey(key, Narrow(sub), sam, result);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* size)
{
    return Query(key, Narrow(name), type, data, size, false);
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* size)
{
    return Query(key, Narrow(name), type, data, size, true);
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    return SetValue(key, Narrow(name), type, data, size, false);
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    return SetValue(key, Narrow(name), type, data, size, true);
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name) { return DeleteValue(key, Narrow(name)); }
LONG RegDeleteValueA(HKEY key, LPCSTR name) { return DeleteValue(key, Narrow(name)); }

LONG RegDeleteKeyW(HKEY key, LPCWSTR sub)
{
    std::string path;
    // Resolve fails only on a null handle, hence this error code. A null or empty sub-key names
    // the handle's own key.
    if (!Resolve(key, Narrow(sub), path))
        return ERROR_INVALID_HANDLE;
    LoadedStore loaded;
    Store& s = loaded.s;
    std::string folded = Fold(path);
    auto it = s.keys.find(folded);
    if (it == s.keys.end())
        return ERROR_FILE_NOT_FOUND;
    auto next = std::next(it);
    if (next != s.keys.end() && next->first.compare(0, folded.size() + 1, folded + "\\") == 0)
        return ERROR_ACCESS_DENIED;  // a key with sub-keys cannot be deleted
    s.keys.erase(it);
    return Persist(s) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegCloseKey(HKEY key)
{
    if (!key)
        return ERROR_INVALID_HANDLE;
    // Root handles were never allocated, so closing one does nothing and it remains usable.
    if (!RootName(key))
        delete key;
    return ERROR_SUCCESS;
}

namespace platform {

std::string RegistryFile()
{
    LoadedStore loaded;
    return loaded.s.file;
}

// Only marks the store stale; the next locked access reads the environment and the file again. It
// takes the mutex directly because a LoadedStore would load the file first.
void RegistryReload()
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> g(s.lock);
    s.loaded = false;
}

}  // namespace platform
