/*
 * Exercises the clipboard, shell icons, ShellExecute, the loadable theme library and the
 * Windows-path file calls. Most checks pair a success with its failure, because callers depend on
 * the exact return value or last error. The clipboard and global memory checks follow who owns a
 * block at each step. The file checks create a file through its host path and reach it through its
 * Windows path, so both names must lead to the same file.
 */
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <string>

#include "platform/ui/uifiles.h"
#include "platform/win32/unicode.h"
#include "testlib/testlib.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

using namespace uitest;
namespace ui = platform::ui;

// Follows the order the clipboard needs: open, empty, hand over a block, close. The block has room
// for the terminator, so even empty text allocates 2 bytes. Once SetClipboardData succeeds the
// clipboard owns the block, and freeing it here would be wrong.
bool PutText(std::u16string_view text) {
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(WCHAR));
    auto* out = static_cast<WCHAR*>(GlobalLock(block));
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    // The block is unlocked before it is handed over, as the clipboard expects of movable memory.
    GlobalUnlock(block);
    bool ok = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    CloseClipboard();
    return ok;
}

TEST_F(UiTest, ClipboardTakesTextInGlobalMemoryAndOwnsIt) {
    ASSERT_TRUE(PutText(u"Tarnlink - Photoshop.\nVersion: 1"));
    EXPECT_EQ(ui::ClipboardText(), u"Tarnlink - Photoshop.\nVersion: 1");
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr)) << "open already";
    // The handle still belongs to the clipboard, so the test may lock it but must not free it.
    HANDLE held = GetClipboardData(CF_UNICODETEXT);
    EXPECT_NE(GlobalLock(held), nullptr);
    EmptyClipboard();
    EXPECT_EQ(GlobalLock(held), nullptr) << "emptying frees the clipboard's block";
    CloseClipboard();
    EXPECT_EQ(ui::ClipboardText(), u"");
    HGLOBAL loose = GlobalAlloc(GMEM_MOVEABLE, 4);
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, loose), nullptr) << "the clipboard is closed";
    // A refused SetClipboardData leaves the block with its caller, who must free it. GlobalFree
    // returns null on success.
    EXPECT_EQ(GlobalFree(loose), nullptr);
    HGLOBAL fixed = GlobalAlloc(GPTR, 8);
    EXPECT_EQ(GlobalLock(fixed), fixed) << "a fixed block's handle is its address";
    EXPECT_EQ(GlobalSize(fixed), 8u);
    EXPECT_EQ(GlobalFree(fixed), nullptr);
    // On failure GlobalFree returns the handle it was given, so getting the same value back means
    // nothing was freed.
    EXPECT_EQ(GlobalFree(fixed), fixed) << "freed already";
}

