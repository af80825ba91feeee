/*
 * Decides the popup's state in one pass through the constructor, from the general case to the
 * special one: off-line, no document, not in the depot, not opened, opened. Each early return
 * keeps what was set up to that point.
 */
#include "plugin/commands/menustate.h"

#include "plugin/commands/filestatus.h"

namespace {

enum Flag { Add, CheckOut, CheckIn, Status, History, LockUnlock, Undo, LastResult, CheckedOut, Info, Latest };

}  // namespace

// Entry i is the menu id for enabled[i], so this list must keep the order of Flag: Latest is 10
// and stands for CmdOpenFromDepot.
const UINT MenuState::kFlagItems[kFlagCount] = {
    CmdAdd,         CmdCheckOut, CmdCheckIn,         CmdFileStatus,     CmdFileHistory,   CmdLockUnlock,
    CmdUndo,        CmdLastResult, CmdCheckedOutFiles, CmdConnectionInfo, CmdOpenFromDepot,
};

MenuState::MenuState(int online, const FileStatus* status, bool inDepot)
    : enabled{false, false, false, false, false, false, false, true, true, true, true},
      lockCaption(WIDE("Lock/Unlock File")),
      undoCaption(WIDE("Undo Add/Check Out")),
      serverCaption(WIDE("Disconnect from Ser&ver"))
{
    if (!online) {
        enabled[LastResult] = enabled[CheckedOut] = enabled[Info] = enabled[Latest] = false;
        serverCaption = WIDE("Connect to Ser&ver");
        return;
    }
    if (!status)
        return;
    // Stands unless the file turns out below to be opened and not locked by us.
    lockCaption = WIDE("Un&lock File");
    // The status is not asked anything in this case, as it may still describe an earlier document.
    if (!inDepot) {
        enabled[Add] = true;
        return;
    }
    enabled[Status] = enabled[History] = true;
    undoCaption = WIDE("U&ndo Check Out");
    if (!status->IsOpened()) {
        enabled[CheckOut] = true;
        return;
    }
    enabled[CheckIn] = enabled[LockUnlock] = enabled[Undo] = true;
    if (!status->IsLockedByUs())
        lockCaption = WIDE("&Lock File");
    if (status->IsOpenedForAdd())
        undoCaption = WIDE("U&ndo Add");
}
