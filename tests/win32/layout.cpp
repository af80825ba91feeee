// The layout of every dialog template: one line per dialog (its client size
// and base units) and per control (id, class, rectangle in the dialog's
// client area). Two runs, one under each dialog manager, must print the same.
#include <cstdio>
#include <string>

#include "platform/ui/uicontrols.h"
#include "platform/ui/uidialog.h"
#include "platform/ui/uiwindow.h"
#include "tests/win32/conformance.h"

namespace conformance {

namespace {

// Every dialog template of the resource script; pages are children of the
// dialog they are placed in.
constexpr int kTemplates[] = {2000, 2002, 2004, 2006, 2007, 2008, 2023, 2026, 2027, 2030, 2031, 2032, 2033};
constexpr int kPages[] = {2034, 2035};
constexpr int kPageHost = 2033;

INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

std::string ClassOf(HWND window)
{
    WCHAR name[64] = {};
    GetClassNameW(window, name, 64);
    return Narrow(name);
}

void PrintDialog(int templateId, HWND dialog)
{
    RECT client = {}, base = {0, 0, 4, 8};
    GetClientRect(dialog, &client);
    MapDialogRect(dialog, &base);
    std::printf("%d client %ldx%ld base %ld,%ld\n", templateId, long(client.right), long(client.bottom),
                long(base.right), long(base.bottom));
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT r = {};
        GetWindowRect(c, &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        std::printf("%d   %d %s %ld,%ld,%ld,%ld\n", templateId, GetDlgCtrlID(c), ClassOf(c).c_str(), long(r.left),
                    long(r.top), long(r.right), long(r.bottom));
    }
}

HWND Create(int templateId, HWND parent)
{
    HWND dialog = CreateDialogParamW(ThisModule(), MAKEINTRESOURCEW(templateId), parent, Quiet, 0);
    if (!dialog)
        std::printf("%d not created: %lu\n", templateId, static_cast<unsigned long>(GetLastError()));
    return dialog;
}

}  // namespace

int PrintLayout()
{
    INITCOMMONCONTROLSEX init = {sizeof init, ICC_WIN95_CLASSES | ICC_USEREX_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&init);
    int missing = 0;
    for (int id : kTemplates) {
        HWND dialog = Create(id, nullptr);
        if (!dialog) {
            ++missing;
            continue;
        }
        PrintDialog(id, dialog);
        if (id == kPageHost) {
            for (int page : kPages) {
                HWND child = Create(page, dialog);
                missing += !child;
                if (child)
                    PrintDialog(page, child);
            }
        }
        DestroyWindow(dialog);
    }
    std::fflush(stdout);
    return missing ? 1 : 0;
}

}  // namespace conformance
