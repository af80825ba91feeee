// The plug-in library as the stand-in host loads and drives it.
#include "plugin/commands/menustate.h"
#include "plugin/host/resources.h"
#include "plugin/plugintest.h"

using plugintest::Wide;
namespace ui = platform::ui;

namespace {

constexpr DescriptorEventID kEvents[] = {PSCode("Opn "), PSCode("Cls "), PSCode("slct"), PSCode("save")};

class HostTest : public plugintest::HostedTest {
protected:
    void SetUp() override
    {
        HostedTest::SetUp();
        std::string error;
        ASSERT_TRUE(Hosted().Load(TARN_PLUGIN_LIBRARY, &error)) << error;
    }
    void TearDown() override
    {
        // Shutdown must run while the library is still loaded, because it calls into the plug-in.
        // It may also follow a test that never started the plug-in or has already shut it down.
        Hosted().Shutdown();
        Hosted().Unload();
        // Checked after the unload, so a suite that the plug-in acquired and did not give back
        // fails the test that caused it.
        EXPECT_EQ(Hosted().AcquiredSuites(), 0);
        HostedTest::TearDown();
    }

    // The plug-in's floating window, or null.
    HWND PluginWindow()
    {
        // The template id tells the floating window from other top-level windows, and IsWindow
        // passes over a handle whose window is destroyed. The first match wins, so a duplicate
        // goes unnoticed here; PluginWindowCount() is there to find it.
        for (HWND window : ui::TopLevelWindows()) {
            if (ui::DialogTemplateId(window) == IDD_PLUGIN_WINDOW && IsWindow(window))
                return window;
        }
        return nullptr;
    }

    int PluginWindowCount()
    {
        int n = 0;
        for (HWND window : ui::TopLevelWindows())
            n += ui::DialogTemplateId(window) == IDD_PLUGIN_WINDOW && IsWindow(window);
        return n;
    }

    // One notifier for each of the four events gives 4; a restart that added them again without
    // removing the old ones would give 8.
    int Notifiers()
    {
        int n = 0;
        for (DescriptorEventID event : kEvents)
            n += Hosted().NotifierCount(event);
        return n;
    }

    // The popup's items after it was opened as a user opens it.
    std::vector<ui::MenuItemView> OpenPopup()
    {
        // Going through the menu bar lets the plug-in set the greying and captions before the
        // items are read. With no popup the check fails and an empty list is returned, so the
        // caller does not read from a null menu.
        HMENU popup = ui::OpenMenuBarPopup(PluginWindow(), 0);
        EXPECT_NE(popup, nullptr);
        return popup ? ui::MenuItems(popup) : std::vector<ui::MenuItemView>{};
    }

};

}  // namespace

TEST_F(HostTest, StartupBuildsTheWindowMenuAndNotifiersAndShutdownRemovesThem)
{
    EXPECT_EQ(Hosted().Shutdown(), 0);  // nothing started yet
    // This message is accepted with 0 but builds no window; that waits for the Startup call below.
    EXPECT_EQ(Hosted().Send("SP Access", "Startup"), 0);
    EXPECT_EQ(PluginWindow(), nullptr);

    ASSERT_EQ(Hosted().Startup(), 0);
    HWND window = PluginWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ui::WindowText(window), u"Tarnlink - Photoshop");
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(Notifiers(), 4);
    HMENU bar = GetMenu(window);
    ASSERT_EQ(GetMenuItemCount(bar), 1);
    auto bar0 = ui::MenuItems(bar);
    EXPECT_EQ(bar0[0].caption, u"&Tarn");

    // The menu is read without being opened, so these are its initial captions: "Undo Add" here
    // becomes "Undo Add/Check Out" once the popup has been opened.
    auto items = ui::MenuItems(GetSubMenu(bar, 0));
    // Id 0 with an empty caption stands for a separator. The ids do not rise with the position, so
    // the order of this table is part of what is checked.
    const std::pair<UINT, std::u16string> expected[] = {
        {24550, u"&Add to Tarn"}, {24551, u"Check &Out"}, {24552, u"Check &In..."}, {24553, u"Lock/Unlock File"},
        {24554, u"Undo Add"}, {0, u""}, {24566, u"&Result of Last Command..."}, {24556, u"File &Status..."},
        {24565, u"Fi&le History..."}, {24558, u"Checked Out &Files..."}, {24559, u"&Tarn Information..."},
        {0, u""}, {24564, u"Get Latest Revision &from Tarn..."}, {0, u""}, {24561, u"Op&tions..."},
        {24563, u"&Help..."}, {24562, u"A&bout Tarnlink..."}, {0, u""}, {24567, u"Ser&ver Online"},
    };
    // An assertion, because the loop below indexes both lists by the same counter.
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].separator, expected[i].first == 0) << i;
        EXPECT_EQ(items[i].id, expected[i].first) << i;
        EXPECT_EQ(items[i].caption, expected[i].second) << i;
    }

    EXPECT_EQ(Hosted().DoIt(), 0);  // running with its window open: nothing new
    EXPECT_EQ(PluginWindowCount(), 1);
    EXPECT_EQ(Notifiers(), 4);

    EXPECT_EQ(Hosted().Shutdown(), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(Notifiers(), 0);
    EXPECT_EQ(Hosted().AcquiredSuites(), 0) << "back at Shutdown, before any unload";
}

