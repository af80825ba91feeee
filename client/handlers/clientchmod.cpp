// "client-ChmodFile": sets a workspace file's permission and, for a writable
// file, its modification time.
#include <memory>

#include "client/connection/clientservices.h"
#include "client/connection/clientdispatch.h"
#include "client/handlers/clientworkspace.h"
#include "client/connection/clientfiletype.h"
#include "support/base/error.h"
#include "support/files/filesys.h"

void clientChmodFile(ClientServices& client, Error* e)
{
    client.session.PrepareTranslation();
    const StrPtr* permsVar = client.GetVar("perms", e);
    const StrBuf perms(permsVar ? *permsVar : StrPtr::Empty);
    const StrPtr* time = client.GetVar("time");
    if (e->Test()) {
        client.ReportHandlerError(e);
    } else if (std::unique_ptr<FileSys> file(client.workspace.OpenClientFile(e)); !file) {
        client.ReportHandlerError(e);
    } else {
        // A read-only file keeps its time.
        Error timing;
        if (time && (file->Stat() & FSF_WRITEABLE) && ServerFileTime(*time, *file->Path(), file->modTime, &timing))
            file->ChmodTime(&timing);
        file->ChmodOrCopy(ClientWorkspace::PermKindOf(perms), e);
        file.reset();
        client.ReportHandlerError(&timing);
        client.ReportHandlerError(e);
    }
    if (client.GetVar("confirm"))
        clientAck(client, e);
}
