/*
 * Checks how dialog templates are found by type and name, registered at run time and turned into
 * dialogs. Small byte builders assemble a template, wrap it as a .res record and pass the buffer
 * to the registry, so a test can also hand over a damaged one. Modal tests queue their steps with
 * ExpectDialog before running the dialog, because the modal call returns only once a step has
 * ended it. An image that a test registers is unregistered by the address of its data.
 */
#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/ui/ui_fixture.h"

namespace {

using namespace uitest;
namespace ui = platform::ui;

// Little-endian words, as the resource formats store them.
struct Bytes {
    std::vector<unsigned char> data;
    // Appends the low byte first and drops bits above 16, so 0x0809 is stored as 09 08.
    Bytes& Word(unsigned v) {
        data.push_back(static_cast<unsigned char>(v));
        data.push_back(static_cast<unsigned char>(v >> 8));
        return *this;
    }
    // The low word goes first, which keeps the whole 32-bit value little-endian.
    Bytes& Dword(unsigned v) { return Word(v & 0xFFFF).Word(v >> 16); }
    // Widens each byte to one UTF-16 unit, so it suits plain ASCII, and adds the terminating zero
    // word: "OK" takes 6 bytes.
    Bytes& Text(const char* text) {
        for (; *text; ++text) Word(static_cast<unsigned char>(*text));
        return Word(0);
    }
    // Pads relative to the start of the buffer, so alignment holds in memory only if the buffer
    // itself starts on a 4-byte boundary.
    Bytes& Align() {
        while (data.size() % 4) data.push_back(0);
        return *this;
    }
};

// One .res record with ordinal type and name.
void Record(Bytes& res, unsigned type, unsigned name, const std::vector<unsigned char>& body) {
    // The header is 32 bytes: two sizes (8), type and name (4 each), then 16 bytes of version,
    // flags and language fields. The data size leaves out the padding that Align adds after the
    // body.
    res.Dword(static_cast<unsigned>(body.size())).Dword(32);
    // A leading 0xFFFF marks the next word as an ordinal instead of the start of a string.
    res.Word(0xFFFF).Word(type).Word(0xFFFF).Word(name);
    res.Dword(0).Word(0x1030).Word(0x0809).Dword(0).Dword(0);
    res.data.insert(res.data.end(), body.begin(), body.end());
    res.Align();
}

// A plain DLGTEMPLATE (not the extended form): a fixed dialog in the system
// font with one button, ordinal class 0x80.
std::vector<unsigned char> PlainTemplate() {
    Bytes t;
    // DS_SETFONT is not set, so no font fields follow the title; adding the flag would require
    // them.
    t.Dword(WS_POPUP | WS_CAPTION | DS_MODALFRAME).Dword(0).Word(1).Word(0).Word(0).Word(100).Word(40);
    t.Word(0).Word(0).Text("Plain");
    // Items start on a 4-byte boundary: the header and title end at byte 34, so two zero bytes
    // bring the button to 36.
    t.Align();
    t.Dword(BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP).Dword(0).Word(10).Word(20).Word(50).Word(14).Word(IDOK);
    // The last word is the size of the creation data, here none, and ends the template at 66
    // bytes.
    t.Word(0xFFFF).Word(0x80).Text("OK").Word(0);
    return t.data;
}

TEST_F(UiTest, ResourcesAreFoundByTypeAndNameInTheCompiledScript) {
    HRSRC dialog = FindResourceW(TestInstance(), MAKEINTRESOURCEW(500), RT_DIALOG);
    ASSERT_NE(dialog, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(TestInstance(), dialog)));
    ASSERT_NE(bytes, nullptr);
    EXPECT_GT(SizeofResource(TestInstance(), dialog), 100u);
    // Joins byte 0 with the word at bytes 2 and 3: version 1 and signature 0xFFFF give 0xFFFF01.
    EXPECT_EQ(bytes[0] | (bytes[2] << 8 | bytes[3] << 16), 1 | 0xFFFF << 8) << "DLGTEMPLATEEX version and signature";

    // Clears the error first, so that the code read below must come from the failed lookup.
    SetLastError(0);
    EXPECT_EQ(FindResourceW(TestInstance(), MAKEINTRESOURCEW(599), RT_DIALOG), nullptr);
    EXPECT_EQ(GetLastError(), 1814u) << "ERROR_RESOURCE_NAME_NOT_FOUND";
    EXPECT_EQ(FindResourceW(TestInstance(), MAKEINTRESOURCEW(500), u"NOSUCHTYPE"), nullptr);
    EXPECT_EQ(GetLastError(), 1813u) << "ERROR_RESOURCE_TYPE_NOT_FOUND";
    EXPECT_NE(FindResourceW(TestInstance(), MAKEINTRESOURCEW(2013), RT_BITMAP), nullptr);
}

