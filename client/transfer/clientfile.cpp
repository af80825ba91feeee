/*
 * Gives the open, write and close handlers what they share for a received file: finding it by
 * handle name, writing its content and deciding who feeds its digest. Writes go straight to the
 * file object unless StartWriteBehind has made a writer; from then on SettleWrites must run before
 * the file is used directly again.
 */
#include "client/transfer/clientfile.h"

#include "client/connection/clientprogress.h"
#include "client/transfer/chunkmap.h"
#include "client/mapping/strinttree.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "support/base/msgs_os.h"
#include "support/base/strbufdict.h"

DigestKind DigestKindOf(const StrPtr& name)
{
    if (name == "md5")
        return kDigestMd5;
    if (name == "GitText")
        return kDigestGitText;
    if (name == "GitBinary")
        return kDigestGitBinary;
    if (name == "sha256")
        return kDigestSha256;
    // Any other name, the empty one included, means no digest kind; the comparison is exact.
    return kDigestNone;
}

bool WrittenAsIs(int type)
{
    return (type & 0x1F) == FST_BINARY && !(type & FST_M_APPLE) && !(type & FST_C_GZIP);
}

int& NullSyncFlag()
{
    // One flag per thread, starting at 0, so an open on one thread leaves the handlers of another
    // as they were.
    thread_local int flag = 0;
    return flag;
}

ClientFile::ClientFile(FileSys* f) : file(f) {}

ClientFile* ClientFile::Find(HandleTable& handles, const StrPtr& name, Error* e)
{
    LastChance* handle = handles.Get(name, e);
    if (!handle)
        return nullptr;
    auto* found = dynamic_cast<ClientFile*>(handle);
    // The name exists but holds another kind of object, so the cast gives null.
    if (!found)
        e->Set(MsgOs::NoSuchHandle) << name;
    return found;
}

// Members go in reverse order: the file objects last, so that a temporary
// still marked delete-on-close is removed when nothing else refers to it.
ClientFile::~ClientFile() = default;

void ClientFile::Write(const StrPtr& data, Error* e)
{
    if (writer)
        writer->Write(data.Text(), data.Length(), e);
    else
        file->Write(data.Text(), data.Length(), e);
}

void ClientFile::StartWriteBehind()
{
    if (file && file->sizeHint >= ClientFileWriter::kFromSize && WrittenAsIs(file->type) && !chunkPositions)
        writer = std::make_unique<ClientFileWriter>(file.get());
}

void ClientFile::SettleWrites(Error* e)
{
    if (!writer)
        return;
    writer->Finish(e);
    // Done even when Finish set an error: destroying the writer gives the file its digest back.
    writer.reset();
}

bool ClientFile::DigestFedByHandler() const
{
    if (digestFedHere)
        return true;
    const FileSysType type = file->type;
    switch (type & 0xF) {
    case FST_TEXT:
    case FST_UNICODE:
    case FST_UTF16:
    case FST_UTF8:
        // A text type with a bit of FST_C_MASK set is not settled here and falls to the Apple test
        // below.
        if (!(type & FST_C_MASK))
            return true;
        break;
    default: break;
    }
    return (type & FST_M_APPLE) || (type & 0xF) == FST_RESOURCE;
}
