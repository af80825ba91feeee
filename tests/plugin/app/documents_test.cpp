// Document events and host actions, with the plug-in linked into the test so
// that its recorded document can be read.
#include <stdexcept>

#include "plugin/commands/plugincommands.h"
#include "plugin/host/pluginhost.h"
#include "plugin/host/pluginstate.h"
#include "plugin/app/pluginwindow.h"
#include "plugin/plugintest.h"

extern "C" SPErr PluginMain(const char* caller, const char* selector, void* data);
extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace ui = platform::ui;

namespace {

class DocumentTest : public plugintest::HostedTest {
protected:
    void SetUp() override
    {
        HostedTest::SetUp();
        // These tests follow the events, not the server: off-line, opening
        // and closing ask it nothing.
        StoreSetting(WIDE("ServerOnline"), 0);
        // The plug-in is linked in, so the system loader sends it no attach call; it is made here
        // before the host can enter PluginMain.
        DllMain(Instance(), DLL_PROCESS_ATTACH, nullptr);
        Hosted().UseEntry(PluginMain, Instance());
        ASSERT_EQ(Hosted().Startup(), 0);
        ASSERT_NE(Plugin().host, nullptr);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the host's shutdown call still has to find the plug-in attached.
        Hosted().Shutdown();
        DllMain(Instance(), DLL_PROCESS_DETACH, nullptr);
        HostedTest::TearDown();
    }

    // "(none)" keeps a missing host object apart from a host object whose recorded path is empty.
    std::string Recorded() const { return Plugin().host ? Plugin().host->CurrentDocumentPath().Text() : "(none)"; }

};

}  // namespace

TEST_F(DocumentTest, EventsRecordTheCurrentDriveDocument)
{
    StrBuf wide;
    EXPECT_FALSE(Plugin().host->GetCurrentDocumentPath(wide));

    ASSERT_EQ(Hosted().UserOpen("C:\\work\\a.psd"), 0);
    EXPECT_EQ(Recorded(), "C:\\work\\a.psd");
    ASSERT_TRUE(Plugin().host->GetCurrentDocumentPath(wide));
    EXPECT_EQ(plugintest::Wide(wide), u"C:\\work\\a.psd");
    EXPECT_EQ(Plugin().host->HasOpenDocument(), 1);

    // A share path has no drive letter. The host's open still returns 0; only the record stays at
    // a.psd.
    ASSERT_EQ(Hosted().UserOpen("\\\\server\\share\\b.psd"), 0);  // not followed
    EXPECT_EQ(Recorded(), "C:\\work\\a.psd");
    ASSERT_EQ(Hosted().UserClose(), 0);  // back to the drive document
    EXPECT_EQ(Recorded(), "C:\\work\\a.psd");

    ASSERT_EQ(Hosted().UserOpen("D:\\art\\c.psd"), 0);
    EXPECT_EQ(Recorded(), "D:\\art\\c.psd");
    ASSERT_EQ(Hosted().UserSelect("C:\\work\\a.psd"), 0);
    EXPECT_EQ(Recorded(), "C:\\work\\a.psd");
    Hosted().UserEdit();
    EXPECT_TRUE(Plugin().host->IsDocumentDirty());
    // The edit was made in a.psd, so the dirty flag must turn false once c.psd is active: it
    // belongs to the active document, not to the session.
    ASSERT_EQ(Hosted().UserSelect("D:\\art\\c.psd"), 0);
    EXPECT_FALSE(Plugin().host->IsDocumentDirty());
    ASSERT_EQ(Hosted().UserSave(), 0);
    EXPECT_EQ(Recorded(), "D:\\art\\c.psd");

    // Closing records the document that becomes active; quitting records nothing.
    ASSERT_EQ(Hosted().UserClose(), 0);
    ASSERT_NE(Hosted().ActiveDocument(), nullptr);
    // Compared with the host's own active document, so the test does not depend on which one the
    // host activates after a close.
    EXPECT_EQ(Recorded(), Hosted().ActiveDocument()->path);
    std::string before = Recorded();
    Hosted().Quit();
    EXPECT_EQ(Recorded(), before);
}

