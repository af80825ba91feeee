/*
 * Renders one dialog in the middle of a scripted run and checks both the SVG drawing and the plain
 * text description of the same window. The handler fills the list while the dialog initialises,
 * the script given to ExpectDialog types, clicks and captures, and the assertions run once
 * RunDialog has returned. The description keeps a control's raw caption with its & marker, while
 * the drawing shows the caption without it. Neither output may contain the text typed into the
 * masked field.
 */
#include <gmock/gmock.h>

#include <fstream>
#include <sstream>
#include <string>

#include "testlib/testlib.h"
#include "tests/platform/ui_fixture.h"

namespace {

using namespace uitest;
namespace ui = platform::ui;
using ::testing::HasSubstr;
using ::testing::Not;

// Templates and bitmaps: tests/platform/fixtures/ui.rc.

// python3's XML parser judges the SVG and lists its texts, one per line.
std::string SvgTexts(const std::string& svg) {
    // A parse error or a failed assert makes python3 exit with a non-zero status, which the check
    // below reports. ElementTree puts the namespace in front of each tag, so the tags are compared
    // by their endings.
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
    // The script is queued before RunDialog starts. Typing and clicking come before the captures
    // so that their effects show in them, and IDOK comes last because the captures need the window
    // still open.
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
    // One star for each of the seven characters of the typed text.
    EXPECT_THAT(texts, HasSubstr("*******"));
    EXPECT_THAT(svg, Not(HasSubstr("hunter2")));
    std::ifstream file(path);
    std::stringstream written;
    written << file.rdbuf();
    EXPECT_EQ(written.str(), svg) << "the snapshot is the same drawing";

    EXPECT_THAT(description, HasSubstr("Dialog #700 \"Tarnlink - <Confirm>\""));
    EXPECT_THAT(description, HasSubstr("CheckBox 47044 \"&Don't show again\""));
    // The click on 47044 in the script, made before the description was taken, is what this looks
    // for.
    EXPECT_THAT(description, HasSubstr("checked"));
    EXPECT_THAT(description, HasSubstr("columns: \"Files:\"(200)"));
    EXPECT_THAT(description, HasSubstr("- C:\\work\\a&b.psd"));
    EXPECT_THAT(description, Not(HasSubstr("hunter2")));
}

}  // namespace