TEST_F(HostTest, MenuStateFollowsTheServerSwitch)
{
    StoreSetting(WIDE("ServerOnline"), 0);
    ASSERT_EQ(Hosted().Startup(), 0);
    // Gives one character for each item that is not a separator, '-' for greyed and '+' for
    // enabled. The 19 entries hold 4 separators, so the result has 15 characters, and the split
    // literals below mark where the separators stand.
    auto greyed = [&](std::vector<ui::MenuItemView> items) {
        std::string s;
        for (auto& item : items) {
            if (!item.separator)
                s += item.greyed ? '-' : '+';
        }
        return s;
    };
    auto caption = [](const std::vector<ui::MenuItemView>& items, UINT id) {
        for (auto& item : items) {
            if (item.id == id)
                return item.caption;
        }
        return std::u16string(u"(missing)");
    };
    // Off-line: only Options, Help, About and the server item.
    auto items = OpenPopup();
    // The groups hold 5 + 5 + 1 + 3 + 1 items.
    EXPECT_EQ(greyed(items), "-----" "-----" "-" "+++" "+");
    EXPECT_EQ(caption(items, CmdServerOnline), u"Connect to Ser&ver");
    EXPECT_EQ(caption(items, CmdUndo), u"Undo Add/Check Out");

    // Connecting stores the switch; with no document the last four come alive.
    ASSERT_TRUE(ui::ChooseMenuItem(PluginWindow(), CmdServerOnline));
    EXPECT_EQ(StoredSetting(WIDE("ServerOnline")), 1);
    items = OpenPopup();
    // In the second group File Status and File History stay grey because they need a document,
    // while the last result, the checked out files and the server information do not.
    EXPECT_EQ(greyed(items), "-----" "+--++" "+" "+++" "+");
    EXPECT_EQ(caption(items, CmdServerOnline), u"Disconnect from Ser&ver");

    ASSERT_TRUE(ui::ChooseMenuItem(PluginWindow(), CmdServerOnline));
    EXPECT_EQ(StoredSetting(WIDE("ServerOnline")), 0);

    // The next start-up begins off-line.
    Hosted().Shutdown();
    ASSERT_EQ(Hosted().Startup(), 0);
    EXPECT_EQ(caption(OpenPopup(), CmdServerOnline), u"Connect to Ser&ver");
}

