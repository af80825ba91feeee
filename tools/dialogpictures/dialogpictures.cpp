// Pictures of the plug-in's dialogs as a real dialog manager draws them: a
// Windows program (run under Wine on a virtual display) that creates each
// dialog from the resource script linked into it, fills it with what the
// demo's walk showed (the .fill files the stand-in writes beside its
// pictures) and saves what the screen shows as PNG.
//   dialogpictures FILL-FOLDER PNG-FOLDER
#include "tools/pshost/screengrab.h"  // first: it brings winsock2.h ahead of windows.h

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Fields = std::vector<std::string>;

// A field of a .fill line back to its text (\\, \t, \n, \r escapes).
std::wstring Unescape(const std::string& field)
{
    // The escapes are undone on the UTF-8 bytes and the whole is converted afterwards, so a
    // multi-byte character isn't split.
    std::string bytes;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (field[i] != '\\' || i + 1 == field.size()) {
            bytes += field[i];
            continue;
        }
        const char c = field[++i];
        // Other escaped characters stand for themselves, which is how two backslashes become one.
        bytes += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    // The first call only measures. The length is passed explicitly, so no terminator is counted,
    // and an empty field gives 0 and an empty string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), wide.data(), n);
    return wide;
}

Fields Split(const std::string& line)
{
    Fields fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        // At the last field tab is npos, and substr cuts the huge count to what is left. An empty
        // line still gives one empty field, so f[0] exists in any result.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// Fields missing at the end of a line count as 0; one that is present must start with a number, or
// std::stoi throws.
int Number(const Fields& f, std::size_t i) { return i < f.size() ? std::stoi(f[i]) : 0; }

INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// The executable itself, which the dialog templates and bitmaps are linked into.
HINSTANCE Module() { return GetModuleHandleW(nullptr); }

// Drains the message queue for a while, so that every window has painted.
void Settle(int milliseconds)
{
    const DWORD end = GetTickCount() + DWORD(milliseconds);
    MSG message;
    while (GetTickCount() < end) {
        // Empties the queue before each short sleep; paint messages are handed out here once
        // nothing else is waiting.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

HIMAGELIST ImagesOf(const Fields& f)
{
    // Fields 3 to 5 are the image size and the transparent colour, negative for none; the bitmap
    // ids follow from field 6 on.
    const int width = Number(f, 3), height = Number(f, 4), mask = Number(f, 5);
    HIMAGELIST list = ImageList_Create(width, height, ILC_COLOR24 | ILC_MASK, int(f.size()), 0);
    for (std::size_t i = 6; i < f.size(); ++i) {
        HBITMAP bitmap = LoadBitmapW(Module(), MAKEINTRESOURCEW(Number(f, i)));
        if (mask >= 0)
            ImageList_AddMasked(list, bitmap, COLORREF(mask));
        else
            ImageList_Add(list, bitmap, nullptr);
        // The image list has its own copy of the pixels, so the loaded bitmap can go.
        DeleteObject(bitmap);
    }
    return list;
}

bool IsExtendedCombo(HWND control)
{
    wchar_t name[32] = {};
    GetClassNameW(control, name, 32);
    return lstrcmpiW(name, WC_COMBOBOXEXW) == 0;
}

// One dialog: the top one, its pages, and what goes into their controls.
class Filler {
public:
    // Carries out one line of a .fill file: field 0 names the action, field 1 a template id and,
    // for controls, field 2 the control id. False means that a window could not be created or that
    // no dialog exists yet. A control that isn't found, or an unknown record name, is passed over
    // with true.
    bool Apply(const Fields& f)
    {
        const std::string& record = f[0];
        if (record == "dialog") {
            top = CreateDialogParamW(Module(), MAKEINTRESOURCEW(Number(f, 1)), nullptr, Quiet, 0);
            // Later records name their dialog or page by template id, so each window is entered
            // under its own.
            owners[Number(f, 1)] = top;
            if (top)
                SizeClient(top, Number(f, 2), Number(f, 3));
            return top != nullptr;
        }
        if (!top)
            return false;
        if (record == "caption") {
            SetWindowTextW(top, f.size() > 1 ? Unescape(f[1]).c_str() : L"");
            return true;
        }
        if (record == "page") {
            HWND page = CreateDialogParamW(Module(), MAKEINTRESOURCEW(Number(f, 1)), top, Quiet, 0);
            if (!page)
                return false;
            // Fields 3 to 6 are edges, while the call wants a size: 10, 30, 210, 130 gives 200 by
            // 100 at 10, 30. Field 7 decides whether the page is shown. HWND_TOP puts a page above
            // the controls and pages already there.
            SetWindowPos(page, HWND_TOP, Number(f, 3), Number(f, 4), Number(f, 5) - Number(f, 3),
                         Number(f, 6) - Number(f, 4), SWP_NOACTIVATE | (Number(f, 7) ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
            owners[Number(f, 1)] = page;
            return true;
        }
        // The count comes first because indexing the map would add a null window for an unknown
        // id. Such records go to the top dialog.
        HWND owner = owners.count(Number(f, 1)) ? owners[Number(f, 1)] : top;
        const int id = Number(f, 2);
        if (record == "toolbar") {
            // This toolbar is created here and not by the template. It gets the record's id, so
            // that later image and button records find it through GetDlgItem like any other
            // control.
            HWND bar = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, DWORD(std::stoul(f[3])) | WS_CHILD | WS_VISIBLE,
                                       Number(f, 4), Number(f, 5), Number(f, 6) - Number(f, 4),
                                       Number(f, 7) - Number(f, 5), owner, HMENU(INT_PTR(id)), Module(), nullptr);
            // Needed before the first button record, so that the toolbar knows the structure's
            // size.
            SendMessageW(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
            return bar != nullptr;
        }
        // A control of the template; an unnamed one (-1) keeps its template text.
        HWND control = id == -1 ? nullptr : GetDlgItem(owner, id);
        if (!control)
            return true;
        if (record == "place")
            SetWindowPos(control, nullptr, Number(f, 3), Number(f, 4), Number(f, 5) - Number(f, 3),
                         Number(f, 6) - Number(f, 4), SWP_NOZORDER | SWP_NOACTIVATE);
        else if (record == "text")
            SetWindowTextW(control, f.size() > 3 ? Unescape(f[3]).c_str() : L"");
        else if (record == "check")
            SendMessageW(control, BM_SETCHECK, WPARAM(Number(f, 3)), 0);
        else if (record == "disabled")
            EnableWindow(control, FALSE);
        else if (record == "hidden")
            ShowWindow(control, SW_HIDE);
        else if (record == "images")
            Images(control, ImagesOf(f));
        else if (record == "entry")
            Entry(control, f);
        else if (record == "combo")
            SendMessageW(control, CB_SETCURSEL, WPARAM(Number(f, 3)), 0);
        else if (record == "listview")
            ListView(control, f);
        else if (record == "columns")
            Columns(control, f);
        else if (record == "row")
            Row(control, f);
        else if (record == "tabs")
            Tabs(control, f);
        else if (record == "standard")
            SendMessageW(control, TB_LOADIMAGES, WPARAM(Number(f, 3)), LPARAM(HINST_COMMCTRL));
        else if (record == "button")
            Button(control, f);
        return true;
    }

    HWND Top() const { return top; }

private:
    // The dialog's client area to the size the code gave it.
    static void SizeClient(HWND dialog, int width, int height)
    {
        RECT r = {0, 0, width, height};
        // Grows the client rectangle by frame and caption, which makes left and top negative; the
        // window's size is therefore the difference of the edges. FALSE says there is no menu bar.
        AdjustWindowRectEx(&r, DWORD(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                           DWORD(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
        SetWindowPos(dialog, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    static void Images(HWND control, HIMAGELIST list)
    {
        wchar_t name[32] = {};
        GetClassNameW(control, name, 32);
        // Each control class has its own message for taking an image list. Whatever is neither an
        // extended combo box nor a toolbar is treated as a list view and gets the list as its
        // small images.
        if (IsExtendedCombo(control))
            SendMessageW(control, CBEM_SETIMAGELIST, 0, LPARAM(list));
        else if (lstrcmpiW(name, TOOLBARCLASSNAMEW) == 0)
            SendMessageW(control, TB_SETIMAGELIST, 0, LPARAM(list));
        else
            SendMessageW(control, LVM_SETIMAGELIST, LVSIL_SMALL, LPARAM(list));
    }

    // The view the code chose (a style of the list) and its extended styles.
    static void ListView(HWND control, const Fields& f)
    {
        const LONG_PTR view = LONG_PTR(std::stoul(f[3])) & LVS_TYPEMASK;
        const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
        // Replaces only the view bits and keeps the other styles the template gave the list.
        SetWindowLongPtrW(control, GWL_STYLE, (style & ~LONG_PTR(LVS_TYPEMASK)) | view);
        // A mask of 0 means that all extended styles are set to the given value, not just some of
        // them.
        SendMessageW(control, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LPARAM(std::stoul(f[4])));
    }

    static void Entry(HWND control, const Fields& f)
    {
        std::wstring text = f.size() > 6 ? Unescape(f[6]) : L"";
        // A plain combo box has text only; the image and indent fields are ignored for it.
        if (!IsExtendedCombo(control)) {
            SendMessageW(control, CB_ADDSTRING, 0, LPARAM(text.c_str()));
            return;
        }
        COMBOBOXEXITEMW item = {};
        // A negative image number leaves out the image flags, and the control then ignores both
        // image members.
        item.mask = CBEIF_TEXT | CBEIF_INDENT | (Number(f, 3) >= 0 ? CBEIF_IMAGE | CBEIF_SELECTEDIMAGE : 0);
        item.iItem = -1;
        item.pszText = text.data();
        item.iImage = Number(f, 3);
        item.iSelectedImage = Number(f, 4);
        item.iIndent = Number(f, 5);
        SendMessageW(control, CBEM_INSERTITEMW, 0, LPARAM(&item));
    }

    static void Columns(HWND control, const Fields& f)
    {
        // Columns come as pairs of width and text from field 3 on: fields 3 and 4 make column 0,
        // fields 5 and 6 column 1. A width without a text is dropped.
        for (std::size_t i = 3, column = 0; i + 1 < f.size(); i += 2, ++column) {
            std::wstring text = Unescape(f[i + 1]);
            LVCOLUMNW c = {};
            c.mask = LVCF_TEXT | LVCF_WIDTH;
            c.cx = Number(f, i);
            c.pszText = text.data();
            SendMessageW(control, LVM_INSERTCOLUMNW, column, LPARAM(&c));
        }
    }

    static void Row(HWND control, const Fields& f)
    {
        // The current count is the index after the last row, so rows appear in the order of the
        // file.
        const int index = int(SendMessageW(control, LVM_GETITEMCOUNT, 0, 0));
        for (std::size_t i = 4; i < f.size(); ++i) {
            std::wstring text = Unescape(f[i]);
            LVITEMW item = {};
            item.mask = LVIF_TEXT;
            item.iItem = index;
            item.iSubItem = int(i - 4);
            item.pszText = text.data();
            // The first text, field 4, creates the row; field 5 then sets sub-item 1, and so on.
            // The two messages differ in WPARAM, which is unused by the insert and is the row for
            // the text.
            SendMessageW(control, i == 4 ? LVM_INSERTITEMW : LVM_SETITEMTEXTW, i == 4 ? 0 : index, LPARAM(&item));
        }
        LVITEMW state = {};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED | LVIS_STATEIMAGEMASK;
        state.state = UINT(std::stoul(f[3]));
        // A state without a state image keeps the one the list has already given the row, such as
        // the empty box of a list with check boxes.
        if (!(state.state & LVIS_STATEIMAGEMASK))
            state.stateMask &= ~LVIS_STATEIMAGEMASK;
        SendMessageW(control, LVM_SETITEMSTATE, index, LPARAM(&state));
    }

    static void Tabs(HWND control, const Fields& f)
    {
        for (std::size_t i = 4; i < f.size(); ++i) {
            std::wstring text = Unescape(f[i]);
            TCITEMW item = {};
            item.mask = TCIF_TEXT;
            item.pszText = text.data();
            SendMessageW(control, TCM_INSERTITEMW, i - 4, LPARAM(&item));
        }
        // Selecting comes last, since the tab has to exist first.
        SendMessageW(control, TCM_SETCURSEL, WPARAM(Number(f, 3)), 0);
    }

    static void Button(HWND control, const Fields& f)
    {
        TBBUTTON b = {};
        b.iBitmap = Number(f, 3);
        b.idCommand = Number(f, 4);
        // State and style are single bytes in TBBUTTON. The records add one button each, so their
        // order is the order on the bar.
        b.fsState = BYTE(Number(f, 5));
        b.fsStyle = BYTE(Number(f, 6));
        SendMessageW(control, TB_ADDBUTTONSW, 1, LPARAM(&b));
    }

    // Not destroyed by this class: Picture takes the window through Top and destroys it after
    // saving.
    HWND top = nullptr;
    std::map<int, HWND> owners;
};

bool Picture(const std::string& fillPath, const std::string& pngPath)
{
    // Binary mode keeps line ends as they are in the file, so a carriage return would stay in the
    // last field.
    std::ifstream in(fillPath, std::ios::binary);
    Filler filler;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        // A record that fails ends the reading. If the dialog exists by then, it is still pictured
        // as filled so far.
        if (!filler.Apply(Split(line))) {
            std::fprintf(stderr, "dialogpictures: %s: cannot apply \"%s\" (%lu)\n", fillPath.c_str(), line.c_str(),
                         GetLastError());
            break;
        }
    }
    HWND dialog = filler.Top();
    if (!dialog)
        return false;
    // Shown only once it is filled, and topmost in the screen's corner, because the picture is
    // taken from the screen and another window could cover it.
    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    UpdateWindow(dialog);
    // Gives the controls time to paint before the screen is read.
    Settle(300);
    const bool saved = pshost::SaveWindowPicture(dialog, pngPath);
    // Takes the pages and toolbars with it, as they are children of this window. The short wait
    // after it handles the remaining messages before the next dialog appears.
    DestroyWindow(dialog);
    Settle(20);
    return saved;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: dialogpictures FILL-FOLDER PNG-FOLDER\n");
        return 2;
    }
    INITCOMMONCONTROLSEX init = {sizeof init, ICC_WIN95_CLASSES | ICC_USEREX_CLASSES | ICC_STANDARD_CLASSES};
    // The classes must be registered before Picture creates the first dialog.
    InitCommonControlsEx(&init);
    const std::string from = argv[1], to = argv[2];
    // The result isn't checked: the call also fails when the folder is already there, which is
    // fine.
    CreateDirectoryA(to.c_str(), nullptr);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((from + "\\*.fill").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "dialogpictures: no .fill files in %s\n", from.c_str());
        return 1;
    }
    int written = 0, failed = 0;
    do {
        std::string name = found.cFileName;
        // Drops the five characters of ".fill": "options.fill" becomes "options.png".
        const std::string png = to + "\\" + name.substr(0, name.size() - 5) + ".png";
        if (Picture(from + "\\" + name, png))
            ++written;
        else
            ++failed;
    } while (FindNextFileA(find, &found));
    FindClose(find);
    std::printf("dialogpictures: %d pictures written to %s, %d failed\n", written, to.c_str(), failed);
    // 0 means that each file gave a picture, 1 that one failed or none was found, and 2, above, a
    // wrong call.
    return failed ? 1 : 0;
}
