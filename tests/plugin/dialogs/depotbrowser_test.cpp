// The Open From dialog (server file browser) over a fake server.
#include "plugin/dialogs/depotbrowser.h"
#include "plugin/text/depotpaths.h"
#include "plugin/host/pluginsettings.h"
#include "plugin/dialogs/filetypefilters.h"
#include "plugin/host/resources.h"
#include "plugin/dialogs/fakeserver.h"
#include "plugin/dialogs/picture.h"
#include "plugin/plugintest.h"

using plugintest::AddRecord;
using plugintest::Wide;
namespace ui = platform::ui;

namespace {

// Drives the depot browser through folder changes, filtering, sorting, opening and failures, with
// scripted replies in place of a server. SetUp gives the shared FakeServer a small tree of two
// depots, and each test adds the replies its own path needs. The script queued with
// ui::ExpectDialog runs inside Run; the selected path, the stored settings and the list of server
// calls are checked afterwards. Tests that queue a name check or a Look in check use the fixture's
// action builders, which read the live controls.
class BrowserTest : public plugintest::UiTest {
protected:
    PluginSettings settings{WIDE("Tarnlink-Photoshop")};
    plugintest::FakeServer server;
    FileTypeFilterList types;

    void SetUp() override
    {
        // The base fixture is set up before anything is added to this one.
        UiTest::SetUp();
        // The order fixes the indexes the tests select and the settings store: 0 is the Photoshop
        // filter, 1 is All Files.
        types.Add(WIDE("Photoshop files (*.PSD;*.PDD)"));
        types.Add(WIDE("All Files (*.*)"));
        // The depots reply is plain text lines, unlike the tagged records of the other replies.
        // The names in the lines, depot and art, become the Look in entries in this order.
        server.On("depots", [](ResultList& r) {
            r.AddInfo('0', "Depot depot 2026/01/01 local depot/... 'Default depot'");
            r.AddInfo('0', "Depot art 2026/01/02 local art/... 'Artwork'");
        });
        server.On("dirs -C //depot/*", [](ResultList& r) {
            AddRecord(r, {{"dir", "//depot/images"}});
            AddRecord(r, {{"dir", "//depot/old"}});
        });
        // The records differ in the fields that decide whether and how a file is listed. a.psd is
        // behind the head revision and locked by someone else, c.psd is deleted at the head, d.psd
        // has no clientFile and so no place in the workspace, e.PSD has its extension in capitals,
        // and README has neither an extension nor a haveRev.
        server.On("fstat //depot/*", [](ResultList& r) {
            AddRecord(r, {{"depotFile", "//depot/a.psd"}, {"clientFile", "C:\\ws\\a.psd"}, {"headAction", "edit"},
                          {"headType", "binary+l"}, {"headRev", "2"}, {"haveRev", "1"}, {"otherLock", ""},
                          {"otherLock0", "bob@ws2"}});
            AddRecord(r, {{"depotFile", "//depot/b.txt"}, {"clientFile", "C:\\ws\\b.txt"}, {"headAction", "add"},
                          {"headType", "text"}, {"headRev", "1"}, {"haveRev", "1"}});
            AddRecord(r, {{"depotFile", "//depot/c.psd"}, {"clientFile", "C:\\ws\\c.psd"},
                          {"headAction", "delete"}, {"headType", "binary"}, {"headRev", "3"}});
            AddRecord(r, {{"depotFile", "//depot/d.psd"}, {"headAction", "add"}, {"headType", "binary"},
                          {"headRev", "1"}});
            AddRecord(r, {{"depotFile", "//depot/e.PSD"}, {"clientFile", "C:\\ws\\e.PSD"}, {"headAction", "add"},
                          {"headType", "binary+x"}, {"headRev", "1"}, {"haveRev", "1"}});
            AddRecord(r, {{"depotFile", "//depot/README"}, {"clientFile", "C:\\ws\\README"},
                          {"headAction", "add"}, {"headType", "text"}, {"headRev", "1"}});
        });
        // An empty reply is still registered, because the browser asks for the subfolders of
        // images before its files.
        server.On("dirs -C //depot/images/*", [](ResultList&) {});
        server.On("fstat //depot/images/*", [](ResultList& r) {
            AddRecord(r, {{"depotFile", "//depot/images/sky.psd"}, {"clientFile", "C:\\ws\\images\\sky.psd"},
                          {"headAction", "add"}, {"headType", "binary+l"}, {"headRev", "1"}, {"haveRev", "1"},
                          {"ourLock", ""}});
        });
        server.On("dirs -C //art/*", [](ResultList& r) { AddRecord(r, {{"dir", "//art/public"}}); });
        // The listing of files fails here while the listing of folders works. The browser is
        // expected to go on and show the folder public, unlike the connection failure in
        // NoDepotsAndFailures, which ends the dialog.
        server.Fail("fstat //art/*", "//art/* - protected namespace - access denied.");
    }