TEST_F(UiTest, ShellIconsAreDeterministicPerKind) {
    SHFILEINFOW info{};
    // Without SHGFI_USEFILEATTRIBUTES the path has to exist. The return value is then the system
    // image list, and iIcon is an index into it.
    auto small = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(u"C:\\Windows", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    ASSERT_NE(small, nullptr) << "the Windows folder always counts as present";
    EXPECT_EQ(info.iIcon, 3);
    auto large = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(u"C:\\Windows", 0, &info, sizeof info, SHGFI_SYSICONINDEX));
    EXPECT_NE(large, small);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(small, &cx, &cy);
    EXPECT_EQ(cx, 16);
    struct Case {
        const char16_t* name;
        DWORD attributes;
        bool sameAs;  // the same icon as "a.psd"
    };
    // With SHGFI_USEFILEATTRIBUTES the name and attributes alone decide the icon, so these files
    // need not exist.
    SHGetFileInfoW(u"a.psd", FILE_ATTRIBUTE_NORMAL, &info, sizeof info, SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    int psd = info.iIcon;
    // B.PSD matches a.psd although base name and case differ; another extension or the directory
    // attribute gives a different icon.
    for (Case c : {Case{u"B.PSD", FILE_ATTRIBUTE_NORMAL, true}, Case{u"x.tif", FILE_ATTRIBUTE_NORMAL, false},
                   Case{u"folder", FILE_ATTRIBUTE_DIRECTORY, false}}) {
        SHGetFileInfoW(c.name, c.attributes, &info, sizeof info, SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
        EXPECT_EQ(info.iIcon == psd, c.sameAs) << platform::Utf16ToUtf8(c.name);
    }
    EXPECT_EQ(SHGetFileInfoW(u"C:\\no\\such\\file.psd", 0, &info, sizeof info, SHGFI_SYSICONINDEX), 0u);
    SHGetFileInfoW(u"a.psd", FILE_ATTRIBUTE_NORMAL, &info, sizeof info, SHGFI_USEFILEATTRIBUTES | SHGFI_ICON);
    // SHGFI_ICON gives the caller an icon to destroy. The second call fails because the handle is
    // already gone.
    EXPECT_TRUE(DestroyIcon(info.hIcon));
    EXPECT_FALSE(DestroyIcon(info.hIcon));
}

TEST_F(UiTest, ShellExecuteIsRecordedAndThemeLibraryCanBeAbsent) {
    HINSTANCE result = ShellExecuteW(nullptr, u"open", u"https://example.invalid/help", nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW reports success as a value above 32; smaller ones are error codes, not
    // handles.
    EXPECT_GT(reinterpret_cast<std::uintptr_t>(result), 32u);
    ASSERT_EQ(ui::ShellExecutes().size(), 1u);
    EXPECT_EQ(ui::ShellExecutes()[0].file, u"https://example.invalid/help");

    HWND page = CreateWindowExW(0, u"Frame", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HMODULE theme = LoadLibraryW(u"uxtheme.dll");
    ASSERT_NE(theme, nullptr);
    using Enable = HRESULT(WINAPI*)(HWND, DWORD);
    // The cast goes through void (*)(), which GCC's function-cast warning accepts as a match for
    // any function type.
    auto enable = reinterpret_cast<Enable>(reinterpret_cast<void (*)()>(GetProcAddress(theme, "EnableThemeDialogTexture")));
    ASSERT_NE(enable, nullptr);
    EXPECT_EQ(enable(page, ETDT_ENABLETAB), S_OK);
    EXPECT_EQ(ui::ThemeDialogTexture(page), ETDT_ENABLETAB);
    EXPECT_EQ(GetProcAddress(theme, "Nothing"), nullptr);
    EXPECT_TRUE(FreeLibrary(theme));
    // One load and one free balance out, so no module may remain counted.
    EXPECT_EQ(ui::LoadedModuleCount(), 0);
    ui::SetThemeLibraryPresent(false);
    EXPECT_EQ(LoadLibraryW(u"UxTheme.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(UiTest, TempPathAttributesAndCurrentDirectoryUseWindowsPaths) {
    testlib::TempDir dir('T');
    WCHAR buffer[260];
    // With no buffer the result counts the terminator; on success it does not, hence length + 1.
    DWORD needed = GetTempPathW(0, nullptr);
    DWORD length = GetTempPathW(260, buffer);
    EXPECT_EQ(needed, length + 1);
    EXPECT_EQ(buffer[length - 1], u'\\');
    // A buffer of exactly length characters is one short, so the call returns the required size
    // again.
    EXPECT_EQ(GetTempPathW(length, buffer), length + 1) << "no room for the terminator";

    testlib::WriteHostFile(dir.HostPath("Ver-3-a.psd"), "x");
    std::u16string file = platform::Utf8ToUtf16(dir.Win("Ver-3-a.psd"));
    EXPECT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    struct stat st {};
    stat(dir.HostPath("Ver-3-a.psd").c_str(), &st);
    // Read-only is mapped to the host file's mode by removing the owner's write permission.
    EXPECT_EQ(st.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(GetFileAttributesW(file.c_str()), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(file.c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_FALSE(SetFileAttributesW(u"T:\\missing.psd", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // The current directory belongs to the whole process, so it is saved here and restored at the
    // end for the tests that follow.
    WCHAR saved[260];
    GetCurrentDirectoryW(260, saved);
    std::u16string folder = platform::Utf8ToUtf16(dir.Win());
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    GetCurrentDirectoryW(260, buffer);
    EXPECT_EQ(std::u16string(buffer), folder);
    EXPECT_TRUE(SetCurrentDirectoryW(saved));
}

}  // namespace
