// The user-interface stand-in's declarations against the Windows SDK's. This
// file compiles natively, where the values are ours, and with the mingw-w64
// cross compiler (the ctest winui_values), where they are the SDK's: every
// assertion holds in both builds only while the two agree.
#include <cstddef>

#include "platform/host/pssuites.h"
#include "platform/ui/uicontrols.h"
#include "platform/ui/uidialog.h"
#include "platform/ui/uifiles.h"
#include "platform/ui/uimenu.h"
#include "platform/ui/uipaint.h"
#include "platform/ui/uishell.h"

// Record sizes and field offsets (64-bit).
static_assert(sizeof(MSG) == 48 && sizeof(POINT) == 8 && sizeof(RECT) == 16);
// NMHDR is two 8-byte fields and a 4-byte code, padded from 20 to 24. MINMAXINFO is five POINTs, 5
// × 8 = 40.
static_assert(sizeof(NMHDR) == 24 && sizeof(MINMAXINFO) == 40 && sizeof(CREATESTRUCTW) == 80);
// Five 4-byte fields fill 20 bytes, and the text pointer must start at 24. It ends at 32, and two
// more ints put lParam at 40.
static_assert(sizeof(LVITEMW) == 88 && offsetof(LVITEMW, lParam) == 40 && sizeof(LVCOLUMNW) == 56);
// The header (24), five 4-byte fields (20) and a POINT (8) end at 52, so lParam is aligned up to
// 56. NMITEMACTIVATE adds a 4-byte field, padded to 72.
static_assert(sizeof(NMLISTVIEW) == 64 && sizeof(NMITEMACTIVATE) == 72 && offsetof(NMLISTVIEW, lParam) == 56);
// Two ints and two bytes end at 10; six reserved bytes bring dwData to 16 on 64-bit.
static_assert(sizeof(TBBUTTON) == 32 && offsetof(TBBUTTON, dwData) == 16 && sizeof(TBADDBITMAP) == 16);
// NMTTDISPINFOW holds its own buffer of 80 characters, so 160 of its 216 bytes are text.
static_assert(sizeof(COMBOBOXEXITEMW) == 56 && sizeof(TCITEMW) == 40 && sizeof(NMTTDISPINFOW) == 216);
// SHFILEINFOW is 16 bytes of handle, index and attributes, then 260 and 80 characters: 16 + 520 +
// 160 = 696.
static_assert(sizeof(MENUITEMINFOW) == 80 && sizeof(SHFILEINFOW) == 696 && sizeof(PAINTSTRUCT) == 72);
// Both message parameters must hold a pointer, since tests and dialogs pass addresses through
// them.
static_assert(sizeof(INITCOMMONCONTROLSEX) == 8 && sizeof(WPARAM) == 8 && sizeof(LPARAM) == 8);

// Messages.
static_assert(WM_SETFOCUS == 0x0007 && WM_KILLFOCUS == 0x0008 && WM_SETTEXT == 0x000C && WM_GETTEXT == 0x000D);
static_assert(WM_PAINT == 0x000F && WM_CLOSE == 0x0010 && WM_QUERYENDSESSION == 0x0011 && WM_SIZE == 0x0005);
static_assert(WM_GETMINMAXINFO == 0x0024 && WM_NOTIFY == 0x004E && WM_NCHITTEST == 0x0084 && WM_GETDLGCODE == 0x0087);
static_assert(WM_KEYDOWN == 0x0100 && WM_INITDIALOG == 0x0110 && WM_COMMAND == 0x0111 && WM_INITMENUPOPUP == 0x0117);
// Values from WM_USER up are private to a window class, which is why the window tests can give
// WM_USER + 1 a meaning of their own.
static_assert(WM_CTLCOLORSTATIC == 0x0138 && WM_CTLCOLOREDIT == 0x0133 && WM_USER == 0x0400 && WM_DESTROY == 0x0002);
static_assert(WM_NCDESTROY == 0x0082 && WM_CREATE == 0x0001 && WM_SHOWWINDOW == 0x0018 && WM_ENABLE == 0x000A);