    static HWND Item(HWND d, int id) { return GetDlgItem(d, id); }

    // Column 0 holds the name for folders and files alike, in the order shown, so the result also
    // checks sorting.
    static std::vector<std::u16string> Names(HWND d)
    {
        std::vector<std::u16string> names;
        for (auto& row : ui::ListViewRows(Item(d, IDC_BROWSER_LIST)))
            names.push_back(row[0]);
        return names;
    }

    static bool UpEnabled(HWND d)
    {
        return SendMessageW(Item(d, IDC_UP_TOOLBAR), TB_ISBUTTONENABLED, IDM_UP_ONE_LEVEL, 0) != 0;
    }

    // The expected names are captured by value: the action runs later, inside Run, when the
    // argument of this call is gone.
    static ui::Action Names(std::vector<std::u16string> expected)
    {
        return ui::Inspect([expected](HWND d) { EXPECT_EQ(Names(d), expected); });
    }

    // Checks the combo box entries, the selected index and the dialog's own path together, since
    // these could drift apart after a folder change. The entries are the depots in server order
    // with the open folder chain inserted below its depot, so in //depot/images they read depot,
    // images, art and index 1 is selected.
    static ui::Action LookIn(std::vector<std::u16string> entries, int selected, std::u16string path)
    {
        return ui::Inspect([=](HWND d) {
            EXPECT_EQ(ui::ComboEntries(Item(d, IDC_LOOK_IN)), entries);
            EXPECT_EQ(SendMessageW(Item(d, IDC_LOOK_IN), CB_GETCURSEL, 0, 0), selected);
            // The dialog object is fetched from its window handle, because the script is written
            // before the dialog object exists.
            auto* self = static_cast<DepotBrowserDialog*>(GetDialogObject(d));
            EXPECT_EQ(Wide(self->CurrentPath()), path);
        });
    }
};

}  // namespace

