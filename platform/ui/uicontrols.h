// The controls the plug-in's dialogs use: static, button (push, check box,
// radio), edit (with password style), combo box, ComboBoxEx32, list view
// (columns, image lists, sorting, check boxes), tab control, toolbar with
// tooltips, and image lists. With the SDK these come from <windows.h> and
// <commctrl.h>; here they are ours with the SDK's names and values.
#pragma once

#include "platform/ui/uiwindow.h"

#ifdef _WIN32

#include <commctrl.h>

#else

// Window class names.
inline constexpr const WCHAR WC_BUTTONW[] = u"Button";
// The class names are char16_t literals, so WCHAR has to be char16_t in this branch. Being inline,
// each constant is one object shared by all sources that include the header.
inline constexpr const WCHAR WC_STATICW[] = u"Static";
inline constexpr const WCHAR WC_EDITW[] = u"Edit";
inline constexpr const WCHAR WC_COMBOBOXW[] = u"ComboBox";
inline constexpr const WCHAR WC_LISTBOXW[] = u"ListBox";
inline constexpr const WCHAR WC_COMBOBOXEXW[] = u"ComboBoxEx32";
inline constexpr const WCHAR WC_LISTVIEWW[] = u"SysListView32";
inline constexpr const WCHAR WC_HEADERW[] = u"SysHeader32";
inline constexpr const WCHAR WC_TABCONTROLW[] = u"SysTabControl32";
inline constexpr const WCHAR TOOLBARCLASSNAMEW[] = u"ToolbarWindow32";
inline constexpr const WCHAR TOOLTIPS_CLASSW[] = u"tooltips_class32";

// The caller sets dwSize to the size of this record, 8 bytes, before the call;
// InitCommonControlsEx compares it and refuses any other value.
struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
inline constexpr DWORD ICC_LISTVIEW_CLASSES = 0x00000001;
inline constexpr DWORD ICC_TREEVIEW_CLASSES = 0x00000002;
inline constexpr DWORD ICC_BAR_CLASSES = 0x00000004;
inline constexpr DWORD ICC_TAB_CLASSES = 0x00000008;
inline constexpr DWORD ICC_UPDOWN_CLASS = 0x00000010;
inline constexpr DWORD ICC_PROGRESS_CLASS = 0x00000020;
// Covers the low eight bits, so it already includes the list view, tree view, bar, tab, up-down
// and progress bits above. The two classes below lie outside it and must be added with OR.
inline constexpr DWORD ICC_WIN95_CLASSES = 0x000000FF;
inline constexpr DWORD ICC_USEREX_CLASSES = 0x00000200;
inline constexpr DWORD ICC_STANDARD_CLASSES = 0x00004000;
// Returns FALSE with ERROR_INVALID_PARAMETER as the last error for a null record or a wrong
// dwSize; the class bits do not affect the result.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

// Common notifications (WM_NOTIFY codes).
inline constexpr UINT NM_FIRST = 0U;
// The codes count down from zero in unsigned arithmetic, which wraps by definition: NM_CLICK is
// 0xFFFFFFFE. Compare them as UINT, since a signed or wider copy may not match.
inline constexpr UINT NM_CLICK = NM_FIRST - 2;
inline constexpr UINT NM_DBLCLK = NM_FIRST - 3;
inline constexpr UINT NM_RETURN = NM_FIRST - 4;
inline constexpr UINT NM_RCLICK = NM_FIRST - 5;
inline constexpr UINT NM_SETFOCUS = NM_FIRST - 7;
inline constexpr UINT NM_KILLFOCUS = NM_FIRST - 8;

// Common control styles.
inline constexpr DWORD CCS_TOP = 0x00000001;
inline constexpr DWORD CCS_NOMOVEY = 0x00000002;
// This is CCS_TOP and CCS_NOMOVEY together, so a plain bit test for either of those also succeeds
// on a bottom-aligned control. Compare the low two bits as a whole.
inline constexpr DWORD CCS_BOTTOM = 0x00000003;
inline constexpr DWORD CCS_NORESIZE = 0x00000004;
inline constexpr DWORD CCS_NOPARENTALIGN = 0x00000008;
inline constexpr DWORD CCS_ADJUSTABLE = 0x00000020;
inline constexpr DWORD CCS_NODIVIDER = 0x00000040;