TEST_F(HostTest, AboutBeforeStartupUsesAWindowOnlyForTheDialog)
{
    HKEY key = nullptr;
    // The 64-bit registry view is named outright, so the values land in the same key whether the
    // test is a 32-bit or a 64-bit program.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, WIDE("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"), 0,
                              nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    auto setText = [&](const WCHAR* name, std::u16string value) {
        // The size is in bytes and includes the terminator: "22631" gives (5 + 1) * 2 = 12.
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * 2));
    };
    setText(WIDE("CurrentBuildNumber"), u"22631");
    setText(WIDE("EditionID"), u"Professional");
    setText(WIDE("ProductName"), u"Windows 10 Pro");
    DWORD ubr = 2861;
    RegSetValueExW(key, WIDE("UBR"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ubr), 4);
    RegCloseKey(key);
    Hosted().SetHostName("Photoshop");
    Hosted().SetHostVersion(25, 4, 1);

    // The inspection runs while the dialog is open and finds a plug-in window; after About
    // returns, the same search must find none.
    ui::ExpectDialog(IDD_ABOUT, {ui::Inspect([&](HWND) { EXPECT_NE(PluginWindow(), nullptr); }),
                                 ui::Click(IDC_COPY_TO_CLIPBOARD), ui::Click(IDOK)});
    EXPECT_EQ(Hosted().About(), 0);
    // ProductName says "Windows 10 Pro", yet the text reads Windows 11: from build 22000 on, the
    // name follows the build number and EditionID is added to it. The UBR value follows the build
    // after a point, giving 22631.2861.
    EXPECT_EQ(ui::ClipboardText(), u"Tarnlink - Photoshop.\n"
                                   u"Version: 2026.1.304.3412.;\n"
                                   u"Photoshop version: 25.4.1\n"
                                   u"Windows version: Windows 11 Professional Build 22631.2861\n"
                                   u"Copyright (C) Tarnwick Software Inc. All rights reserved.");
    EXPECT_EQ(PluginWindow(), nullptr);
    EXPECT_EQ(Notifiers(), 0);
    EXPECT_EQ(Hosted().Shutdown(), 0);  // About did not start the plug-in

    // Below build 22000 the product name stands there; started, About uses the running window.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WIDE("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"), 0,
                            KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key),
              ERROR_SUCCESS);
    // Only the build changes; the other values stay from above. setText holds key by reference, so
    // it writes through the handle just reopened.
    setText(WIDE("CurrentBuildNumber"), u"19045");
    RegCloseKey(key);
    ASSERT_EQ(Hosted().Startup(), 0);
    HWND window = PluginWindow();
    ui::ExpectDialog(IDD_ABOUT, {ui::Inspect([](HWND d) {
                                     EXPECT_EQ(ui::WindowText(GetDlgItem(d, IDC_WINDOWS_VERSION)),
                                               u"Windows version: Windows 10 Pro Build 19045.2861");
                                 }),
                                 ui::Click(IDOK)});
    EXPECT_EQ(Hosted().About(), 0);
    // The same handle as before: About on a started plug-in neither closes nor replaces the
    // running window.
    EXPECT_EQ(PluginWindow(), window);
}

TEST_F(HostTest, WindowsVersionUnknownWithoutTheKey)
{
    // This test writes no version values, so the line falls back to "Unknown" and the dialog still
    // opens. Leaving it with Escape is no failure: About returns 0.
    ui::ExpectDialog(IDD_ABOUT, {ui::Inspect([](HWND d) {
                                     EXPECT_EQ(ui::WindowText(GetDlgItem(d, IDC_WINDOWS_VERSION)),
                                               u"Windows version: Unknown");
                                 }),
                                 ui::Key(0, VK_ESCAPE)});
    EXPECT_EQ(Hosted().About(), 0);
}