TEST_F(BrowserTest, BrowsesDepotsFoldersAndTheProtectedNamespace)
{
    ui::ExpectDialog(
        IDD_DEPOT_BROWSER,
        {LookIn({u"depot", u"art"}, 0, u"//depot"),
         ui::Inspect([](HWND d) {
             // With the Photoshop filter the rows are images, old, a.psd and e.PSD: folders come
             // first and are not filtered, and the extension is compared without regard to case.
             auto rows = ui::ListViewRows(Item(d, IDC_BROWSER_LIST));
             ASSERT_EQ(rows.size(), 4u);  // deleted, unmapped and filtered-out files are left out
             EXPECT_EQ(rows[0][0], u"images");
             // The columns after the name are the revision in the workspace, a mark, the head
             // revision, the file type and the lock holder. a.psd has revision 1 of 2 and is held
             // by bob@ws2, the value of its otherLock0 tag.
             EXPECT_EQ(rows[2], (std::vector<std::u16string>{u"a.psd", u"1", u"*", u"2", u"binary+l", u"bob@ws2"}));
             EXPECT_EQ(rows[3], (std::vector<std::u16string>{u"e.PSD", u"1", u" ", u"1", u"binary+x", u" "}));
             // A depot is the top of the tree, so there is nothing to go up to.
             EXPECT_FALSE(UpEnabled(d));
             EXPECT_EQ(ui::ToolbarTooltip(Item(d, IDC_VIEW_TOOLBAR), IDM_DETAILS), u"Details");
             EXPECT_EQ(ui::ToolbarTooltip(Item(d, IDC_UP_TOOLBAR), IDM_UP_ONE_LEVEL), u"Up One Level");
             plugintest::DrawDialog(d, testlib::TempDir(), "browser",
                                    {"Tarnlink - Get Latest Revision from Tarn", "Look in:", "File name:", "a.psd",
                                     "images", "Open", "Cancel"});
         }),
         ui::Select(IDC_FILE_TYPE, 1), Names({u"images", u"old", u"a.psd", u"b.txt", u"e.PSD", u"README"}),
         ui::Select(IDC_FILE_TYPE, 0), ui::DoubleClick(IDC_BROWSER_LIST, 0),
         LookIn({u"depot", u"images", u"art"}, 1, u"//depot/images"), Names({u"sky.psd"}), ui::Inspect([](HWND d) {
             // One level below the depot the Up button becomes usable.
             EXPECT_TRUE(UpEnabled(d));
             // Column 5 shows the word you for a lock reported through the ourLock tag, where
             // another user's lock shows that user's name.
             EXPECT_EQ(ui::ListViewRows(Item(d, IDC_BROWSER_LIST))[0][5], u"you");
         }),
         ui::Toolbar(IDC_UP_TOOLBAR, IDM_UP_ONE_LEVEL), LookIn({u"depot", u"art"}, 0, u"//depot"),
         ui::DoubleClick(IDC_BROWSER_LIST, 0),
         // A depot below the folder chain: it is the one shown selected.
         ui::Select(IDC_LOOK_IN, 2), LookIn({u"depot", u"art"}, 1, u"//art"), Names({u"public"}),
         ui::Toolbar(IDC_VIEW_TOOLBAR, IDM_LIST), ui::Click(IDCANCEL)});
    DepotBrowserDialog dialog(nullptr, settings, &types, server);
    EXPECT_EQ(dialog.Run(Instance(), nullptr), 0);
    // The exact order shows when the browser asks the server: the depots once, then dirs and fstat
    // for each folder entered. Returning to //depot and reopening images asks again, so nothing is
    // kept from the first visit. Switching the file type or the view adds no call, so these work
    // on the records already fetched.
    EXPECT_EQ(server.calls,
              (std::vector<std::string>{"depots", "dirs -C //depot/*", "fstat //depot/*", "dirs -C //depot/images/*",
                                        "fstat //depot/images/*", "dirs -C //depot/*", "fstat //depot/*",
                                        "dirs -C //depot/images/*", "fstat //depot/images/*", "dirs -C //art/*",
                                        "fstat //art/*"}));
    // All eleven commands go over one connection, so the dialog holds on to it while it is open.
    EXPECT_EQ(server.connections, 1);
    StrBuf dir;
    // Cancel stores the view too: the last folder visited, the list view and the filter index.
    ASSERT_TRUE(settings.ReadString(PluginSettings::TarnwickOpenDir, dir));
    EXPECT_EQ(Wide(dir), u"//art");
    // The value 3 equals LVS_LIST, the style that the List button sets and that
    // StoredViewComesBackAndDoubleClickKeepsIt expects to find restored.
    EXPECT_EQ(StoredSetting(WIDE("TarnwickOpenViewType")), 3);
    EXPECT_EQ(StoredSetting(WIDE("TarnwickOpenFileType")), 0);
    EXPECT_GT(StoredSetting(WIDE("TarnwickOpenWidth")), 0);
}

// Open takes the name box as it stands, also while the focus is still in
// it; a name with wildcards, a revision or a separator is refused.
TEST_F(BrowserTest, OpenUsesTheNameBoxAndRefusesPatterns)
{
    // Row 2 is the first file after the folders images and old. Selecting it copies its name into
    // the box.
    std::vector<ui::Action> actions{ui::Select(IDC_BROWSER_LIST, 2), ui::Inspect([](HWND d) {
                                        EXPECT_EQ(ui::WindowText(Item(d, IDC_FILE_NAME)), u"a.psd");
                                    })};
    // One entry for each kind of refused text: the wildcards star, question mark, three dots and
    // %%1, the revision marks # and @, and a path separator.
    const char16_t* refused[] = {u"*.psd", u"a.ps?", u"a.psd#2", u"a.psd@12", u"images/sky.psd", u"...",
                                 u"%%1.psd"};
    // A refused name leaves the dialog open, which is what lets the next name be typed into the
    // same dialog.
    for (const char16_t* name : refused) {
        actions.push_back(ui::Type(IDC_FILE_NAME, name));
        actions.push_back(ui::Click(IDOK));
    }
    // With a.psd selected in the list, the box is then changed to e.PSD. The result must be e.PSD,
    // which shows that the box wins over the selected row.
    actions.push_back(ui::Select(IDC_BROWSER_LIST, 2));
    actions.push_back(ui::Focus(IDC_FILE_NAME));
    actions.push_back(ui::Inspect([](HWND d) { SetDlgItemTextW(d, IDC_FILE_NAME, WIDE("e.PSD")); }));
    actions.push_back(ui::Key(IDC_FILE_NAME, VK_RETURN));
    ui::ExpectDialog(IDD_DEPOT_BROWSER, actions);
    // Queued before Run like the dialog itself, one box for each refused name; the count is
    // compared after the run to show that the good name raised none.
    for (std::size_t i = 0; i < std::size(refused); ++i)
        ui::ExpectMessageBox(IDOK, u"cannot hold wildcards");
    DepotBrowserDialog dialog(nullptr, settings, &types, server);
    EXPECT_EQ(dialog.Run(Instance(), nullptr), 1);
    EXPECT_EQ(Wide(dialog.SelectedPath()), u"//depot/e.PSD");
    EXPECT_EQ(ui::MessageBoxes().size(), std::size(refused));

    // These replies are needed only now, since SyncSelected talks to the server after the dialog
    // has closed. It turns the chosen depot path into the local path C:\ws\e.PSD.
    server.On("sync //depot/e.PSD", [](ResultList& r) { r.AddInfo('0', "//depot/e.PSD#1 - added as C:\\ws\\e.PSD"); });
    server.On("fstat //depot/e.PSD", [](ResultList& r) {
        AddRecord(r, {{"depotFile", "//depot/e.PSD"}, {"clientFile", "C:\\ws\\e.PSD"}});
    });
    EXPECT_EQ(Wide(dialog.SyncSelected()), u"C:\\ws\\e.PSD");
    StrBuf dir;
    ASSERT_TRUE(settings.ReadString(PluginSettings::TarnwickOpenDir, dir));  // Open stored the view
    EXPECT_EQ(Wide(dir), u"//depot");
}