// ---- Static ----
inline constexpr DWORD SS_LEFT = 0x00000000;
inline constexpr DWORD SS_CENTER = 0x00000001;
inline constexpr DWORD SS_RIGHT = 0x00000002;
inline constexpr DWORD SS_ICON = 0x00000003;
inline constexpr DWORD SS_BLACKRECT = 0x00000004;
inline constexpr DWORD SS_GRAYRECT = 0x00000005;
inline constexpr DWORD SS_WHITERECT = 0x00000006;
inline constexpr DWORD SS_BLACKFRAME = 0x00000007;
inline constexpr DWORD SS_LEFTNOWORDWRAP = 0x0000000C;
inline constexpr DWORD SS_BITMAP = 0x0000000E;
inline constexpr DWORD SS_ETCHEDHORZ = 0x00000010;
inline constexpr DWORD SS_ETCHEDVERT = 0x00000011;
inline constexpr DWORD SS_ETCHEDFRAME = 0x00000012;
// The types above are numbers, not flags, so mask first and then compare. A direct test misleads:
// SS_BITMAP & SS_ICON is 0x0E & 0x03 = 0x02, which is not zero.
inline constexpr DWORD SS_TYPEMASK = 0x0000001F;
// From here on the static styles are separate bits above the type mask and may be combined with
// any type.
inline constexpr DWORD SS_NOPREFIX = 0x00000080;
inline constexpr DWORD SS_NOTIFY = 0x00000100;
inline constexpr DWORD SS_SUNKEN = 0x00001000;
inline constexpr UINT STM_SETICON = 0x0170;
inline constexpr UINT STM_GETICON = 0x0171;
inline constexpr UINT STM_SETIMAGE = 0x0172;
inline constexpr UINT STM_GETIMAGE = 0x0173;

// ---- Button ----
inline constexpr DWORD BS_PUSHBUTTON = 0x00000000;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x00000001;
inline constexpr DWORD BS_CHECKBOX = 0x00000002;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x00000003;
inline constexpr DWORD BS_RADIOBUTTON = 0x00000004;
inline constexpr DWORD BS_3STATE = 0x00000005;
inline constexpr DWORD BS_AUTO3STATE = 0x00000006;
inline constexpr DWORD BS_GROUPBOX = 0x00000007;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x00000009;
// Button types are numbers as well: BS_AUTOCHECKBOX, 3, has the bits of both BS_DEFPUSHBUTTON and
// BS_CHECKBOX. A style of 0x2003 masks to 3, an automatic check box with BS_MULTILINE.
inline constexpr DWORD BS_TYPEMASK = 0x0000000F;
inline constexpr DWORD BS_LEFTTEXT = 0x00000020;
inline constexpr DWORD BS_MULTILINE = 0x00002000;
inline constexpr DWORD BS_NOTIFY = 0x00004000;
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_GETSTATE = 0x00F2;
inline constexpr UINT BM_SETSTATE = 0x00F3;
inline constexpr UINT BM_SETSTYLE = 0x00F4;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr UINT BST_UNCHECKED = 0x0000;
inline constexpr UINT BST_CHECKED = 0x0001;
inline constexpr UINT BST_INDETERMINATE = 0x0002;
// Pushed and focus are flags above the two-bit check state, so a state of 0x0005 is checked and
// pushed. Mask with 3 before comparing against the three check values.
inline constexpr UINT BST_PUSHED = 0x0004;
inline constexpr UINT BST_FOCUS = 0x0008;
// Zero is a real notification code. A menu command also has zero in the high word of wParam, so
// WM_COMMAND handlers tell the two apart by lParam, which holds the control's handle.
inline constexpr WORD BN_CLICKED = 0;
inline constexpr WORD BN_DOUBLECLICKED = 5;
inline constexpr WORD BN_SETFOCUS = 6;
inline constexpr WORD BN_KILLFOCUS = 7;

// ---- Edit ----
inline constexpr DWORD ES_LEFT = 0x0000;
// Left alignment is zero and so cannot be found with a bit test; look at the low two bits
// together.
inline constexpr DWORD ES_CENTER = 0x0001;
inline constexpr DWORD ES_RIGHT = 0x0002;
inline constexpr DWORD ES_MULTILINE = 0x0004;
inline constexpr DWORD ES_UPPERCASE = 0x0008;
inline constexpr DWORD ES_LOWERCASE = 0x0010;
inline constexpr DWORD ES_PASSWORD = 0x0020;
inline constexpr DWORD ES_AUTOVSCROLL = 0x0040;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_NOHIDESEL = 0x0100;
inline constexpr DWORD ES_READONLY = 0x0800;
inline constexpr DWORD ES_WANTRETURN = 0x1000;
inline constexpr DWORD ES_NUMBER = 0x2000;
inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_SCROLLCARET = 0x00B7;
inline constexpr UINT EM_GETMODIFY = 0x00B8;
inline constexpr UINT EM_SETMODIFY = 0x00B9;
inline constexpr UINT EM_GETLINECOUNT = 0x00BA;
inline constexpr UINT EM_REPLACESEL = 0x00C2;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
// Two names for one message, so a switch may list just one of them.
inline constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
inline constexpr UINT EM_SETPASSWORDCHAR = 0x00CC;
inline constexpr UINT EM_SETREADONLY = 0x00CF;
inline constexpr UINT EM_GETPASSWORDCHAR = 0x00D2;
// Edit codes begin at 0x0100, clear of the small button and combo box codes that share the high
// word of wParam in WM_COMMAND.
inline constexpr WORD EN_SETFOCUS = 0x0100;
inline constexpr WORD EN_KILLFOCUS = 0x0200;
inline constexpr WORD EN_CHANGE = 0x0300;
inline constexpr WORD EN_UPDATE = 0x0400;
inline constexpr WORD EN_MAXTEXT = 0x0501;