TEST_F(DocumentTest, APathTooLongForItsBufferIsRefusedNotCut)
{
    ASSERT_EQ(Hosted().UserOpen("C:\\work\\a.psd"), 0);
    // 3 + 300 + 4 = 307 characters. The open succeeds, but the record keeps the former path whole,
    // since a cut path would name a different file.
    std::string longPath = "C:\\" + std::string(300, 'x') + ".psd";
    ASSERT_EQ(Hosted().UserOpen(longPath), 0);
    EXPECT_EQ(Recorded(), "C:\\work\\a.psd");
    std::string fits = "C:\\" + std::string(255, 'y');  // 258 bytes and the terminator
    ASSERT_EQ(Hosted().UserOpen(fits), 0);
    EXPECT_EQ(Recorded(), fits);
}

TEST_F(DocumentTest, ReloadClosesWithoutSavingAndOpensTheRecordedPath)
{
    testlib::TempDir dir('T');
    testlib::WriteHostFile(dir.HostPath("a.psd"), "8BPS");
    const std::string path = dir.Win("a.psd");
    ASSERT_EQ(Hosted().UserOpen(path), 0);
    Hosted().UserEdit();
    // Counted after the open and the edit, so the reload's two events are found at indexes played
    // and played + 1.
    std::size_t played = Hosted().PlayedEvents().size();
    EXPECT_EQ(Plugin().host->ReloadDocument(), 0);
    const auto& events = Hosted().PlayedEvents();
    ASSERT_EQ(events.size(), played + 2);
    EXPECT_EQ(events[played].event, PSCode("Cls "));
    EXPECT_EQ(events[played].saving, PSCode("N   "));
    EXPECT_EQ(events[played + 1].event, PSCode("Opn "));
    // The close left no document open, yet the open event carries the recorded path, so the reload
    // must keep that path across its own close.
    EXPECT_EQ(events[played + 1].path, path);
    EXPECT_EQ(Recorded(), path);
    EXPECT_FALSE(Plugin().host->IsDocumentDirty());

    EXPECT_EQ(Plugin().host->SaveDocument(), 0);
    EXPECT_EQ(Hosted().PlayedEvents().back().event, PSCode("save"));
    EXPECT_EQ(Hosted().PlayedEvents().back().saving, PSCode("Ys  "));
    EXPECT_EQ(Hosted().LiveObjects(), 0);
}

TEST_F(DocumentTest, ConnectionFailureShownAndSwitchesOffLine)
{
    PluginCommands& commands = *Plugin().commands;
    // The fixture stored 0, so this turns the switch on; otherwise the 0 expected after the error
    // would prove nothing.
    commands.ToggleServerOnline();
    ASSERT_EQ(commands.ServerOnline(), 1);
    ui::ExpectMessageBox(IDOK, u"Connect to server failed");
    commands.ShowError(std::runtime_error("Connect to server failed; check $TARNPORT."));
    ASSERT_EQ(ui::MessageBoxes().size(), 1u);
    EXPECT_EQ(ui::MessageBoxes()[0].caption, u"Tarnlink - Tarn Error");
    EXPECT_EQ(ui::MessageBoxes()[0].type & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(commands.ServerOnline(), 0);
    // The stored setting falls with the live one, so a later start also begins off-line.
    EXPECT_EQ(StoredSetting(WIDE("ServerOnline")), 0);

    ui::ExpectMessageBox(IDOK, u"denied");
    commands.ShowError(std::runtime_error("Access denied."));
    EXPECT_EQ(commands.ServerOnline(), 0);
}

// The major version is compared as a number: as text, "10" would sort before "9" and count as old.
// An empty text, or one with no number after "version: ", is not taken for an old host.
TEST(OldHost, ReadsOnlyTheMajorVersionThatIsThere)
{
    EXPECT_TRUE(IsOldHost("Photoshop version: 9.0.0"));
    EXPECT_TRUE(IsOldHost("Adobe Photoshop CS version: 8.1.0"));
    EXPECT_FALSE(IsOldHost("Photoshop version: 10.0.1"));
    EXPECT_FALSE(IsOldHost("Photoshop version: 25.4.1"));
    EXPECT_FALSE(IsOldHost(""));
    EXPECT_FALSE(IsOldHost(" version: "));
    EXPECT_FALSE(IsOldHost("Photoshop"));
}
