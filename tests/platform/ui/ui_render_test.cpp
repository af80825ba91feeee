/*
 * Draws dialogs as SVG and checks the drawing from the outside: Python's XML parser extracts the
 * texts, while plain string searches look for shapes, attributes and things that must not appear.
 * One test renders from inside a modal dialog through queued actions; the other keeps a modeless
 * dialog open and renders it again after each change. A rendered string is a picture of one
 * moment, so a change to the windows needs a new RenderSvg call.
 */
#include <gmock/gmock.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testlib/testlib.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

using namespace uitest;
namespace ui = platform::ui;
using ::testing::HasSubstr;
using ::testing::Not;

// Templates and bitmaps: tests/platform/fixtures/ui.rc.

// python3's XML parser judges the SVG and lists its texts, one per line.
std::string SvgTexts(const std::string& svg) {
    // The SVG goes in on standard input, so its quotes need no shell escaping. Malformed XML or a
    // root other than svg gives a nonzero status. Tags are compared by their ending because
    // ElementTree puts the namespace in front, and the printed texts have their entities decoded.
    auto result = testlib::RunTool(
        "python3 -c \"import sys, xml.etree.ElementTree as E; r = E.fromstring(sys.stdin.read()); "
        "assert r.tag.endswith('svg'); "
        "print('\\n'.join(t.text for t in r.iter() if t.tag.endswith('text')))\"",
        svg);
    EXPECT_EQ(result.status, 0) << svg;
    return result.out;
}

TEST_F(UiTest, ADialogRendersAsWellFormedSvgWithItsTexts) {
    std::string svg, description;
    Handler h = [&](HWND d, UINT m, WPARAM wp, LPARAM lp) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            HWND list = GetDlgItem(d, 47003);
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH;
            column.pszText = const_cast<LPWSTR>(u"Files:");
            column.cx = 200;
            SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.pszText = const_cast<LPWSTR>(u"C:\\work\\a&b.psd");
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        return EndOnCommand(d, m, wp, lp);
    };
    testlib::TempDir dir;
    std::string path = dir.HostPath("confirm.svg");
    // Drawing and description are taken before OK, since the window is destroyed when the dialog
    // ends. Nothing changes between Snapshot and Inspect, which is why the file and the string can
    // be compared for equality.
    ui::ExpectDialog(700, {ui::Type(47066, u"hunter2"), ui::Click(47044), ui::Snapshot(path),
                           ui::Inspect([&](HWND d) {
                               svg = ui::RenderSvg(d);
                               description = ui::DescribeWindow(d);
                           }),
                           ui::Click(IDOK)});
    RunDialog(700, h);
    EXPECT_THAT(ui::TakeFailures(), testing::IsEmpty());
    std::string texts = SvgTexts(svg);
    EXPECT_THAT(texts, HasSubstr("Tarnlink - <Confirm>"));
    EXPECT_THAT(texts, HasSubstr("Files & folders:")) << "&& draws one ampersand";
    EXPECT_THAT(texts, HasSubstr("Don't show again")) << "mnemonic markers are not drawn";
    EXPECT_THAT(texts, HasSubstr("C:\\work\\ab.psd"));
    EXPECT_THAT(texts, HasSubstr("*******"));
    // This searches the raw SVG and not just its texts, so the password would also be found in an
    // attribute.
    EXPECT_THAT(svg, Not(HasSubstr("hunter2")));
    std::ifstream file(path);
    std::stringstream written;
    written << file.rdbuf();
    EXPECT_EQ(written.str(), svg) << "the snapshot is the same drawing";

    EXPECT_THAT(description, HasSubstr("Dialog #700 \"Tarnlink - <Confirm>\""));
    // Unlike the drawing, the description keeps the mnemonic marker.
    EXPECT_THAT(description, HasSubstr("CheckBox 47044 \"&Don't show again\""));
    EXPECT_THAT(description, HasSubstr("checked"));
    EXPECT_THAT(description, HasSubstr("columns: \"Files:\"(200)"));
    EXPECT_THAT(description, HasSubstr("- C:\\work\\a&b.psd"));
    EXPECT_THAT(description, Not(HasSubstr("hunter2")));
}

