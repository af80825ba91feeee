// "client-ConvertFile": rewrites a workspace text file from one character
// set into another, through a temporary beside it, so that the file is
// replaced only by a complete conversion.
#include <memory>

#include "client/connection/client.h"
#include "client/connection/clientuser.h"
#include "client/connection/clientdispatch.h"
#include "client/handlers/clientworkspace.h"
#include "support/charset/charsetapi.h"
#include "support/charset/charsetcvtcache.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "client/connection/msgs_client.h"
#include "support/base/msgs_support.h"

namespace {

// Copies the whole file through the converters; stops at the first error.
void CopyConverted(FileSys* from, FileSys* to, Error* e)
{
    FixedBuffer buffer;
    buffer.SetSize(FileSys::BufferSize());
    int n;
    // The error is tested again after the read, so a buffer from a failed read is not written. A
    // read of 0 bytes ends the loop.
    while (!e->Test() && (n = from->Read(buffer.Data(), buffer.Size(), e)) > 0 && !e->Test())
        to->Write(buffer.Data(), n, e);
}

// The text passes through UTF-8: the source's converter turns set1 into UTF-8 on reading, and the
// temporary's turns UTF-8 into set2 on writing. Each early return leaves the workspace file in
// place, because Rename is the one step that replaces it.
void Convert(ClientServices* client, FileSys* file, int set1, int set2, const StrPtr& perms, Error* e)
{
    CharSetCvtCache* cache = client->session.ConverterCache();
    std::unique_ptr<FileSys> temp(client->call.CurrentUser()->File(file->type));
    if (!temp) {
        e->Set(MsgClient::ErrorOpeningFile);
        return;
    }
    temp->contentCharSet = set2;
    temp->CreateTempFile(file->Path()->Text(), e);
    if (e->Test())
        return;
    temp->SetCharSetCvt(cache->Get(CharSetApi::UTF8, set2));
    file->Open(FOM_READ, e);
    if (e->Test())
        return;  // the temporary goes with its object
    file->SetCharSetCvt(cache->Get(set1, CharSetApi::UTF8));

    CopyConverted(file, temp.get(), e);
    if (e->Test()) {
        // The close gets an Error of its own, so that e keeps the failure that stopped the copy.
        Error closing;
        file->Close(&closing);
        return;
    }
    // Both files are closed before the rename. A failure to close counts as a failed conversion,
    // because the last data may be written only then.
    file->Close(e);
    temp->Close(e);
    if (e->Test())
        return;
    // The permission is given to the temporary before it takes the file's name, and set again on
    // the file once the rename has succeeded.
    temp->perms = ClientWorkspace::PermKindOf(perms);
    temp->Rename(file, e);
    if (!e->Test())
        file->Chmod(ClientWorkspace::PermKindOf(perms), e);
}

}  // namespace

void clientConvertFile(ClientServices& client, Error* e)
{
    client.session.PrepareTranslation();
    const StrPtr* pathVar = client.session.PathDict()->GetVar("path", e);
    const StrPtr* permsVar = client.call.GetVar("perms", e);
    const StrPtr* charset1Var = client.call.GetVar(StrView("charset"), 1);
    const StrPtr* charset2Var = client.call.GetVar(StrView("charset"), 2);
    if (!charset1Var || !charset2Var)
        e->Set(MsgSupport::ParamMissing) << "charset";
    if (e->Test())
        return;
    // The variables are dereferenced only after the test above, which returns if one is missing.
    const StrBuf path(*pathVar), perms(*permsVar), charset1(*charset1Var), charset2(*charset2Var);

    const int set1 = CharSetApi::Lookup(charset1.Text());
    const int set2 = CharSetApi::Lookup(charset2.Text());
    if (set1 < 0 || set2 < 0)
        return;

    std::unique_ptr<FileSys> file(client.workspace.OpenFile(path, client.call.GetVar("type"), e));
    if (!file) {
        client.call.ReportHandlerError(e);
        return;
    }
    file->contentCharSet = set1;
    // Only an existing file that is neither a link nor a directory is converted. Anything else
    // gets the opening error, and like a failure inside Convert it then has ConvertFailed added
    // with the path and both character set names.
    const FileStatBits status = file->Stat();
    if (!(status & FSF_EXISTS) || (status & (FSF_SYMLINK | FSF_DIRECTORY)))
        e->Set(MsgClient::ErrorOpeningFile);
    else
        Convert(&client, file.get(), set1, set2, perms, e);
    if (e->Test()) {
        e->Set(MsgClient::ConvertFailed) << path << charset1 << charset2;
        client.call.ReportHandlerError(e);
    }
}