// ---- Combo box ----
inline constexpr DWORD CBS_SIMPLE = 0x0001;
inline constexpr DWORD CBS_DROPDOWN = 0x0002;
// The three combo kinds are values in the low two bits. This one equals CBS_SIMPLE | CBS_DROPDOWN,
// so testing for CBS_DROPDOWN alone also accepts a drop list.
inline constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
inline constexpr DWORD CBS_AUTOHSCROLL = 0x0040;
// Read when CB_ADDSTRING picks a position; CB_INSERTSTRING ignores it, and mixing the two messages
// can leave a list out of order.
inline constexpr DWORD CBS_SORT = 0x0100;
inline constexpr DWORD CBS_HASSTRINGS = 0x0200;
inline constexpr UINT CB_GETEDITSEL = 0x0140;
inline constexpr UINT CB_LIMITTEXT = 0x0141;
inline constexpr UINT CB_SETEDITSEL = 0x0142;
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_DELETESTRING = 0x0144;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_INSERTSTRING = 0x014A;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_FINDSTRING = 0x014C;
inline constexpr UINT CB_SELECTSTRING = 0x014D;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_SHOWDROPDOWN = 0x014F;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
inline constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
inline constexpr LRESULT CB_OKAY = 0;
// Equals the "no selection" index, so CB_GETCURSEL on a box without a selection gives this same
// value. It has the type LRESULT and needs a cast where an int index is returned.
inline constexpr LRESULT CB_ERR = -1;
inline constexpr LRESULT CB_ERRSPACE = -2;
// The cast makes this 0xFFFF, the form in which the code fits the high word of wParam.
inline constexpr WORD CBN_ERRSPACE = static_cast<WORD>(-1);
// These numbers overlap the button codes: 5 is both CBN_EDITCHANGE and BN_DOUBLECLICKED. A
// WM_COMMAND handler must know which control sent the code before reading it.
inline constexpr WORD CBN_SELCHANGE = 1;
inline constexpr WORD CBN_DBLCLK = 2;
inline constexpr WORD CBN_SETFOCUS = 3;
inline constexpr WORD CBN_KILLFOCUS = 4;
inline constexpr WORD CBN_EDITCHANGE = 5;
inline constexpr WORD CBN_EDITUPDATE = 6;
inline constexpr WORD CBN_DROPDOWN = 7;
inline constexpr WORD CBN_CLOSEUP = 8;
inline constexpr WORD CBN_SELENDOK = 9;
inline constexpr WORD CBN_SELENDCANCEL = 10;

// ---- ComboBoxEx32 ----
inline constexpr UINT CBEM_SETIMAGELIST = WM_USER + 2;
// Numbers from WM_USER up belong to the window class: WM_USER + 3 is this message for a
// ComboBoxEx32 but TB_PRESSBUTTON for a toolbar. Sending one to the wrong kind of window does not
// fail visibly.
inline constexpr UINT CBEM_GETIMAGELIST = WM_USER + 3;
// The same number as the plain combo box message, so both kinds share one handler for deletion,
// and a switch cannot list both names.
inline constexpr UINT CBEM_DELETEITEM = CB_DELETESTRING;
inline constexpr UINT CBEM_GETCOMBOCONTROL = WM_USER + 6;
inline constexpr UINT CBEM_GETEDITCONTROL = WM_USER + 7;
inline constexpr UINT CBEM_INSERTITEMW = WM_USER + 11;
inline constexpr UINT CBEM_SETITEMW = WM_USER + 12;
inline constexpr UINT CBEM_GETITEMW = WM_USER + 13;
inline constexpr UINT CBEIF_TEXT = 0x00000001;
inline constexpr UINT CBEIF_IMAGE = 0x00000002;
inline constexpr UINT CBEIF_SELECTEDIMAGE = 0x00000004;
inline constexpr UINT CBEIF_OVERLAY = 0x00000008;
inline constexpr UINT CBEIF_INDENT = 0x00000010;
inline constexpr UINT CBEIF_LPARAM = 0x00000020;
// One record serves insert, set and get. The mask names the members that count; iItem is read
// whatever the mask says. An iItem of -1 appends on insert and means the selection on set and get.
struct COMBOBOXEXITEMW {
    UINT mask;
    INT_PTR iItem;
    // Text to read on insert and set, but the caller's writable buffer on get, where cchTextMax
    // gives its capacity.
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int iOverlay;
    int iIndent;
    LPARAM lParam;
};
using PCOMBOBOXEXITEMW = COMBOBOXEXITEMW*;
using PCCOMBOBOXEXITEMW = const COMBOBOXEXITEMW*;

