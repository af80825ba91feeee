// The FileSys slots that build on the file objects rather than on the OS:
// temporary names, the byte-wise line reader and the content digests.
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "support/base/datetime.h"
#include "support/files/digest.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "support/files/pathsys.h"
#include "support/base/random.h"
#include "support/base/tunables.h"

// The last part is 64 bits from the system's generator: a name that another
// user of the folder could guess would let them plant a link there first.
void FileSys::TempFileName(char* out)
{
    // Each draw fills eight hex digits, so the random part has sixteen. With both ids at their
    // longest, 11 characters each, the name takes 45 characters and a terminator. The 64 passed to
    // snprintf is a promise about out, so a caller must supply that much room.
    const uint32_t high = RandomNumber(0, UINT32_MAX), low = RandomNumber(0, UINT32_MAX);
    std::snprintf(out, 64, "t%dt%dt%08x%08x.tmp", CurrentProcessId(), CurrentThreadId(), static_cast<unsigned>(high),
                  static_cast<unsigned>(low));
}

void FileSys::MakeTempBeside(const char* p)
{
    // Tries fresh names in the folder that holds p, so for c:\a\b.txt the candidates stand in
    // c:\a. The object is renamed by Set on each try because Stat looks at its own path. Nothing
    // is created here, so the name is only known to be free at the moment of the look.
    int tries = Tunables::Get(TUN_FILESYS_MAKETMP);
    for (int i = 0; i < tries; ++i) {
        char name[64];
        TempFileName(name);
        PathNT dir;
        dir.SetCharSet(pathCharSet);
        dir.Set(StrView(p));
        dir.UpOne(nullptr);
        PathNT joined;
        joined.SetCharSet(pathCharSet);
        joined.JoinCanonical(dir, StrView(name));
        Set(joined);
        // The link bit is tested too, so a name held by a link counts as taken even when Stat does
        // not report it as existing.
        if (!(Stat() & (FSF_EXISTS | FSF_SYMLINK)))
            return;
    }
}

int FileSys::ReadLine(StrBuf* line, Error* e)
{
    // Returns 1 for a line ended by LF, which is dropped, -1 for text without one, and 0 when
    // nothing was read. The content "ab\ncd" gives "ab" with 1, "cd" with -1, then 0. A line that
    // reaches the buffer size comes back in pieces, each full piece with -1.
    line->Clear();
    int limit = BufferSize();
    bool any = false;
    char c = 0;
    while (line->Length() < limit) {
        if (Read(&c, 1, e) != 1)
            break;
        any = true;
        if (c == '\n')
            break;
        line->AppendChar(c);
    }
    line->Terminate();
    if (!any)
        return 0;
    return c == '\n' ? 1 : -1;
}

int64_t FileSys::Md5Digest(StrBuf* digestOut, Error* e)
{
    Open(FOM_READ, e);
    if (e->Test())
        return 0;
    // A null digestOut asks only for the byte count, which is the sum of what Read delivered.
    std::unique_ptr<MD5> md5(digestOut ? new MD5 : nullptr);
    int size = BufferSize();
    std::unique_ptr<char[]> buf(new char[size]);
    int64_t total = 0;
    int n;
    while (!e->Test() && (n = Read(buf.get(), size, e)) > 0) {
        if (md5)
            md5->Update(buf.get(), n);
        total += n;
    }
    Close(e);
    if (md5)
        md5->Final(*digestOut);
    return total;
}

void FileSys::DigestOfType(int kind, StrBuf* out, Error* e)
{
    assert(out && e);
    if (kind == kDigestMd5) {
        Md5Digest(out, e);
        return;
    }
    // An unknown kind returns before the file is opened and leaves out as it was.
    if (kind < kDigestGitText || kind > kDigestSha256)
        return;
    char buf[4096];
    Open(FOM_READ, e);
    if (e->Test())
        return;
    if (kind == kDigestSha256) {
        Sha256Digest sha;
        int n;
        while (!e->Test() && (n = Read(buf, sizeof buf, e)) > 0)
            sha.Update(StrPtr(buf, n));
        Close(e);
        if (!e->Test()) {
            unsigned char d[Sha256Digest::Size];
            sha.Final(d);
            Sha256Digest::ToHex(d, *out);
        }
        return;
    }
    // A Git blob: "blob <size>\0" and the content.
    Sha1Digest sha;
    // The extra byte takes in the terminator of the text, which the blob header includes: size 12
    // hashes "blob 12" and a zero, 8 bytes.
    auto header = [&](int64_t size) {
        StrBuf h;
        h << "blob " << size;
        sha.Update(StrPtr(h.Text(), h.Length() + 1));
    };
    int64_t count = 0;
    int n = 0;
    if (kind == kDigestGitBinary) {
        header(GetSize());
        while (!e->Test() && (n = Read(buf, sizeof buf, e)) > 0)
            sha.Update(StrPtr(buf, n));
        Close(e);
    } else {
        // The header precedes the content but holds its size, and for text that size is what Read
        // delivers. So one pass counts and, except for a link, a second open hashes.
        int last = 0;
        while (!e->Test() && (n = Read(buf, sizeof buf, e)) > 0) {
            count += n;
            last = n;
        }
        Close(e);
        if (e->Test())
            return;
        if (type == FST_SYMLINK) {
            // A link's content is the block just read, less one final LF.
            if (last && buf[last - 1] == '\n')
                --last, --count;
            // For the link text "a/b\n" the count has gone from 4 to 3, so the header and the
            // hashed bytes agree.
            header(count);
            sha.Update(StrPtr(buf, last));
        } else {
            header(count);
            Open(FOM_READ, e);
            while (!e->Test() && (n = Read(buf, sizeof buf, e)) > 0)
                sha.Update(StrPtr(buf, n));
            Close(e);
        }
    }
    unsigned char d[Sha1Digest::Size];
    sha.Final(d);
    Sha1Digest::ToHex(d, *out);
}
