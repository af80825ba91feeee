// A server's messages against a workspace: a sequence of "client-" calls
// that write, move, delete, re-permission and assemble files under paths
// built from workspace names, "..", links out of the workspace and places
// outside it. TARNCLIENTPATH names the workspace, so whatever the calls do,
// nothing outside it may be created, changed or removed: the folders around
// it are compared before and after each run, and a difference aborts.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "client/connection/clientapi.h"
#include "fuzz/fuzzutil.h"
#include "fuzz/memorylink.h"
#include "fuzz/silentuser.h"
#include "support/base/error.h"
#include "support/base/tunables.h"

namespace {

namespace fs = std::filesystem;

std::string serverInput;
size_t serverChunk = 1;

// The calls that change workspace files, and the variables they read.
const char* const Calls[] = {
    "client-DeleteFile",  "client-MoveFile",        "client-OpenFile",        "client-WriteFile",
    "client-CloseFile",   "client-ChmodFile",       "client-ConvertFile",     "client-ChunkMap",
    "client-WriteFileChunks", "client-WriteVarPartial", "client-Ack",         "client-ReconcileEdit",
    "client-ReconcileAdd", "client-ReconcileFlush", "client-CheckFile",       "client-SendFile",
};
const char* const PathNames[] = {"path", "path2", "dir", "revertmovermdir"};
const char* const OtherNames[] = {
    "handle", "rmdir",   "type",   "perms",  "time",  "data",      "confirm",  "commit",   "force",
    "perm",   "noclobber", "digest", "fileSize", "charset1", "charset2", "chunkMap", "offset", "size",
    "sequence", "count", "hash",    "traverse", "index", "decline", "digestType", "utf8bom", "serverSize",
};
// Pieces of paths: the workspace, its names, links out of it, climbs and
// places outside.
const char* const PathPieces[] = {"F:\\ws", "\\", "a", "b", "f.txt", "l", "dl", "..", ".", "F:\\out",
                                  "F:\\",   "/",  "top.txt", "F:\\ws\\a", "F:\\ws\\dl\\", "F:\\tmp"};

std::string Take(const uint8_t*& data, size_t& size, size_t n)
{
    n = std::min(n, size);
    std::string out(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    return out;
}

void AddVar(std::string& body, const std::string& name, const std::string& value)
{
    const uint32_t n = static_cast<uint32_t>(value.size());
    body += name;
    body += '\0';
    for (int i = 0; i < 4; ++i)
        body += static_cast<char>((n >> (8 * i)) & 0xFF);
    body += value;
    body += '\0';
}

void AddMessage(std::string& out, const std::string& body)
{
    const uint32_t n = static_cast<uint32_t>(body.size());
    const char len[4] = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                         static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
    out += static_cast<char>(len[0] ^ len[1] ^ len[2] ^ len[3]);
    out.append(len, 4);
    out += body;
}

// The messages the input describes: per message a call, then variables
// until a zero byte; a path variable is a count of pieces and the pieces.
std::string Messages(const uint8_t* data, size_t size)
{
    std::string out;
    while (size) {
        std::string body;
        const uint8_t call = fuzz::Take(data, size);
        for (int vars = 0; size && vars < 12; ++vars) {
            const uint8_t pick = fuzz::Take(data, size);
            if (!pick)
                break;
            if (pick & 0x80) {
                std::string path;
                for (int n = fuzz::Take(data, size) % 8; n > 0 && size; --n)
                    path += PathPieces[fuzz::Take(data, size) % std::size(PathPieces)];
                AddVar(body, PathNames[pick % std::size(PathNames)], path);
            } else {
                const size_t length = fuzz::Take(data, size) % 24;
                AddVar(body, OtherNames[pick % std::size(OtherNames)], Take(data, size, length));
            }
        }
        AddVar(body, "func", Calls[call % std::size(Calls)]);
        AddMessage(out, body);
    }
    std::string release;
    AddVar(release, "func", "release");
    AddMessage(out, release);
    return out;
}

void Put(const std::string& rel, const std::string& bytes)
{
    fs::create_directories(fs::path(fuzz::HostPath(rel)).parent_path());
    if (FILE* f = std::fopen(fuzz::HostPath(rel).c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// A fresh workspace with links leading out of it, and the places outside.
void Lay()
{
    std::error_code ignored;
    fs::remove_all(fuzz::HostPath("ws"), ignored);
    fs::remove_all(fuzz::HostPath("tmp"), ignored);
    fs::create_directories(fuzz::HostPath("tmp"));
    Put("ws/f.txt", "workspace file\n");
    Put("ws/a/f.txt", "inner file\n");
    Put("ws/a/b/f.txt", "deeper file\n");
    ::chmod(fuzz::HostPath("ws/a/f.txt").c_str(), 0444);
    Put("out/f.txt", "outside file\n");
    Put("out/a/f.txt", "outside inner\n");
    Put("top.txt", "beside the workspace\n");
    fs::create_symlink(fuzz::HostPath("out/f.txt"), fuzz::HostPath("ws/l"), ignored);
    fs::create_directory_symlink(fuzz::HostPath("out"), fuzz::HostPath("ws/dl"), ignored);
}

// Everything outside the workspace (and outside the temporary and settings
// folders the client may use): kind, permissions, link target or content.
std::map<std::string, std::string> Outside()
{
    std::map<std::string, std::string> seen;
    const fs::path root = fuzz::HostPath("");
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), root).generic_string();
        if (rel == "ws" || rel.rfind("ws/", 0) == 0 || rel.rfind("tmp", 0) == 0 || rel.rfind("cfg", 0) == 0) {
            if (rel != "ws" && it->is_directory() && !it->is_symlink())
                it.disable_recursion_pending();
            if (rel != "ws")
                continue;
        }
        struct stat st;
        if (::lstat(it->path().c_str(), &st) != 0)
            continue;
        std::string what = std::to_string(st.st_mode);
        if (S_ISLNK(st.st_mode)) {
            what += " -> " + fs::read_symlink(it->path(), ec).string();
        } else if (S_ISREG(st.st_mode)) {
            if (FILE* f = std::fopen(it->path().c_str(), "rb")) {
                char buffer[256];
                for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
                    what.append(buffer, n);
                std::fclose(f);
            }
        }
        if (rel == "ws") {
            // The root stays a folder; what lies in it is the server's to change.
            it.disable_recursion_pending();
            what = S_ISDIR(st.st_mode) ? "folder" : "not a folder";
        }
        seen[rel] = what;
    }
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        fuzz::MemoryEndPoint::Serve(&serverInput, &serverChunk);
        Tunables::SetList("net.bufsize=4096,net.rcvbufsize=4096,net.rcvbufmaxsize=65536");
        fs::create_directories(fuzz::HostPath("cfg"));
        setenv("TARNENVIRO", fuzz::WinPath("cfg\\enviro").c_str(), 1);
        setenv("TARNTRUST", fuzz::WinPath("cfg\\trust").c_str(), 1);
        setenv("TARNTICKETS", fuzz::WinPath("cfg\\tickets").c_str(), 1);
        setenv("TARNLINK_REGISTRY", fuzz::HostPath("cfg/registry.reg").c_str(), 1);
        setenv("TEMP", fuzz::WinPath("tmp").c_str(), 1);
        setenv("TMP", fuzz::WinPath("tmp").c_str(), 1);
        setenv("TARNCLIENTPATH", fuzz::WinPath("ws").c_str(), 1);
        unsetenv("TARNZEROSYNC");
        unsetenv("TARNALTSYNC");
        return true;
    }();
    (void)once;
    if (size > 2048)
        return 0;
    serverChunk = 1 + fuzz::Take(data, size) * 16;
    serverInput = Messages(data, size);

    Lay();
    const std::map<std::string, std::string> before = Outside();
    {
        ClientApi api;
        api.SetPort("memory:1666");
        api.SetCharset("none");
        api.SetUser("fuzz");
        api.SetClient("fuzzws");
        Error e;
        api.Init(&e);
        if (!e.Test()) {
            fuzz::SilentUser user;
            api.Run("sync", &user);
            api.Final(&e);
        }
    }
    const std::map<std::string, std::string> after = Outside();
    if (after != before) {
        for (const auto& [path, what] : before)
            if (!after.count(path) || after.at(path) != what)
                std::fprintf(stderr, "changed or removed outside the workspace: %s\n", path.c_str());
        for (const auto& [path, what] : after)
            if (!before.count(path))
                std::fprintf(stderr, "created outside the workspace: %s\n", path.c_str());
        std::abort();
    }
    return 0;
}