TEST_F(HostTest, RestartAfterTheWindowClosedReplacesTheFormerObjects)
{
    ASSERT_EQ(Hosted().Startup(), 0);
    HWND first = PluginWindow();
    // Closing destroys the window but does not shut the plug-in down, so the next start finds
    // objects left over from this one.
    SendMessageW(first, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(Notifiers(), 4);  // they stay until the next start

    ASSERT_EQ(Hosted().DoIt(), 0);
    HWND second = PluginWindow();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(Notifiers(), 4);  // removed, then added once
    // 15 commands and 4 separators; filling a menu that was already filled would give 38.
    EXPECT_EQ(ui::MenuItems(GetSubMenu(GetMenu(second), 0)).size(), 19u);

    // Command 36 marks the window closed without destroying it.
    SendMessageW(second, WM_COMMAND, CmdClose, 0);
    EXPECT_TRUE(IsWindow(second));
    // The old window still exists here, so the start has to destroy it itself. A count of 1
    // together with a different handle shows that it was replaced, neither kept nor doubled.
    ASSERT_EQ(Hosted().Startup(), 0);
    EXPECT_EQ(PluginWindowCount(), 1);
    EXPECT_NE(PluginWindow(), second);
    EXPECT_EQ(Notifiers(), 4);
    EXPECT_EQ(ui::MenuItems(GetSubMenu(GetMenu(PluginWindow()), 0)).size(), 19u);
}

TEST_F(HostTest, AFailedSuiteAtStartupGivesItsCodeAndLeavesNothingBehind)
{
    // Set before Startup, so the failure comes while the plug-in is being built, and whatever was
    // made up to then must be taken down again.
    Hosted().FailSuite(kPSActionControlSuite);
    EXPECT_EQ(Hosted().Startup(), kSPSuiteNotFoundError);
    EXPECT_EQ(PluginWindow(), nullptr);
    EXPECT_EQ(Notifiers(), 0);

    Hosted().ClearSuiteFailures();  // the holder tries again at the next use
    EXPECT_EQ(Hosted().DoIt(), 0);
    EXPECT_NE(PluginWindow(), nullptr);
    EXPECT_EQ(Notifiers(), 4);
}

TEST_F(HostTest, FailuresStopAtTheHostsBoundaries)
{
    ASSERT_EQ(Hosted().Startup(), 0);
    // Set only after a successful Startup, so the failures meet a running plug-in with its window
    // and notifiers in place.
    Hosted().FailSuite(kPSActionReferenceSuite);
    Hosted().FailSuite(kPSHandleSuite);
    // The About command needs the host's version: the failure ends it inside
    // the window procedure, before any dialog.
    EXPECT_TRUE(ui::ChooseMenuItem(PluginWindow(), CmdAbout));
    EXPECT_TRUE(ui::Dialogs().empty());
    // A notifier that cannot read the event's document ends quietly.
    EXPECT_EQ(Hosted().UserOpen("C:\\work\\a.psd"), 0);
    EXPECT_EQ(Hosted().UserSelect("C:\\work\\a.psd"), 0);
    EXPECT_EQ(Hosted().UserClose(), 0);
    // PluginMain reports the code instead of letting it through.
    Hosted().Shutdown();
    // The suites still fail, and this time the call comes through the entry point, which has a
    // return value to carry the code. The window made for the dialog must be gone even though the
    // call failed.
    EXPECT_EQ(Hosted().About(), kSPSuiteNotFoundError);
    EXPECT_EQ(PluginWindow(), nullptr);
}

TEST_F(HostTest, HelpOpensTheInstalledAddressOrExplains)
{
    ASSERT_EQ(Hosted().Startup(), 0);
    // The expected text is only a fragment; the full message with the registry path is compared
    // below.
    ui::ExpectMessageBox(IDOK, u"Unable to find value named HelpFileURL");
    ASSERT_TRUE(ui::ChooseMenuItem(PluginWindow(), CmdHelp));
    ASSERT_EQ(ui::MessageBoxes().size(), 1u);
    EXPECT_EQ(ui::MessageBoxes()[0].text,
              u"Possible installer problem. Unable to find value named HelpFileURL under this registry key: "
              u"HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Tarnlink-Photoshop");
    EXPECT_EQ(ui::MessageBoxes()[0].caption, u"Tarnlink - Error");
    EXPECT_EQ(ui::MessageBoxes()[0].type & MB_ICONMASK, MB_ICONERROR);

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, WIDE("Software\\Tarnwick\\Tarnlink-Photoshop"), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    std::u16string url = u"https://help.example/tarnlink";
    // A registry string may be stored without its terminator, so the reader has to go by the
    // returned size and not search for a zero.
    RegSetValueExW(key, WIDE("HelpFileURL"), 0, REG_SZ, reinterpret_cast<const BYTE*>(url.c_str()),
                   static_cast<DWORD>(url.size() * 2));  // stored without its terminator
    RegCloseKey(key);
    ASSERT_TRUE(ui::ChooseMenuItem(PluginWindow(), CmdHelp));
    // One call after two choices of Help: the first, with the value missing, opened nothing.
    ASSERT_EQ(ui::ShellExecutes().size(), 1u);
    EXPECT_EQ(ui::ShellExecutes()[0].file, url);
    EXPECT_EQ(ui::ShellExecutes()[0].show, SW_SHOW);
}

TEST_F(HostTest, LastResultAfterStartupIsEmptyAndOptionsOpen)
{
    ASSERT_EQ(Hosted().Startup(), 0);
    ui::ExpectDialog(IDD_RESULT, {ui::Inspect([](HWND d) {
                                      EXPECT_EQ(ui::WindowText(d), u"Tarnlink - Result of Last Tarn Command");
                                      EXPECT_EQ(ui::WindowText(GetDlgItem(d, IDC_RESULT)), u"");
                                      EXPECT_NE(GetParent(d), nullptr);
                                  }),
                                  ui::Click(IDOK)});
    ASSERT_TRUE(ui::ChooseMenuItem(PluginWindow(), CmdLastResult));
    ui::ExpectDialog(IDD_OPTIONS, {ui::Click(IDOK)});
    ASSERT_TRUE(ui::ChooseMenuItem(PluginWindow(), CmdOptions));
    // OK was clicked without touching a control, and the stored value then reads 2.
    EXPECT_EQ(StoredSetting(WIDE("CheckInOnAdd")), 2);
}