// Each text of the SVG with its y, one "y|text" per line.
std::vector<std::string> SvgLines(const std::string& svg) {
    auto result = testlib::RunTool(
        "python3 -c \"import sys, xml.etree.ElementTree as E; r = E.fromstring(sys.stdin.read()); "
        "print('\\n'.join(t.get('y') + '|' + t.text for t in r.iter() if t.tag.endswith('text')))\"",
        svg);
    EXPECT_EQ(result.status, 0) << svg;
    std::vector<std::string> lines;
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(UiTest, PicturesWrapStaticTextDrawRadioCirclesToolbarImagesAndSiblingsInZOrder) {
    // HandlerProc keeps a pointer to h for the dialog and later for the page, so h must live until
    // DestroyWindow.
    Handler h = EndOnCommand;
    HWND dialog = CreateDialogParamW(TestInstance(), MAKEINTRESOURCEW(701), nullptr, HandlerProc, reinterpret_cast<LPARAM>(&h));
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    CheckDlgButton(dialog, 73, BST_CHECKED);
    HWND toolbar = CreateWindowExW(0, TOOLBARCLASSNAMEW, u"", WS_CHILD | WS_VISIBLE, 150, 100, 60, 22, dialog,
                                   reinterpret_cast<HMENU>(75), TestInstance(), nullptr);
    SendMessageW(toolbar, TB_LOADIMAGES, IDB_VIEW_SMALL_COLOR, reinterpret_cast<LPARAM>(HINST_COMMCTRL));
    // The first two fields of a button are its image index and command id. The second button has
    // state 0, without TBSTATE_ENABLED, and so is the disabled one; its index 8 is the number that
    // must not turn up as text below.
    TBBUTTON buttons[2] = {{0, 48000, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0}, {8, 48004, 0, BTNS_BUTTON, {}, 0, 0}};
    SendMessageW(toolbar, TB_ADDBUTTONSW, 2, reinterpret_cast<LPARAM>(buttons));

    std::string svg = ui::RenderSvg(dialog);
    std::vector<std::string> lines = SvgLines(svg);
    // The sentence breaks between words into lines 13 pixels apart, and what
    // falls below its box (26 pixels high) is not drawn.
    const std::string full = "Each word of this sentence is short, but the whole of it runs well past the edge of "
                             "its box, and then past its bottom too.";
    std::vector<std::string> sentence;
    for (const std::string& line : lines) {
        std::string text = line.substr(line.find('|') + 1);
        // A drawn text counts as part of the sentence if it occurs in it. The length limit keeps
        // out short labels that might match by chance.
        if (text.size() > 4 && full.find(text) != std::string::npos) sentence.push_back(line);
    }
    EXPECT_EQ(sentence.size(), 2u) << svg;
    // EXPECT_EQ lets the test go on after a failure, so the indexing below needs its own guard.
    if (sentence.size() == 2) {
        // Each entry reads "y|text", and stoi stops at the bar, which leaves just the y.
        EXPECT_EQ(std::stoi(sentence[1]) - std::stoi(sentence[0]), 13);
        std::string joined = sentence[0].substr(sentence[0].find('|') + 1) + " " + sentence[1].substr(sentence[1].find('|') + 1);
        // rfind with position 0 can match only at the start, so this is a prefix test. The space
        // put into joined replaces the one lost at the line break.
        EXPECT_EQ(full.rfind(joined, 0), 0u) << joined << ": the first lines, broken between words";
    }
    EXPECT_THAT(svg, HasSubstr(">No wrap here, and no second line either<")) << "SS_LEFTNOWORDWRAP keeps one line";
    EXPECT_EQ(Count(svg, "<circle"), 3u) << "two radio buttons, one of them checked";
    EXPECT_THAT(svg, HasSubstr(">Static<")) << "the marker shows while nothing covers it";
    EXPECT_EQ(Count(svg, "shape-rendering=\"crispEdges\""), 2u) << "each tool button shows its image";
    EXPECT_EQ(Count(svg, "opacity=\"0.35\""), 1u) << "the disabled one greyed";
    EXPECT_THAT(svg, Not(HasSubstr(">8<"))) << "no image index for a picture";

    // A page placed over the marker, as the Options dialog places its pages.
    HWND page = CreateDialogParamW(TestInstance(), MAKEINTRESOURCEW(503), dialog, HandlerProc, reinterpret_cast<LPARAM>(&h));
    RECT mark;
    // GetWindowRect gives screen coordinates, while a child window is positioned in its parent's
    // client area, hence the conversion.
    GetWindowRect(GetDlgItem(dialog, 74), &mark);
    POINT at{mark.left, mark.top};
    ScreenToClient(dialog, &at);
    SetWindowPos(page, GetDlgItem(dialog, 74), at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(page, SW_SHOW);
    // SVG paints elements in document order, so the text that comes earlier in the string lies
    // underneath.
    svg = ui::RenderSvg(dialog);
    // Placed after the marker, the page lies below it: the marker's text
    // shows over the page, as on the screen, until the marker is hidden.
    EXPECT_LT(svg.find(">Lock on check out<"), svg.find(">Static<")) << "drawn bottom of the z-order first";
    ShowWindow(GetDlgItem(dialog, 74), SW_HIDE);
    svg = ui::RenderSvg(dialog);
    EXPECT_THAT(svg, Not(HasSubstr(">Static<")));
    EXPECT_THAT(svg, HasSubstr(">Lock on check out<"));
    DestroyWindow(dialog);
}

}  // namespace
