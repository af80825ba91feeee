// MenuState: which items of the plug-in's popup are enabled and the three
// captions that change, decided from the server switch and the document's
// file status.
#pragma once

#include "platform/win32/win32.h"

class FileStatus;

// The menu command ids.
enum MenuCommand : UINT {
    CmdClose = 36,
    CmdAdd = 24550,
    CmdCheckOut = 24551,
    CmdCheckIn = 24552,
    CmdLockUnlock = 24553,
    CmdUndo = 24554,
    CmdFileStatus = 24556,
    CmdCheckedOutFiles = 24558,
    CmdConnectionInfo = 24559,
    CmdOptions = 24561,
    CmdAbout = 24562,
    CmdHelp = 24563,
    CmdOpenFromDepot = 24564,
    CmdFileHistory = 24565,
    CmdLastResult = 24566,
    CmdServerOnline = 24567,
};

struct MenuState {
    // The items whose state follows the flags, in flag order.
    static constexpr int kFlagCount = 11;
    static const UINT kFlagItems[kFlagCount];

    // online: the server switch; status: the document's status, or null when
    // no document is open; inDepot: whether the server knows the document.
    MenuState(int online, const FileStatus* status, bool inDepot);

    // Add, Check Out, Check In, File Status, File History, Lock/Unlock, Undo,
    // Result of Last Command, Checked Out Files, Tarn Information, Get Latest.
    bool enabled[kFlagCount];
    const WCHAR* lockCaption;
    const WCHAR* undoCaption;
    const WCHAR* serverCaption;
};