// ---- Image lists ----
inline constexpr UINT ILC_MASK = 0x00000001;
inline constexpr UINT ILC_COLOR = 0x00000000;
inline constexpr UINT ILC_COLORDDB = 0x000000FE;
// The colour values equal the bit depth, so ILC_COLOR24 is 0x18 = 24. ILC_MASK is the separate
// lowest bit: a masked 24-bit list has flags 0x19.
inline constexpr UINT ILC_COLOR4 = 0x00000004;
inline constexpr UINT ILC_COLOR8 = 0x00000008;
inline constexpr UINT ILC_COLOR16 = 0x00000010;
inline constexpr UINT ILC_COLOR24 = 0x00000018;
inline constexpr UINT ILC_COLOR32 = 0x00000020;
// The caller owns the returned list and releases it with ImageList_Destroy. Controls are given the
// bare handle, so keep the list alive while one still uses it.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// Takes the transparent colour in place of the separate mask bitmap that ImageList_Add expects.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColour);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);

// ---- List view ----
inline constexpr UINT LVM_FIRST = 0x1000;
// List view messages have a range of their own, from 0x1000 to LVM_GETVIEW at 0x108F, below the
// tab control's start at 0x1300.
inline constexpr UINT LVM_SETBKCOLOR = LVM_FIRST + 1;
inline constexpr UINT LVM_GETIMAGELIST = LVM_FIRST + 2;
inline constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3;
inline constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
inline constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
inline constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
inline constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
inline constexpr UINT LVM_GETITEMRECT = LVM_FIRST + 14;
inline constexpr UINT LVM_ENSUREVISIBLE = LVM_FIRST + 19;
inline constexpr UINT LVM_REDRAWITEMS = LVM_FIRST + 21;
inline constexpr UINT LVM_DELETECOLUMN = LVM_FIRST + 28;
inline constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
inline constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
inline constexpr UINT LVM_GETHEADER = LVM_FIRST + 31;
inline constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
inline constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;
inline constexpr UINT LVM_SETITEMCOUNT = LVM_FIRST + 47;
inline constexpr UINT LVM_SORTITEMS = LVM_FIRST + 48;
inline constexpr UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
inline constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
inline constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
inline constexpr UINT LVM_GETITEMW = LVM_FIRST + 75;
inline constexpr UINT LVM_SETITEMW = LVM_FIRST + 76;
inline constexpr UINT LVM_INSERTITEMW = LVM_FIRST + 77;
// The comparison function has the same type as for LVM_SORTITEMS but receives item indices instead
// of the items' lParam values, so the two kinds of callback cannot be swapped.
inline constexpr UINT LVM_SORTITEMSEX = LVM_FIRST + 81;
inline constexpr UINT LVM_FINDITEMW = LVM_FIRST + 83;
inline constexpr UINT LVM_GETCOLUMNW = LVM_FIRST + 95;
inline constexpr UINT LVM_SETCOLUMNW = LVM_FIRST + 96;
inline constexpr UINT LVM_INSERTCOLUMNW = LVM_FIRST + 97;
inline constexpr UINT LVM_GETITEMTEXTW = LVM_FIRST + 115;
inline constexpr UINT LVM_SETITEMTEXTW = LVM_FIRST + 116;
inline constexpr UINT LVM_SETVIEW = LVM_FIRST + 142;
inline constexpr UINT LVM_GETVIEW = LVM_FIRST + 143;

