/*
 * Fills a small information dialog with version texts and copies them to the clipboard on request.
 * OnInit calls Init, which sets the controls and takes the system's version from the registry
 * through GetWindowsVersionText. CopyToClipboard later reads the texts back from those controls,
 * so what is copied is what the dialog shows and Init must have run first.
 */
#include "plugin/dialogs/aboutdialog.h"

#include <cstring>

#include "platform/win32/registry.h"
#include "platform/ui/uishell.h"
#include "plugin/host/resources.h"
#include "plugin/text/widetext.h"

namespace {

constexpr int kClipboardUnits = 2500;  // the whole clipboard text, terminator included
constexpr DWORD kVersionValueBytes = 100;

// Reads a REG_SZ of at most 100 bytes; the text ends at its terminator or at
// the bytes read, whichever comes first.
bool ReadVersionString(HKEY key, const WCHAR* name, StrBuf& wide)
{
    WCHAR text[kVersionValueBytes / 2];
    DWORD type = REG_NONE;
    DWORD size = kVersionValueBytes;
    // A missing, longer or differently typed value leaves wide untouched, so the callers' fresh
    // buffers stay empty and the version line merely lacks that part.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    // size counts bytes: "22631" with its terminator is 12 bytes or 6 units, the scan stops at 5,
    // and SetWide gets 10 bytes.
    int units = static_cast<int>(size / 2);
    int length = 0;
    while (length < units && text[length])
        ++length;
    SetWide(wide, text, length * 2);
    return true;
}

// Reads leading digits and stops at the first other character; an empty text gives 0. The bound on
// value ends the loop after at most nine significant digits, long before an overflow.
long long DecimalValue(const StrBuf& wide)
{
    long long value = 0;
    for (const WCHAR* p = WideText(wide); *p >= '0' && *p <= '9' && value < 100000000; ++p)
        value = value * 10 + (*p - '0');
    return value;
}

}  // namespace

void GetWindowsVersionText(StrBuf& wide)
{
    AppendWide(wide, WIDE("Windows version: "));
    HKEY key = nullptr;
    // The 64-bit view is requested explicitly, because a 32-bit host process would otherwise be
    // redirected to the 32-bit one.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, WIDE("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"), 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
        AppendWide(wide, WIDE("Unknown"));
        return;
    }
    StrBuf build, edition, name;
    ReadVersionString(key, WIDE("CurrentBuildNumber"), build);
    // Windows 11 starts at build 22000, but its ProductName still says Windows 10, so from there
    // on the name is put together from the edition. An unreadable build counts as 0 and takes the
    // ProductName branch.
    if (DecimalValue(build) < 22000) {
        ReadVersionString(key, WIDE("ProductName"), name);
    } else {
        SetWide(name, WIDE("Windows 11 "));
        ReadVersionString(key, WIDE("EditionID"), edition);
        AppendWide(name, edition);
        // Caps the name at 99 characters; SetLength counts bytes.
        if (WideLength(name) > 99)
            name.SetLength(99 * 2);
    }
    DWORD revision = 0;
    DWORD type = REG_NONE;
    DWORD size = sizeof revision;
    // Accepted only as a DWORD of full size, otherwise shown as 0. Build 22631 with revision 3007
    // ends the text with " Build 22631.3007".
    if (RegQueryValueExW(key, WIDE("UBR"), nullptr, &type, reinterpret_cast<BYTE*>(&revision), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof revision)
        revision = 0;
    RegCloseKey(key);
    AppendWide(wide, WideText(name), WideLength(name));
    AppendWide(wide, WIDE(" Build "));
    AppendWide(wide, build);
    AppendWide(wide, WIDE("."));
    AppendDecimal(wide, revision);
}

// Keeps the pointers without copying the texts, so they must stay valid until the dialog has
// closed.
AboutDialog::AboutDialog(PluginCommands* owner, const WCHAR* title, const WCHAR* version,
                         const WCHAR* hostVersion)
    : PluginDialog(owner, IDD_ABOUT, DialogProcOf<AboutDialog>),
      title(title),
      version(version),
      hostVersion(hostVersion)
{
}

void AboutDialog::Init(HWND dialog)
{
    SetDlgItemTextW(dialog, IDC_TITLE, title);
    StrBuf text;
    SetWide(text, WIDE("Version: "));
    AppendWide(text, version);
    SetDlgItemTextW(dialog, IDC_PLUGIN_VERSION, WideText(text));
    SetDlgItemTextW(dialog, IDC_HOST_VERSION, hostVersion);
    // Needed because GetWindowsVersionText appends to what is already there.
    text.Clear();
    GetWindowsVersionText(text);
    SetDlgItemTextW(dialog, IDC_WINDOWS_VERSION, WideText(text));
    CenterDialog(dialog);
}

void AboutDialog::CopyToClipboard(HWND dialog)
{
    // Each line is read straight into what is left of the one buffer, so five
    // long texts end the copy at its size instead of running past it.
    static const int lines[] = {IDC_TITLE, IDC_PLUGIN_VERSION, IDC_HOST_VERSION, IDC_WINDOWS_VERSION,
                                IDC_LEGAL_NOTICE};
    WCHAR text[kClipboardUnits];
    int used = 0;
    for (int id : lines) {
        if (id != IDC_TITLE) {
            // A line break needs room for itself and the final terminator: with 2499 units used,
            // the copy ends here.
            if (used + 1 >= kClipboardUnits)
                break;
            text[used++] = '\n';
        }
        // The returned count leaves out the terminator, so the next line break overwrites it. used
        // therefore never exceeds 2499, and the terminator written after the loop stays inside the
        // buffer.
        used += static_cast<int>(GetDlgItemTextW(dialog, id, text + used, kClipboardUnits - used));
    }
    text[used] = 0;
    if (!OpenClipboard(dialog))
        return;
    // Clears the old content and makes this dialog the clipboard's owner, which has to happen
    // before SetClipboardData.
    EmptyClipboard();
    SIZE_T bytes = static_cast<SIZE_T>(used + 1) * sizeof(WCHAR);
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* p = GlobalLock(block)) {
            std::memcpy(p, text, bytes);
            GlobalUnlock(block);
            // On success the system owns the block and it must not be freed here; only a refused
            // block is still ours.
            if (!SetClipboardData(CF_UNICODETEXT, block))
                GlobalFree(block);
        } else {
            GlobalFree(block);
        }
    }
    CloseClipboard();
}

INT_PTR AboutDialog::OnInit(HWND dialog)
{
    Init(dialog);
    return TRUE;
}

INT_PTR AboutDialog::OnCommand(HWND dialog, int id, int)
{
    switch (id) {
    // Copying leaves the dialog open, unlike the two buttons below.
    case IDC_COPY_TO_CLIPBOARD:
        CopyToClipboard(dialog);
        return TRUE;
    case IDOK:
        EndDialog(dialog, 1);
        return TRUE;
    case IDCANCEL:
        EndDialog(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}