// Styles and window fields.
static_assert(WS_POPUP == 0x80000000 && WS_CHILD == 0x40000000 && WS_VISIBLE == 0x10000000 && WS_DISABLED == 0x08000000);
// WS_CAPTION is two bits, one of them WS_BORDER, so a test for a caption must compare both: a
// window with only a border shares one bit.
static_assert(WS_CAPTION == 0x00C00000 && WS_SYSMENU == 0x00080000 && WS_THICKFRAME == 0x00040000);
// WS_TABSTOP and WS_GROUP share their bits with the maximize and minimize box styles; whether the
// window is a child decides the meaning.
static_assert(WS_TABSTOP == 0x00010000 && WS_GROUP == 0x00020000 && WS_BORDER == 0x00800000 && WS_VSCROLL == 0x00200000);
static_assert(WS_EX_CLIENTEDGE == 0x200 && WS_EX_TOOLWINDOW == 0x80 && WS_EX_DLGMODALFRAME == 1);
static_assert(DS_ABSALIGN == 0x01 && DS_SETFONT == 0x40 && DS_MODALFRAME == 0x80 && DS_CONTROL == 0x400 && DS_CENTER == 0x800);
// Negative indexes select the window's own fields, while indexes from 0 address its extra bytes.
static_assert(GWLP_WNDPROC == -4 && GWLP_HINSTANCE == -6 && GWLP_HWNDPARENT == -8 && GWLP_ID == -12);
static_assert(GWL_STYLE == -16 && GWL_EXSTYLE == -20 && GWLP_USERDATA == -21);
// The dialog slots are offsets 8 bytes apart, one pointer each. With 4-byte pointers they would be
// 0, 4 and 8.
static_assert(DWLP_MSGRESULT == 0 && DWLP_DLGPROC == 8 && DWLP_USER == 16);
// These are separate commands, not flags: SW_RESTORE (9) is not SW_SHOWNORMAL with another bit
// added.
static_assert(SW_HIDE == 0 && SW_SHOWNORMAL == 1 && SW_SHOW == 5 && SW_SHOWNA == 8 && SW_RESTORE == 9);
// These are single bits meant to be combined: SWP_NOMOVE | SWP_NOZORDER is 6.
static_assert(SWP_NOSIZE == 1 && SWP_NOMOVE == 2 && SWP_NOZORDER == 4 && SWP_NOACTIVATE == 0x10 && SWP_SHOWWINDOW == 0x40);
static_assert(GW_HWNDNEXT == 2 && GW_OWNER == 4 && GW_CHILD == 5);
static_assert(SM_CXSCREEN == 0 && SM_CYSCREEN == 1 && SM_CXHSCROLL == 21 && SM_CYVSCROLL == 20 && SM_CYCAPTION == 4);
static_assert(HTCLIENT == 1 && HTCAPTION == 2 && HTBOTTOMRIGHT == 17);
static_assert(VK_RETURN == 0x0D && VK_ESCAPE == 0x1B && VK_TAB == 0x09);

// Dialogs and message boxes.
static_assert(IDOK == 1 && IDCANCEL == 2 && IDYES == 6 && IDNO == 7 && IDABORT == 3);
// Buttons, icon and default button use separate hex digits, so they combine freely: MB_YESNO |
// MB_ICONWARNING | MB_DEFBUTTON2 is 0x134.
static_assert(MB_OK == 0 && MB_OKCANCEL == 1 && MB_YESNOCANCEL == 3 && MB_YESNO == 4 && MB_ICONERROR == 0x10);
// The icon digit is a number, not a set of bits: the warning value 0x30 contains both 0x10 and
// 0x20, so it must be masked out and compared whole.
static_assert(MB_ICONQUESTION == 0x20 && MB_ICONWARNING == 0x30 && MB_ICONINFORMATION == 0x40 && MB_DEFBUTTON2 == 0x100);
// Two names share the value 4, so a control's answer cannot tell them apart.
static_assert(DLGC_WANTMESSAGE == 4 && DLGC_WANTALLKEYS == 4 && DLGC_DEFPUSHBUTTON == 0x10 && DLGC_BUTTON == 0x2000);
// The answer to DM_GETDEFID has DC_HASDEFID in the high word and the button's id in the low word:
// for IDOK, 0x534B0001.
static_assert(DM_GETDEFID == WM_USER && DC_HASDEFID == 0x534B);