inline constexpr DWORD LVS_ICON = 0x0000;
inline constexpr DWORD LVS_REPORT = 0x0001;
inline constexpr DWORD LVS_SMALLICON = 0x0002;
inline constexpr DWORD LVS_LIST = 0x0003;
// The view is a number in the low two bits: LVS_LIST, 3, has the bits of both LVS_REPORT and
// LVS_SMALLICON. Mask before comparing.
inline constexpr DWORD LVS_TYPEMASK = 0x0003;
inline constexpr DWORD LVS_SINGLESEL = 0x0004;
inline constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
inline constexpr DWORD LVS_SORTASCENDING = 0x0010;
inline constexpr DWORD LVS_SORTDESCENDING = 0x0020;
inline constexpr DWORD LVS_SHAREIMAGELISTS = 0x0040;
inline constexpr DWORD LVS_NOLABELWRAP = 0x0080;
inline constexpr DWORD LVS_AUTOARRANGE = 0x0100;
inline constexpr DWORD LVS_EDITLABELS = 0x0200;
inline constexpr DWORD LVS_NOSCROLL = 0x2000;
inline constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;
inline constexpr DWORD LVS_NOSORTHEADER = 0x8000;
// The first four view numbers equal the LVS_ view styles. LV_VIEW_TILE has no style, and its value
// 4 is LVS_SINGLESEL when read as one, so do not put these into the window style.
inline constexpr DWORD LV_VIEW_ICON = 0x0000;
inline constexpr DWORD LV_VIEW_DETAILS = 0x0001;
inline constexpr DWORD LV_VIEW_SMALLICON = 0x0002;
inline constexpr DWORD LV_VIEW_LIST = 0x0003;
inline constexpr DWORD LV_VIEW_TILE = 0x0004;

// Extended styles travel by LVM_SETEXTENDEDLISTVIEWSTYLE, apart from the window style. The values
// overlap: LVS_EX_CHECKBOXES and LVS_SINGLESEL are both 4, and the compiler will not notice a
// mix-up.
inline constexpr DWORD LVS_EX_GRIDLINES = 0x00000001;
inline constexpr DWORD LVS_EX_SUBITEMIMAGES = 0x00000002;
inline constexpr DWORD LVS_EX_CHECKBOXES = 0x00000004;
inline constexpr DWORD LVS_EX_TRACKSELECT = 0x00000008;
inline constexpr DWORD LVS_EX_HEADERDRAGDROP = 0x00000010;
inline constexpr DWORD LVS_EX_FULLROWSELECT = 0x00000020;
inline constexpr DWORD LVS_EX_ONECLICKACTIVATE = 0x00000040;
inline constexpr DWORD LVS_EX_DOUBLEBUFFER = 0x00010000;

// These pick one of the control's image lists and are plain numbers, not bits to combine.
inline constexpr int LVSIL_NORMAL = 0;
inline constexpr int LVSIL_SMALL = 1;
inline constexpr int LVSIL_STATE = 2;

inline constexpr UINT LVIF_TEXT = 0x00000001;
inline constexpr UINT LVIF_IMAGE = 0x00000002;
inline constexpr UINT LVIF_PARAM = 0x00000004;
inline constexpr UINT LVIF_STATE = 0x00000008;
inline constexpr UINT LVIF_INDENT = 0x00000010;
inline constexpr UINT LVIS_FOCUSED = 0x0001;
inline constexpr UINT LVIS_SELECTED = 0x0002;
inline constexpr UINT LVIS_CUT = 0x0004;
inline constexpr UINT LVIS_DROPHILITED = 0x0008;
inline constexpr UINT LVIS_OVERLAYMASK = 0x0F00;
// Bits 12 to 15 hold the index of the state image, giving 0 to 15, next to the overlay index in
// bits 8 to 11. The low bits remain for focus, selection and the like.
inline constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;
// Moves an index into the state image field: 1 becomes 0x1000 and 2 becomes 0x2000. An index above
// 15 would spill past LVIS_STATEIMAGEMASK.
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT i) { return i << 12; }
inline constexpr UINT LVNI_ALL = 0x0000;
// The focused and selected search flags have the same values as the LVIS_ states of those names.
inline constexpr UINT LVNI_FOCUSED = 0x0001;
inline constexpr UINT LVNI_SELECTED = 0x0002;

inline constexpr UINT LVCF_FMT = 0x0001;
inline constexpr UINT LVCF_WIDTH = 0x0002;
// Column masks differ from item masks: text is 4 here but 1 in LVIF_TEXT, and 4 in an item mask
// means LVIF_PARAM.
inline constexpr UINT LVCF_TEXT = 0x0004;
inline constexpr UINT LVCF_SUBITEM = 0x0008;
inline constexpr int LVCFMT_LEFT = 0x0000;
inline constexpr int LVCFMT_RIGHT = 0x0001;
inline constexpr int LVCFMT_CENTER = 0x0002;
// Negative widths are requests given in place of a pixel width, so code handling
// LVM_SETCOLUMNWIDTH must check for them before treating the value as a size.
inline constexpr int LVSCW_AUTOSIZE = -1;
inline constexpr int LVSCW_AUTOSIZE_USEHEADER = -2;