// The next opening starts in the stored folder with the stored view, size
// and filter; a double-click on a file opens it without storing anything.
TEST_F(BrowserTest, StoredViewComesBackAndDoubleClickKeepsIt)
{
    // Written in another case than the server uses, to see which spelling the dialog ends up with.
    settings.WriteString(PluginSettings::TarnwickOpenDir, WIDE("//DEPOT/images"));
    settings.WriteNumber(PluginSettings::TarnwickOpenViewType, 3);
    settings.WriteNumber(PluginSettings::TarnwickOpenFileType, 1);
    settings.WriteNumber(PluginSettings::TarnwickOpenWidth, 700);
    settings.WriteNumber(PluginSettings::TarnwickOpenHeight, 420);
    // The stored folder is looked up with dirs first. The dialog then goes on with the spelling in
    // the reply, so the path is //depot/images and not //DEPOT/images.
    server.On("dirs -C //DEPOT/images", [](ResultList& r) { AddRecord(r, {{"dir", "//depot/images"}}); });
    ui::ExpectDialog(IDD_DEPOT_BROWSER,
                     {LookIn({u"depot", u"images", u"art"}, 1, u"//depot/images"), ui::Inspect([](HWND d) {
                          EXPECT_EQ(GetWindowLongW(Item(d, IDC_BROWSER_LIST), GWL_STYLE) & LVS_TYPEMASK, LVS_LIST);
                          EXPECT_TRUE(SendMessageW(Item(d, IDC_VIEW_TOOLBAR), TB_ISBUTTONCHECKED, IDM_LIST, 0));
                          EXPECT_EQ(SendMessageW(Item(d, IDC_FILE_TYPE), CB_GETCURSEL, 0, 0), 1);
                          RECT r;
                          // The stored width and height are those of the whole window with its
                          // frame, as GetWindowRect gives them, not of the client area.
                          GetWindowRect(d, &r);
                          EXPECT_EQ(r.right - r.left, 700);
                          EXPECT_EQ(r.bottom - r.top, 420);
                      }),
                      ui::Toolbar(IDC_VIEW_TOOLBAR, IDM_DETAILS), ui::DoubleClick(IDC_BROWSER_LIST, 0)});
    DepotBrowserDialog dialog(nullptr, settings, &types, server);
    EXPECT_EQ(dialog.Run(Instance(), nullptr), 1);
    EXPECT_EQ(Wide(dialog.SelectedPath()), u"//depot/images/sky.psd");
    // The view was switched to Details before the double-click, yet the stored value is still 3.
    // Cancel and Open would have stored the new view.
    EXPECT_EQ(StoredSetting(WIDE("TarnwickOpenViewType")), 3);
    EXPECT_EQ(StoredSetting(WIDE("TarnwickOpenWidth")), 700);
}

TEST_F(BrowserTest, NameColumnSortsFoldersFirstThenFilesFirst)
{
    // The first click on the name column turns the initial order around within folders and within
    // files but keeps the folders on top: old, images, then README down to a.psd. The second click
    // turns the whole list around. README sorts after e.PSD, so case is ignored; by character code
    // the capital R would come before the small letters.
    ui::ExpectDialog(IDD_DEPOT_BROWSER,
                     {ui::Select(IDC_FILE_TYPE, 1), ui::ColumnClick(IDC_BROWSER_LIST, 0),
                      Names({u"old", u"images", u"README", u"e.PSD", u"b.txt", u"a.psd"}),
                      ui::ColumnClick(IDC_BROWSER_LIST, 0),
                      Names({u"a.psd", u"b.txt", u"e.PSD", u"README", u"images", u"old"}), ui::Click(IDCANCEL)});
    DepotBrowserDialog dialog(nullptr, settings, &types, server);
    dialog.Run(Instance(), nullptr);
}