// Controls.
static_assert(BS_DEFPUSHBUTTON == 1 && BS_AUTOCHECKBOX == 3 && BS_AUTORADIOBUTTON == 9 && BS_GROUPBOX == 7);
static_assert(BM_GETCHECK == 0xF0 && BM_SETCHECK == 0xF1 && BM_CLICK == 0xF5 && BST_CHECKED == 1 && BN_CLICKED == 0);
static_assert(ES_MULTILINE == 4 && ES_PASSWORD == 0x20 && ES_AUTOHSCROLL == 0x80 && ES_READONLY == 0x800 && ES_WANTRETURN == 0x1000);
static_assert(EM_SETSEL == 0xB1 && EM_LIMITTEXT == 0xC5 && EM_SETREADONLY == 0xCF && EN_CHANGE == 0x300 && EN_KILLFOCUS == 0x200);
static_assert(SS_LEFT == 0 && SS_ICON == 3 && SS_ETCHEDHORZ == 0x10 && STM_SETICON == 0x170 && STM_SETIMAGE == 0x172);
// CBS_DROPDOWNLIST (3) includes the bit of CBS_DROPDOWN (2), so testing that bit alone matches
// both kinds.
static_assert(CBS_DROPDOWN == 2 && CBS_DROPDOWNLIST == 3 && CBS_SORT == 0x100);
static_assert(CB_ADDSTRING == 0x143 && CB_DELETESTRING == 0x144 && CB_GETCOUNT == 0x146 && CB_GETCURSEL == 0x147);
static_assert(CB_GETLBTEXT == 0x148 && CB_RESETCONTENT == 0x14B && CB_SETCURSEL == 0x14E && CB_GETITEMDATA == 0x150);
static_assert(CB_ERR == -1 && CBN_SELCHANGE == 1);
static_assert(CBEM_SETIMAGELIST == WM_USER + 2 && CBEM_INSERTITEMW == WM_USER + 11 && CBEM_GETITEMW == WM_USER + 13);
// CBEM_DELETEITEM is the plain combo box message under a second name, so one handler serves both.
static_assert(CBEM_DELETEITEM == CB_DELETESTRING && CBEIF_TEXT == 1 && CBEIF_IMAGE == 2 && CBEIF_INDENT == 0x10 && CBEIF_LPARAM == 0x20);
static_assert(ILC_MASK == 1 && ILC_COLOR24 == 0x18 && ILC_COLOR32 == 0x20);
// Checks the offsets from LVM_FIRST; the value of LVM_FIRST itself is not tested here.
static_assert(LVM_SETIMAGELIST == LVM_FIRST + 3 && LVM_GETITEMCOUNT == LVM_FIRST + 4 && LVM_GETNEXTITEM == LVM_FIRST + 12);
static_assert(LVM_SETCOLUMNWIDTH == LVM_FIRST + 30 && LVM_SETITEMSTATE == LVM_FIRST + 43 && LVM_SORTITEMS == LVM_FIRST + 48);
static_assert(LVM_SETEXTENDEDLISTVIEWSTYLE == LVM_FIRST + 54 && LVM_GETITEMW == LVM_FIRST + 75 && LVM_INSERTITEMW == LVM_FIRST + 77);
static_assert(LVM_INSERTCOLUMNW == LVM_FIRST + 97 && LVM_SETITEMTEXTW == LVM_FIRST + 116 && LVM_SETVIEW == LVM_FIRST + 142);
static_assert(LVM_DELETEALLITEMS == LVM_FIRST + 9 && LVM_GETITEMSTATE == LVM_FIRST + 44 && LVM_GETITEMTEXTW == LVM_FIRST + 115);
static_assert(LVS_REPORT == 1 && LVS_SINGLESEL == 4 && LVS_SHOWSELALWAYS == 8 && LVS_SHAREIMAGELISTS == 0x40 && LVS_NOCOLUMNHEADER == 0x4000);
static_assert(LVS_EX_CHECKBOXES == 4 && LVS_EX_FULLROWSELECT == 0x20 && LVSIL_NORMAL == 0 && LVSIL_SMALL == 1);
static_assert(LVIF_TEXT == 1 && LVIF_IMAGE == 2 && LVIF_PARAM == 4 && LVIF_STATE == 8 && LVIS_SELECTED == 2 && LVIS_FOCUSED == 1);
// The state image index occupies bits 12 to 15 and counts from 1: with check boxes, 0x1000 is
// unchecked and 0x2000 checked.
static_assert(LVIS_STATEIMAGEMASK == 0xF000 && LVNI_SELECTED == 2 && LVCF_TEXT == 4 && LVCF_WIDTH == 2 && LVCFMT_RIGHT == 1);
static_assert(LVSCW_AUTOSIZE == -1 && LVSCW_AUTOSIZE_USEHEADER == -2 && LV_VIEW_DETAILS == 1 && LV_VIEW_LIST == 3);
// Notification codes count down from zero in unsigned arithmetic, so 0U - 101U wraps to
// 4294967195. A signed comparison with -101 would need a cast.
static_assert(LVN_ITEMCHANGED == 0U - 101U && LVN_COLUMNCLICK == 0U - 108U && NM_DBLCLK == 0U - 3U && NM_CLICK == 0U - 2U);
static_assert(TCM_INSERTITEMW == TCM_FIRST + 62 && TCM_GETCURSEL == TCM_FIRST + 11 && TCM_SETCURSEL == TCM_FIRST + 12);
static_assert(TCN_SELCHANGE == 0U - 551U && TCN_SELCHANGING == 0U - 552U && TCIF_TEXT == 1);
static_assert(TB_ENABLEBUTTON == WM_USER + 1 && TB_CHECKBUTTON == WM_USER + 2 && TB_BUTTONSTRUCTSIZE == WM_USER + 30);
static_assert(TB_LOADIMAGES == WM_USER + 50 && TB_ADDBUTTONSW == WM_USER + 68 && TB_ISBUTTONCHECKED == WM_USER + 10);
// BTNS_CHECKGROUP is the check bit (2) plus the group bit (4).
static_assert(TBSTATE_CHECKED == 1 && TBSTATE_ENABLED == 4 && BTNS_CHECKGROUP == 6 && TBSTYLE_FLAT == 0x800 && TBSTYLE_TOOLTIPS == 0x100);
static_assert(CCS_NORESIZE == 4 && CCS_NOPARENTALIGN == 8 && CCS_NODIVIDER == 0x40);
static_assert(IDB_VIEW_SMALL_COLOR == 4 && VIEW_LARGEICONS == 0 && VIEW_DETAILS == 3 && VIEW_PARENTFOLDER == 8);
static_assert(TTN_GETDISPINFOW == 0U - 530U);
static_assert(ICC_LISTVIEW_CLASSES == 1 && ICC_BAR_CLASSES == 4 && ICC_TAB_CLASSES == 8 && ICC_USEREX_CLASSES == 0x200);