// Each control's notifications count down from their own base, again with unsigned wrapping. List
// view codes run here from -100 to -155, clear of the tooltip codes at -520 and the tab codes at
// -550.
inline constexpr UINT LVN_FIRST = 0U - 100U;
inline constexpr UINT LVN_ITEMCHANGING = LVN_FIRST - 0;
inline constexpr UINT LVN_ITEMCHANGED = LVN_FIRST - 1;
inline constexpr UINT LVN_INSERTITEM = LVN_FIRST - 2;
inline constexpr UINT LVN_DELETEITEM = LVN_FIRST - 3;
inline constexpr UINT LVN_DELETEALLITEMS = LVN_FIRST - 4;
inline constexpr UINT LVN_COLUMNCLICK = LVN_FIRST - 8;
inline constexpr UINT LVN_BEGINDRAG = LVN_FIRST - 9;
inline constexpr UINT LVN_ITEMACTIVATE = LVN_FIRST - 14;
inline constexpr UINT LVN_KEYDOWN = LVN_FIRST - 55;

// The mask names the members that count. The members take 52 bytes with the gap before pszText,
// and alignment rounds the record up to the 56 asserted at the end.
struct LVCOLUMNW {
    UINT mask;
    int fmt;
    int cx;
    LPWSTR pszText;
    int cchTextMax;
    int iSubItem;
    int iImage;
    int iOrder;
    int cxMin;
    int cxDefault;
    int cxIdeal;
};
using LPLVCOLUMNW = LVCOLUMNW*;

struct LVITEMW {
    UINT mask;
    int iItem;
    int iSubItem;
    // Read together with stateMask: only bits set there are meant, so a caller can change one
    // state without knowing the others.
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
    int iGroupId;
    UINT cColumns;
    PUINT puColumns;
    int* piColFmt;
    int iGroup;
};
using LPLVITEMW = LVITEMW*;

// The header must stay first: WM_NOTIFY passes an NMHDR pointer, and handlers cast it to this type
// once the code is known.
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    // Compare the new and old state to see what changed: an item has just been selected when
    // LVIS_SELECTED is set in uNewState and clear in uOldState.
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};
using LPNMLISTVIEW = NMLISTVIEW*;

// Repeats the members of NMLISTVIEW in the same order and adds the key flags at the end, so keep
// the two in step.
struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
};
using LPNMITEMACTIVATE = NMITEMACTIVATE*;

using PFNLVCOMPARE = int(CALLBACK*)(LPARAM, LPARAM, LPARAM);

// The list-view macros of <commctrl.h> that the plug-in uses.
inline BOOL ListView_SetItemState(HWND list, int item, UINT state, UINT mask) {
    // Zeroed first so that the unused members hold no stray values. The record can live on the
    // stack because SendMessageW returns after the message has been handled.
    LVITEMW it{};
    it.stateMask = mask;
    it.state = state;
    return static_cast<BOOL>(SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
}
// State image 1 is the empty box and 2 the ticked one, so checking sends 0x2000 under the mask
// 0xF000. The mask leaves selection and focus as they are.
inline void ListView_SetCheckState(HWND list, int item, BOOL check) {
    ListView_SetItemState(list, item, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK);
}
inline BOOL ListView_GetCheckState(HWND list, int item) {
    // A ticked item gives 0x2000, then 2, then 1, which is TRUE; an empty box gives 0, which is
    // FALSE. Without a state image the unsigned subtraction wraps to 0xFFFFFFFF, so that is FALSE
    // too.
    return ((static_cast<UINT>(SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_STATEIMAGEMASK)) >> 12) - 1) == 1;
}

