// "client-ChmodFile": sets a workspace file's permission and, for a writable
// file, its modification time.
#include <memory>

#include "client/connection/client.h"
#include "client/connection/clientdispatch.h"
#include "client/handlers/clientworkspace.h"
#include "client/connection/clientfiletype.h"
#include "support/base/error.h"
#include "support/files/filesys.h"

void clientChmodFile(ClientServices& client, Error* e)
{
    client.session.PrepareTranslation();
    const StrPtr* permsVar = client.call.GetVar("perms", e);
    // A missing variable becomes an empty string here, so the copy is made without reading through
    // null; the error test below then decides whether it is used.
    const StrBuf perms(permsVar ? *permsVar : StrPtr::Empty);
    const StrPtr* time = client.call.GetVar("time");
    if (e->Test()) {
        client.call.ReportHandlerError(e);
    } else if (std::unique_ptr<FileSys> file(client.workspace.OpenClientFile(e)); !file) {
        client.call.ReportHandlerError(e);
    } else {
        // A read-only file keeps its time.
        Error timing;
        // The time is set while the file is still writable, since the permission change below may
        // make it read-only. Its failures go into their own Error, so a time that cannot be used
        // does not stop that change.
        if (time && (file->Stat() & FSF_WRITEABLE) && ServerFileTime(*time, *file->Path(), file->modTime, &timing))
            file->ChmodTime(&timing);
        file->ChmodOrCopy(ClientWorkspace::PermKindOf(perms), e);
        // The file object is gone before any result is reported.
        file.reset();
        client.call.ReportHandlerError(&timing);
        client.call.ReportHandlerError(e);
    }
    if (client.call.GetVar("confirm"))
        clientAck(client, e);
}