// Menus, painting, shell, clipboard, modules, files.
static_assert(MF_BYPOSITION == 0x400 && MF_POPUP == 0x10 && MF_SEPARATOR == 0x800 && MF_GRAYED == 1 && MF_STRING == 0);
static_assert(MIIM_STATE == 1 && MIIM_ID == 2 && MIIM_TYPE == 0x10 && MIIM_STRING == 0x40 && MFT_STRING == 0);
// Grayed and disabled are the same two bits, so either name sets the same state.
static_assert(MFS_GRAYED == 3 && MFS_DISABLED == 3 && MFS_CHECKED == 8);
static_assert(DFC_SCROLL == 3 && DFCS_SCROLLSIZEGRIP == 8 && WHITE_BRUSH == 0);
static_assert(SHGFI_SMALLICON == 1 && SHGFI_USEFILEATTRIBUTES == 0x10 && SHGFI_ICON == 0x100 && SHGFI_SYSICONINDEX == 0x4000);
// GHND is GMEM_MOVEABLE (2) plus the zero-fill flag (0x40).
static_assert(CF_UNICODETEXT == 13 && GMEM_MOVEABLE == 2 && GHND == 0x42);
static_assert(DLL_PROCESS_ATTACH == 1 && DLL_PROCESS_DETACH == 0 && ETDT_ENABLETAB == 6);
static_assert(FILE_ATTRIBUTE_READONLY == 1 && FILE_ATTRIBUTE_DIRECTORY == 0x10 && FILE_ATTRIBUTE_NORMAL == 0x80);

// The host's codes are ours on both builds; one layout for both.
static_assert(sizeof(SPMessageData) == 32 && offsetof(SPMessageData, basic) == 24);
// The first character goes into the highest byte: 'O' is 0x4F and the final space 0x20.
static_assert(PSCode("Opn ") == 0x4F706E20u && kSPBadParameterError == 0x5061726D);