// ---- Tab control ----
inline constexpr UINT TCM_FIRST = 0x1300;
inline constexpr UINT TCM_GETIMAGELIST = TCM_FIRST + 2;
inline constexpr UINT TCM_SETIMAGELIST = TCM_FIRST + 3;
inline constexpr UINT TCM_GETITEMCOUNT = TCM_FIRST + 4;
inline constexpr UINT TCM_DELETEITEM = TCM_FIRST + 8;
inline constexpr UINT TCM_DELETEALLITEMS = TCM_FIRST + 9;
inline constexpr UINT TCM_GETITEMRECT = TCM_FIRST + 10;
inline constexpr UINT TCM_GETCURSEL = TCM_FIRST + 11;
inline constexpr UINT TCM_SETCURSEL = TCM_FIRST + 12;
inline constexpr UINT TCM_ADJUSTRECT = TCM_FIRST + 40;
inline constexpr UINT TCM_GETITEMW = TCM_FIRST + 60;
inline constexpr UINT TCM_SETITEMW = TCM_FIRST + 61;
inline constexpr UINT TCM_INSERTITEMW = TCM_FIRST + 62;
inline constexpr UINT TCIF_TEXT = 0x0001;
inline constexpr UINT TCIF_IMAGE = 0x0002;
inline constexpr UINT TCIF_RTLREADING = 0x0004;
// The value is 8, whereas the list view's LVIF_PARAM is 4; item masks of the two controls are not
// interchangeable.
inline constexpr UINT TCIF_PARAM = 0x0008;
inline constexpr UINT TCIF_STATE = 0x0010;
inline constexpr UINT TCN_FIRST = 0U - 550U;
inline constexpr UINT TCN_SELCHANGE = TCN_FIRST - 1;
// Sent before the selection moves, when the parent can still refuse by returning TRUE;
// TCN_SELCHANGE follows once it has moved.
inline constexpr UINT TCN_SELCHANGING = TCN_FIRST - 2;
// Like the list view record, pszText is input when setting and a buffer of cchTextMax characters
// when getting.
struct TCITEMW {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
using LPTCITEMW = TCITEMW*;

// ---- Toolbar and tooltips ----
inline constexpr UINT TB_ENABLEBUTTON = WM_USER + 1;
inline constexpr UINT TB_CHECKBUTTON = WM_USER + 2;
inline constexpr UINT TB_PRESSBUTTON = WM_USER + 3;
inline constexpr UINT TB_HIDEBUTTON = WM_USER + 4;
inline constexpr UINT TB_ISBUTTONENABLED = WM_USER + 9;
inline constexpr UINT TB_ISBUTTONCHECKED = WM_USER + 10;
inline constexpr UINT TB_SETSTATE = WM_USER + 17;
inline constexpr UINT TB_GETSTATE = WM_USER + 18;
inline constexpr UINT TB_ADDBITMAP = WM_USER + 19;
inline constexpr UINT TB_DELETEBUTTON = WM_USER + 22;
inline constexpr UINT TB_GETBUTTON = WM_USER + 23;
inline constexpr UINT TB_BUTTONCOUNT = WM_USER + 24;
inline constexpr UINT TB_COMMANDTOINDEX = WM_USER + 25;
inline constexpr UINT TB_GETITEMRECT = WM_USER + 29;
// Tells the toolbar the size of the caller's TBBUTTON, and so belongs before any message that adds
// buttons.
inline constexpr UINT TB_BUTTONSTRUCTSIZE = WM_USER + 30;
inline constexpr UINT TB_SETBUTTONSIZE = WM_USER + 31;
inline constexpr UINT TB_SETBITMAPSIZE = WM_USER + 32;
inline constexpr UINT TB_AUTOSIZE = WM_USER + 33;
inline constexpr UINT TB_GETTOOLTIPS = WM_USER + 35;
inline constexpr UINT TB_SETIMAGELIST = WM_USER + 48;
inline constexpr UINT TB_GETIMAGELIST = WM_USER + 49;
inline constexpr UINT TB_LOADIMAGES = WM_USER + 50;
inline constexpr UINT TB_INSERTBUTTONW = WM_USER + 67;
inline constexpr UINT TB_ADDBUTTONSW = WM_USER + 68;
inline constexpr UINT TB_SETEXTENDEDSTYLE = WM_USER + 84;
inline constexpr UINT TB_GETEXTENDEDSTYLE = WM_USER + 85;

// Button states are bits in one byte and combine: 0x05 is enabled and checked. A button whose
// state lacks TBSTATE_ENABLED is disabled, so a zeroed TBBUTTON does not give a usable one.
inline constexpr BYTE TBSTATE_CHECKED = 0x01;
inline constexpr BYTE TBSTATE_PRESSED = 0x02;
inline constexpr BYTE TBSTATE_ENABLED = 0x04;
inline constexpr BYTE TBSTATE_HIDDEN = 0x08;
inline constexpr BYTE TBSTATE_INDETERMINATE = 0x10;
inline constexpr BYTE TBSTATE_WRAP = 0x20;
inline constexpr BYTE BTNS_BUTTON = 0x00;
inline constexpr BYTE BTNS_SEP = 0x01;
inline constexpr BYTE BTNS_CHECK = 0x02;
inline constexpr BYTE BTNS_GROUP = 0x04;
inline constexpr BYTE BTNS_CHECKGROUP = BTNS_GROUP | BTNS_CHECK;
inline constexpr BYTE BTNS_AUTOSIZE = 0x10;
// Older names for the BTNS_ values, to be used in the same fsStyle member.
inline constexpr BYTE TBSTYLE_BUTTON = 0x00;
inline constexpr BYTE TBSTYLE_SEP = 0x01;
inline constexpr BYTE TBSTYLE_CHECK = 0x02;
inline constexpr BYTE TBSTYLE_GROUP = 0x04;
inline constexpr BYTE TBSTYLE_CHECKGROUP = TBSTYLE_GROUP | TBSTYLE_CHECK;
// From here on the TBSTYLE_ values are window styles of the toolbar itself. They lie above 0xFF
// and would be lost in the one-byte fsStyle of a button.
inline constexpr DWORD TBSTYLE_TOOLTIPS = 0x0100;
inline constexpr DWORD TBSTYLE_WRAPABLE = 0x0200;
inline constexpr DWORD TBSTYLE_ALTDRAG = 0x0400;
inline constexpr DWORD TBSTYLE_FLAT = 0x0800;
inline constexpr DWORD TBSTYLE_LIST = 0x1000;
inline constexpr DWORD TBSTYLE_TRANSPARENT = 0x8000;

// A marker value and not a loaded module, so it must be compared for and not used to look up
// resources directly. It is const because a reinterpret_cast is not allowed in a constexpr
// initialiser.
inline HINSTANCE const HINST_COMMCTRL = reinterpret_cast<HINSTANCE>(-1);
inline constexpr WPARAM IDB_STD_SMALL_COLOR = 0;
inline constexpr WPARAM IDB_STD_LARGE_COLOR = 1;
inline constexpr WPARAM IDB_VIEW_SMALL_COLOR = 4;
inline constexpr WPARAM IDB_VIEW_LARGE_COLOR = 5;
inline constexpr WPARAM IDB_HIST_SMALL_COLOR = 8;
inline constexpr WPARAM IDB_HIST_LARGE_COLOR = 9;
// Positions of images within the standard view bitmaps, for use as iBitmap. They are not the list
// view's view numbers: details is 3 here but LV_VIEW_DETAILS is 1.
inline constexpr int VIEW_LARGEICONS = 0;
inline constexpr int VIEW_SMALLICONS = 1;
inline constexpr int VIEW_LIST = 2;
inline constexpr int VIEW_DETAILS = 3;
inline constexpr int VIEW_SORTNAME = 4;
inline constexpr int VIEW_SORTSIZE = 5;
inline constexpr int VIEW_SORTDATE = 6;
inline constexpr int VIEW_SORTTYPE = 7;
inline constexpr int VIEW_PARENTFOLDER = 8;
inline constexpr int VIEW_NETCONNECT = 9;
inline constexpr int VIEW_NETDISCONNECT = 10;
inline constexpr int VIEW_NEWFOLDER = 11;

struct TBBUTTON {
    int iBitmap;
    int idCommand;
    BYTE fsState;
    BYTE fsStyle;
    // Fills the gap up to offset 16, so that dwData is aligned and the record has the asserted 32
    // bytes.
    BYTE bReserved[6];
    DWORD_PTR dwData;
    INT_PTR iString;
};
using LPTBBUTTON = TBBUTTON*;
using LPCTBBUTTON = const TBBUTTON*;

// With HINST_COMMCTRL as hInst, nID is one of the IDB_ numbers above; otherwise it names a bitmap
// in the given module.
struct TBADDBITMAP {
    HINSTANCE hInst;
    UINT_PTR nID;
};

inline constexpr UINT TTN_FIRST = 0U - 520U;
inline constexpr UINT TTN_GETDISPINFOW = TTN_FIRST - 10;
// An alias, so a handler's switch may name just one of the two.
inline constexpr UINT TTN_NEEDTEXTW = TTN_GETDISPINFOW;
inline constexpr UINT TTF_IDISHWND = 0x0001;
// A tooltip sends this to ask for its text. The handler answers in the record, either by pointing
// lpszText at a string that outlives the call or by filling szText.
struct NMTTDISPINFOW {
    NMHDR hdr;
    LPWSTR lpszText;
    // Room for 79 characters and the terminator; longer text has to go through lpszText.
    WCHAR szText[80];
    HINSTANCE hinst;
    UINT uFlags;
    LPARAM lParam;
};
using LPNMTTDISPINFOW = NMTTDISPINFOW*;

// Pins the layouts for 8-byte pointers, so adding, removing or resizing a member stops the build
// here. A swap of two members of equal size would pass, so order still needs care.
static_assert(sizeof(LVITEMW) == 88 && sizeof(LVCOLUMNW) == 56 && sizeof(TBBUTTON) == 32);
static_assert(sizeof(COMBOBOXEXITEMW) == 56 && sizeof(TCITEMW) == 40 && sizeof(NMTTDISPINFOW) == 216);

#endif  // _WIN32