// A server without depots still shows one; a failure while filling ends
// the dialog and reaches the caller as an exception.
TEST_F(BrowserTest, NoDepotsAndFailures)
{
    // A second server is used so that the fixture's replies for the same commands do not get in
    // the way.
    plugintest::FakeServer bare;
    bare.On("depots", [](ResultList&) {});
    bare.On("dirs -C //depot/*", [](ResultList&) {});
    bare.On("fstat //depot/*", [](ResultList&) {});
    // The name depot comes from the dialog itself, as the depots reply holds no line. OK with an
    // empty name box must leave the dialog open, or the Cancel after it would have no dialog to
    // act on.
    ui::ExpectDialog(IDD_DEPOT_BROWSER, {LookIn({u"depot"}, 0, u"//depot"), ui::Click(IDOK), ui::Click(IDCANCEL)});
    // The filter list may be null; the dialog then runs without file types.
    DepotBrowserDialog empty(nullptr, settings, nullptr, bare);
    EXPECT_EQ(empty.Run(Instance(), nullptr), 0);  // Open with no name did nothing

    bare.On("dirs -C //depot", [](ResultList&) {});  // the folder that Cancel stored
    bare.Fail("fstat //depot/*", "Connect to server failed; check $TARNPORT.");
    // No script is queued for this one, since filling the list fails before a user could act.
    DepotBrowserDialog failing(nullptr, settings, nullptr, bare);
    try {
        failing.Run(Instance(), nullptr);
        // Reached only when Run returns normally, which would mean that the failure was swallowed.
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& failure) {
        EXPECT_STREQ(failure.what(), "Connect to server failed; check $TARNPORT.");
    }
}

TEST(FileTypeFilter, MatchesExtensionsIgnoringCase)
{
    // The less obvious cases: *.* also takes README, which has no dot at all; a dot in a folder
    // name, as in v1.psd/README, is not an extension; and the question mark stands for exactly one
    // character, so *.? takes a.c but not a.cc.
    struct Case {
        const WCHAR* filter;
        const WCHAR* path;
        bool match;
    } cases[] = {
        {WIDE("All Files (*.*)"), WIDE("//depot/a.psd"), true},
        {WIDE("All Files (*.*)"), WIDE("//depot/README"), true},
        {WIDE("Photoshop files (*.PSD;*.PDD)"), WIDE("//depot/a.psd"), true},
        {WIDE("Photoshop files (*.PSD;*.PDD)"), WIDE("//depot/a.Pdd"), true},
        {WIDE("Photoshop files (*.PSD;*.PDD)"), WIDE("//depot/a.psb"), false},
        {WIDE("Photoshop files (*.PSD;*.PDD)"), WIDE("//depot/README"), false},
        {WIDE("Photoshop files (*.PSD;*.PDD)"), WIDE("//depot/v1.psd/README"), false},
        {WIDE("TIFF (*.TIF;*.TIFF)"), WIDE("//depot/scan.tiff"), true},
        {WIDE("Any one (*.?)"), WIDE("//depot/a.c"), true},
        {WIDE("Any one (*.?)"), WIDE("//depot/a.cc"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilterMatches(c.filter, c.path), c.match);
}

// Enter in the list enters a selected folder; on a file it presses Open.
TEST_F(BrowserTest, EnterInTheListEntersFoldersAndOpensFiles)
{
    // Row 0 is the folder images at first and the file sky.psd once that folder is open, so the
    // same two actions first enter and then open. No button is needed at the end, because the
    // second Enter closes the dialog with result 1.
    ui::ExpectDialog(IDD_DEPOT_BROWSER,
                     {ui::Select(IDC_BROWSER_LIST, 0), ui::Key(IDC_BROWSER_LIST, VK_RETURN),
                      LookIn({u"depot", u"images", u"art"}, 1, u"//depot/images"), Names({u"sky.psd"}),
                      ui::Select(IDC_BROWSER_LIST, 0), ui::Key(IDC_BROWSER_LIST, VK_RETURN)});
    DepotBrowserDialog dialog(nullptr, settings, &types, server);
    EXPECT_EQ(dialog.Run(Instance(), nullptr), 1);
    EXPECT_EQ(Wide(dialog.SelectedPath()), u"//depot/images/sky.psd");
}
