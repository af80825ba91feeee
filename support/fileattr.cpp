// Extended attributes as user.* attributes of the host file. Names keep the
// limits of the Windows list form: a one-byte name length and a two-byte
// value length; an empty value removes the attribute.
#include <cerrno>
#include <string>
#include <sys/xattr.h>
#include <vector>

#include "support/fileprim.h"
#include "support/fileprimhost.h"
#include "support/strbuf.h"
#include "support/strdict.h"

using namespace fileprim;

namespace {

constexpr char Prefix[] = "user.";
constexpr std::size_t PrefixLength = sizeof Prefix - 1;

}  // namespace

// Lists the names into a buffer, then fetches each user.* value and stores it in out under its
// name without the prefix. Returns 0 or an error code; on an error, entries already stored stay in
// out.
int GetPathExtendedAttributes(const StrPtr& path, StrDict* out, int pathFlags)
{
    std::string host;
    if (!Resolve(path, pathFlags, true, host))
        return static_cast<int>(GetLastError());
    std::vector<char> names(1024);
    ssize_t n;
    // ERANGE means the buffer is too small, so it grows fourfold, from 1024 to 4096 and on, and
    // the call is repeated.
    while ((n = ::listxattr(host.c_str(), names.data(), names.size())) < 0 && errno == ERANGE)
        names.resize(names.size() * 4);
    if (n < 0)
        return static_cast<int>(CodeOf(errno, host, ErrCtx::Attribute));
    std::vector<char> value(4096);
    for (ssize_t i = 0; i < n;) {
        std::string name(names.data() + i);
        // Names come NUL-terminated and back to back, so the step is the length plus one: "user.a"
        // moves i by 7.
        i += static_cast<ssize_t>(name.size()) + 1;
        if (name.compare(0, PrefixLength, Prefix) != 0)
            continue;
        ssize_t v;
        while ((v = ::getxattr(host.c_str(), name.c_str(), value.data(), value.size())) < 0 && errno == ERANGE)
            value.resize(value.size() * 4);
        if (v < 0) {
            if (errno == ENODATA)
                continue;  // removed meanwhile
            return static_cast<int>(CodeOf(errno, host, ErrCtx::Attribute));
        }
        // An empty value stands for no attribute here, since setting one removes it.
        if (v == 0)
            continue;
        std::string shortName = name.substr(PrefixLength);
        out->DoSetVar(StrPtr(shortName.data(), static_cast<int>(shortName.size())),
                    StrPtr(value.data(), static_cast<int>(v)));
    }
    return 0;
}

int SetPathExtendedAttributes(const StrPtr& path, StrDict* in, int pathFlags)
{
    if (!in->DoGetVarCount())
        return 0;
    StrPtr name, value;
    // Checks the entries before the host file is touched, so a bad name or an oversized value
    // changes nothing.
    for (int i = 0; in->DoGetVarAt(i, name, value); ++i) {
        if (!name.Length() || name.Length() > 255)
            return static_cast<int>(ERROR_INVALID_EA_NAME);
        if (value.Length() > 0xFFFF)
            return static_cast<int>(ERROR_INVALID_PARAMETER);
    }
    std::string host;
    if (!Resolve(path, pathFlags, true, host))
        return static_cast<int>(GetLastError());
    // Applied one by one: a failure here leaves the earlier entries already changed.
    for (int i = 0; in->DoGetVarAt(i, name, value); ++i) {
        std::string full = Prefix + std::string(name.Text(), name.Length());
        int r = value.Length() ? ::setxattr(host.c_str(), full.c_str(), value.Text(), value.Length(), 0)
                               : ::removexattr(host.c_str(), full.c_str());
        // Removing an attribute that is not there counts as done.
        if (r != 0 && !(errno == ENODATA && !value.Length()))
            return static_cast<int>(CodeOf(errno, host, ErrCtx::Attribute));
    }
    return 0;
}
