/*
 * Cuts fuzz input into pieces and keeps the scratch folder behind drive F:. Both path builders go
 * through one folder object, so whichever runs first creates the directory and maps the drive.
 */
#include "fuzz/fuzzutil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/win32/drives.h"

namespace fuzz {

std::vector<std::string> Split(const uint8_t* data, size_t size, size_t maxParts)
{
    std::string all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    size_t from = 0;
    // The + 1 reserves the last part for the rest: with maxParts 2, "a\n--\nb\n--\nc" gives "a"
    // and "b\n--\nc". Empty input still gives one empty part.
    while (parts.size() + 1 < maxParts) {
        size_t at = all.find("\n--\n", from);
        if (at == std::string::npos)
            break;
        parts.push_back(all.substr(from, at - from));
        from = at + 4;
    }
    parts.push_back(all.substr(from));
    return parts;
}

uint8_t Take(const uint8_t*& data, size_t& size)
{
    if (!size)
        return 0;
    --size;
    return *data++;
}

namespace {

struct Folder {
    Folder()
    {
        // mkdtemp overwrites the X's in place, so this must be a writable array.
        char pattern[] = "/tmp/tarn-fuzz-XXXXXX";
        if (char* made = mkdtemp(pattern))
            path = made;
        platform::SetDrive('F', path);
    }
    ~Folder()
    {
        platform::SetDrive('F', {});
        // Taking an error code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

const std::string& Root()
{
    static Folder folder;
    return folder.path;
}

}  // namespace

std::string HostPath(const std::string& name)
{
    return Root() + "/" + name;
}

std::string WinPath(const std::string& name)
{
    // Called only for its effect: F: must be mapped before the path is used.
    Root();
    std::string win = "F:\\" + name;
    for (char& c : win)
        if (c == '/')
            c = '\\';
    return win;
}

std::string WriteTemp(const std::string& name, const std::string& bytes)
{
    std::string path = HostPath(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

}  // namespace fuzz