TEST_F(UiTest, ARegisteredImageAnswersNewestFirstAndABrokenOneIsRefused) {
    Bytes res;
    // Type 5 is RT_DIALOG, and name 500 also exists in the compiled script, so the caption "Plain"
    // proves that the newer image wins.
    Record(res, 5, 500, PlainTemplate());
    ASSERT_TRUE(ui::RegisterResourceImage(res.data.data(), res.data.size()));
    Handler h = EndOnCommand;
    ui::ExpectDialog(500, {ui::Inspect([](HWND d) {
                               WCHAR caption[32];
                               GetWindowTextW(d, caption, 32);
                               EXPECT_EQ(std::u16string(caption), u"Plain");
                               HWND ok = GetDlgItem(d, IDOK);
                               WCHAR cls[32];
                               GetClassNameW(ok, cls, 32);
                               EXPECT_EQ(std::u16string(cls), u"Button");
                               // The system font's base units, 8 × 16: 10,20 is 20,40 pixels.
                               RECT r;
                               GetWindowRect(ok, &r);
                               POINT p{r.left, r.top};
                               ScreenToClient(d, &p);
                               EXPECT_EQ(p.x, 20);
                               EXPECT_EQ(p.y, 40);
                               EXPECT_EQ(r.right - r.left, 100);
                           }),
                           ui::Click(IDOK)});
    EXPECT_EQ(RunDialog(500, h), IDOK);
    ui::UnregisterResourceImage(res.data.data());
    EXPECT_EQ(ui::Dialogs().back().caption, u"Plain");

    Bytes cut = res;
    // The record is 32 + 66 bytes padded to 100; cutting 8 leaves 60 of the 66 body bytes its
    // header promises.
    cut.data.resize(cut.data.size() - 8);
    EXPECT_FALSE(ui::RegisterResourceImage(cut.data.data(), cut.data.size())) << "a record runs past the end";

    Bytes shortTemplate;
    std::vector<unsigned char> body = PlainTemplate();
    // 30 bytes end inside the title, which starts at byte 22. The record's size matches the
    // shortened body, so registration succeeds and the fault shows up only when the dialog is
    // made.
    body.resize(30);
    Record(shortTemplate, 5, 598, body);
    ASSERT_TRUE(ui::RegisterResourceImage(shortTemplate.data.data(), shortTemplate.data.size()));
    EXPECT_EQ(RunDialog(598, h), -1) << "a template cut short is not made";
    ui::UnregisterResourceImage(shortTemplate.data.data());
    EXPECT_TRUE(ui::TakeFailures().empty());
}

TEST_F(UiTest, IndirectTemplatesMakeTheSameDialogAsTheirResource) {
    HRSRC resource = FindResourceW(TestInstance(), MAKEINTRESOURCEW(500), RT_DIALOG);
    auto bytes = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(TestInstance(), resource)));
    Handler h = EndOnCommand;
    HWND byId = CreateDialogParamW(TestInstance(), MAKEINTRESOURCEW(500), nullptr, HandlerProc, reinterpret_cast<LPARAM>(&h));
    HWND indirect = CreateDialogIndirectParamW(TestInstance(), bytes, nullptr, HandlerProc, reinterpret_cast<LPARAM>(&h));
    ASSERT_TRUE(byId && indirect);
    auto controls = [](HWND d) {
        std::string text = ui::DescribeWindow(d);
        // Both dialogs exist at once but only one window can hold the focus, so the 8-character
        // marker is removed. The first line, which describes the dialog itself, is dropped as
        // well.
        for (std::size_t at; (at = text.find(" focused")) != std::string::npos;) text.erase(at, 8);
        return text.substr(text.find('\n'));
    };
    EXPECT_EQ(controls(byId), controls(indirect)) << "the same controls in the same places";
    DestroyWindow(byId);
    DestroyWindow(indirect);

    std::vector<unsigned char> plain = PlainTemplate();
    // A template passed by pointer has no resource name, so the expectation is queued under 0.
    ui::ExpectDialog(0, {ui::Click(IDOK)});
    EXPECT_EQ(DialogBoxIndirectParamW(TestInstance(), reinterpret_cast<LPCDLGTEMPLATEW>(plain.data()), nullptr,
                                      HandlerProc, reinterpret_cast<LPARAM>(&h)),
              IDOK);
    EXPECT_TRUE(ui::TakeFailures().empty());
}

TEST_F(UiTest, MapDialogRectUsesTheBaseUnitsOfTheTemplatesFont) {
    Handler h = EndOnCommand;
    HWND dialog = CreateDialogParamW(TestInstance(), MAKEINTRESOURCEW(500), nullptr, HandlerProc, reinterpret_cast<LPARAM>(&h));
    // Horizontal units are quarters of the base width and vertical ones eighths of the height: 40
    // × 7 / 4 = 70 and 80 × 13 / 8 = 130.
    RECT r{4, 8, 40, 80};
    ASSERT_TRUE(MapDialogRect(dialog, &r));
    // 7 × 13 for the 8-point faces, as Wine's dialog manager measures them.
    EXPECT_EQ(r.left, 7);
    EXPECT_EQ(r.top, 13);
    EXPECT_EQ(r.right, 70);
    EXPECT_EQ(r.bottom, 130);
    HWND edit = GetDlgItem(dialog, 11);
    EXPECT_FALSE(MapDialogRect(edit, &r)) << "only a dialog has base units";
    EXPECT_EQ(GetDialogBaseUnits(), 8 | 16 << 16) << "the system font's, as a template without a font gets";
    DestroyWindow(dialog);
}

}  // namespace
