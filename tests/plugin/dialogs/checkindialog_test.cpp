// The Check In dialog over a hand-made new-change form and a fake server
// that answers "jobspec -o".
#include "plugin/dialogs/checkindialog.h"
#include "plugin/host/resources.h"
#include "plugin/dialogs/resultlist.h"
#include "plugin/dialogs/fakeserver.h"
#include "plugin/dialogs/picture.h"
#include "plugin/plugintest.h"

using plugintest::Wide;
namespace ui = platform::ui;

namespace {

// The raw form, from which the dialog takes the job titles after "#". Which jobs there are is
// decided by the Jobs0, Jobs1 fields of the record: with those left out no job is listed, although
// this text still names two.
const char* const kFormText =
    "Change:\tnew\n\nDescription:\n\t<enter description here>\n\nJobs:\n"
    "\tjob1\t# Fix the sky\n\tjob2\t# Crop the margins\n\nFiles:\n"
    "\t//depot/a.psd\t# edit\n\t//depot/b.psd\t# edit\n\t//depot/c.psd\t# add\n";

// Holds the form record and the fake server the dialog works on. A test fills form with AddForm or
// AddRecord before it makes the dialog.
class CheckInTest : public plugintest::UiTest {
protected:
    ResultList form;
    plugintest::FakeServer server;
    // Declared after server, so it is destroyed before the server it came from.
    std::unique_ptr<DialogConnection> connection{server.NewConnection()};

    void SetUp() override
    {
        UiTest::SetUp();
        // Status is a select field whose choices are split at "/". The field named Statusbar comes
        // first and begins with the same letters, so a lookup that compared just the start of the
        // name would offer "x" and "y".
        server.On("jobspec -o", [](ResultList& r) {
            plugintest::AddRecord(r, {{"Fields0", "101 Job word 32 required"},
                                      {"Fields1", "102 Status select 10 required"},
                                      {"Values0", "Statusbar x/y"},
                                      {"Values1", "Status open/suspended/closed"}});
        });
    }

    // Without jobs the record leaves out the JobsN fields and the third file, but "data" stays the
    // same text.
    void AddForm(bool withJobs)
    {
        if (withJobs)
            plugintest::AddRecord(form, {{"Change", "new"}, {"Jobs0", "job1"}, {"Jobs1", "job2"},
                                         {"Files0", "//depot/a.psd"}, {"Files1", "//depot/b.psd"},
                                         {"Files2", "//depot/c.psd"}, {"data", kFormText}});
        else
            plugintest::AddRecord(form, {{"Change", "new"}, {"Files0", "//depot/a.psd"},
                                         {"Files1", "//depot/b.psd"}, {"data", kFormText}});
    }

    // The check marks in row order, read from the control itself and so as the user would see
    // them.
    static std::vector<bool> Checks(HWND d, int id)
    {
        std::vector<bool> checks;
        HWND list = GetDlgItem(d, id);
        for (int i = 0; i < SendMessageW(list, LVM_GETITEMCOUNT, 0, 0); ++i)
            checks.push_back(ListView_GetCheckState(list, i) != 0);
        return checks;
    }

    // True only for a control that is both visible and enabled. A false result does not tell which
    // of the two is missing.
    static bool Shown(HWND d, int id) { return IsWindowVisible(GetDlgItem(d, id)) && IsWindowEnabled(GetDlgItem(d, id)); }
};

std::vector<std::u16string> FirstColumn(HWND list)
{
    std::vector<std::u16string> texts;
    for (auto& row : ui::ListViewRows(list))
        texts.push_back(row[0]);
    return texts;
}

}  // namespace

// Protocol level 22 and up: jobs with a status, the files box, and the
// on-submit choice with the files kept checked out.
TEST_F(CheckInTest, JobsStatusFilesAndSubmitOption)
{
    AddForm(true);
    // The steps are queued first because Run does not return until the dialog closes; they play
    // while it is open. The check button is pressed twice: from the mixed start it ticks all three
    // files, and from all ticked it clears them.
    ui::ExpectDialog(
        IDD_CHECK_IN,
        {ui::Inspect([&](HWND d) {
             EXPECT_EQ(ui::WindowText(GetDlgItem(d, IDC_DESCRIPTION)), u"<enter description here>");
             EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_DESCRIPTION));
             EXPECT_EQ(FirstColumn(GetDlgItem(d, IDC_FILES)),
                       (std::vector<std::u16string>{u"//depot/a.psd", u"//depot/b.psd", u"//depot/c.psd"}));
             // The document handed to the constructor, b.psd, is the one file ticked at the start,
             // hence the second of three.
             EXPECT_EQ(Checks(d, IDC_FILES), (std::vector<bool>{false, true, false}));
             EXPECT_EQ(FirstColumn(GetDlgItem(d, IDC_JOBS)),
                       (std::vector<std::u16string>{u"job1 - Fix the sky", u"job2 - Crop the margins"}));
             // "(default)" is put in front of the values from the job specification, so the
             // specification's first value is at index 1 and "closed" at 3.
             EXPECT_EQ(ui::ComboEntries(GetDlgItem(d, IDC_JOB_STATUS)),
                       (std::vector<std::u16string>{u"(default)", u"open", u"suspended", u"closed"}));
             // Nothing is selected until the user picks a status.
             EXPECT_EQ(SendMessageW(GetDlgItem(d, IDC_JOB_STATUS), CB_GETCURSEL, 0, 0), CB_ERR);
             EXPECT_EQ(ui::ComboEntries(GetDlgItem(d, IDC_ON_SUBMIT)),
                       (std::vector<std::u16string>{u"Submit all selected files", u"Don't submit unchanged files",
                                                    u"Revert unchanged files"}));
             EXPECT_EQ(SendMessageW(GetDlgItem(d, IDC_ON_SUBMIT), CB_GETCURSEL, 0, 0), 0);
             EXPECT_TRUE(Shown(d, IDC_ON_SUBMIT) && Shown(d, IDC_JOBS) && Shown(d, IDC_FILES));
             plugintest::DrawDialog(d, dir, "checkin",
                                    {"Tarnlink - Check In to Tarn", "job1 - Fix the sky", "//depot/b.psd",
                                     "Keep checked out", "Submit all selected files"});
         }),
         ui::Click(IDC_FILES_CHECK),
         ui::Inspect([&](HWND d) { EXPECT_EQ(Checks(d, IDC_FILES), (std::vector<bool>{true, true, true})); }),
         ui::Click(IDC_FILES_CHECK),
         ui::Inspect([&](HWND d) { EXPECT_EQ(Checks(d, IDC_FILES), (std::vector<bool>{false, false, false})); }),
         ui::CheckItem(IDC_FILES, 0, true), ui::CheckItem(IDC_FILES, 2, true), ui::CheckItem(IDC_JOBS, 1, true),
         ui::Select(IDC_JOB_STATUS, 3), ui::SelectText(IDC_ON_SUBMIT, u"Revert unchanged files"),
         ui::SetCheck(IDC_KEEP_CHECKED_OUT, true), ui::Type(IDC_DESCRIPTION, u"Sky\r\nand margins"),
         ui::Click(IDOK)});
    // The 1 shows the file list and the final true offers the on-submit choice; other tests pass 0
    // and false to turn these off.
    CheckInDialog dialog(nullptr, *connection, form, WIDE("//depot/b.psd"), 1, true);
    EXPECT_EQ(dialog.Run(Instance(), nullptr), 1);
    // The edit box breaks lines with CR LF. In a form, a further line of a field must begin with a
    // tab, so the break becomes "\n\t".
    EXPECT_EQ(Wide(dialog.Description()), u"Sky\n\tand margins");
    // Rows 0 and 2 were ticked after everything was cleared, so b.psd is gone even though it
    // started ticked. Each path brings its own "\n\t" and can go into a form field as it is.
    EXPECT_EQ(Wide(dialog.Files()), u"\n\t//depot/a.psd\n\t//depot/c.psd");
    // Only job2 was ticked, and entry 3 of the status box, "closed", follows its name.
    EXPECT_EQ(Wide(dialog.Jobs()), u"\n\tjob2 closed");
    EXPECT_TRUE(dialog.JobStatusChosen());
    EXPECT_TRUE(dialog.KeepCheckedOut());
    // The on-submit choice gives "revertunchanged" and the ticked box for keeping files adds
    // "+reopen".
    EXPECT_EQ(Wide(dialog.SubmitOption()), u"revertunchanged+reopen");
    EXPECT_EQ(server.calls, (std::vector<std::string>{"jobspec -o"}));
}

// Below protocol level 22 there is no on-submit choice; "(default)" gives
// no status.
TEST_F(CheckInTest, OldServerHasNoSubmitOption)
{
    AddForm(true);
    ui::ExpectDialog(IDD_CHECK_IN, {ui::Inspect([&](HWND d) {
                                        EXPECT_FALSE(Shown(d, IDC_ON_SUBMIT));
                                        EXPECT_FALSE(Shown(d, IDC_ON_SUBMIT_LABEL));
                                    }),
                                    ui::CheckItem(IDC_JOBS, 0, true), ui::Select(IDC_JOB_STATUS, 0),
                                    ui::SetCheck(IDC_KEEP_CHECKED_OUT, true), ui::Type(IDC_DESCRIPTION, u"Sky"),
                                    ui::Click(IDOK)});
    // The last argument, false, stands for the older server and takes away the on-submit choice
    // and its label.
    CheckInDialog dialog(nullptr, *connection, form, WIDE("//depot/a.psd"), 1, false);
    EXPECT_EQ(dialog.Run(Instance(), nullptr), 1);
    // Null means there is no option to send. The wish to keep the files is then known from
    // KeepCheckedOut alone.
    EXPECT_EQ(dialog.SubmitOption(), nullptr);
    EXPECT_TRUE(dialog.KeepCheckedOut());
    // Picking "(default)" counts as no choice, so the job below goes out as a bare name.
    EXPECT_FALSE(dialog.JobStatusChosen());
    EXPECT_EQ(Wide(dialog.Jobs()), u"\n\tjob1");
    EXPECT_EQ(Wide(dialog.Files()), u"\n\t//depot/a.psd");
}

TEST_F(CheckInTest, MissingDescriptionOrFilesKeepItOpen)
{
    AddForm(false);
    // Three tries at OK: with the placeholder text untouched, which counts as no description, with
    // an empty box, and with a description but no file ticked. Each must leave the dialog open for
    // the next step.
    ui::ExpectDialog(IDD_CHECK_IN, {ui::Click(IDOK), ui::Type(IDC_DESCRIPTION, u""), ui::Click(IDOK),
                                    ui::Type(IDC_DESCRIPTION, u"Sky"), ui::CheckItem(IDC_FILES, 0, false),
                                    ui::Click(IDOK), ui::Inspect([](HWND d) {
                                        // After the complaint about files the focus is on the list
                                        // the user has to go to.
                                        EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_FILES));
                                    }),
                                    ui::Click(IDCANCEL)});
    ui::ExpectMessageBox(IDOK, u"Please enter a description.");
    ui::ExpectMessageBox(IDOK, u"Please enter a description.");
    ui::ExpectMessageBox(IDOK, u"Please select at least one file.");
    CheckInDialog dialog(nullptr, *connection, form, WIDE("//depot/a.psd"), 1, true);
    // Run gives 0 after Cancel and 1 after OK.
    EXPECT_EQ(dialog.Run(Instance(), nullptr), 0);
    ASSERT_EQ(ui::MessageBoxes().size(), 3u);
    EXPECT_EQ(ui::MessageBoxes()[0].caption, u"Check In to Tarn");
    // The on-submit choice was offered this time, but a cancelled dialog has no option to hand
    // over.
    EXPECT_EQ(dialog.SubmitOption(), nullptr);
    EXPECT_TRUE(server.calls.empty());  // no jobs: no jobspec
}

// Without jobs and with the file list hidden the dialog is shorter, and
// the check-in takes the document that starts checked.
TEST_F(CheckInTest, HiddenListsShortenTheDialog)
{
    AddForm(false);
    int fullHeight = 0, shortHeight = 0;
    // Makes a step that stores the window's height in the given variable. It keeps a reference, so
    // the variable must live until the dialog has run.
    auto height = [](int& out) {
        return ui::Inspect([&out](HWND d) {
            RECT r;
            GetWindowRect(d, &r);
            out = r.bottom - r.top;
        });
    };
    // Neither run has jobs, so the difference in height comes from the file list and the controls
    // that go with it.
    ui::ExpectDialog(IDD_CHECK_IN, {height(fullHeight), ui::Click(IDCANCEL)});
    CheckInDialog full(nullptr, *connection, form, WIDE("//depot/a.psd"), 1, false);
    full.Run(Instance(), nullptr);

    ui::ExpectDialog(IDD_CHECK_IN, {height(shortHeight), ui::Inspect([&](HWND d) {
                                        for (int id : std::initializer_list<int>{IDC_JOBS, IDC_JOBS_LABEL, IDC_JOB_STATUS, IDC_FILES,
                                                       IDC_FILES_CHECK, IDC_ON_SUBMIT})
                                            EXPECT_FALSE(Shown(d, id)) << id;
                                        // The buttons sit under the description.
                                        RECT box = GetChildRect(d, GetDlgItem(d, IDC_DESCRIPTION));
                                        // GetChildRect is used for both controls, so the two edges
                                        // are measured alike and the gap of 40 can be compared
                                        // exactly.
                                        EXPECT_EQ(GetChildRect(d, GetDlgItem(d, IDOK)).top, box.bottom + 40);
                                        plugintest::DrawDialog(d, dir, "checkin-short", {"Change Description:"});
                                    }),
                                    ui::Type(IDC_DESCRIPTION, u"Sky"), ui::Click(IDOK)});
    CheckInDialog hidden(nullptr, *connection, form, WIDE("//depot/a.psd"), 0, false);
    EXPECT_EQ(hidden.Run(Instance(), nullptr), 1);
    // With the list hidden the user cannot tick anything, yet the document from the constructor is
    // still returned.
    EXPECT_EQ(Wide(hidden.Files()), u"\n\t//depot/a.psd");
    EXPECT_GT(fullHeight, shortHeight);
}

// A failing "jobspec" is shown inside the dialog, which goes on without
// statuses; job lines longer than the list's limit, or without "#", do no
// harm.
TEST_F(CheckInTest, JobspecFailureAndOddJobLines)
{
    std::string longText(100, 'x');
    // The first title is longer than the list allows; the second line has no "#" and so no title
    // to find.
    std::string data = "Jobs:\n\tjob1\t# " + longText + "\n\tjob2 no hash here\n";
    // The extra line in front keeps "Jobs:" from being the very start of the text, so the heading
    // has to be found further in.
    plugintest::AddRecord(form, {{"Jobs0", "job1"}, {"Jobs1", "job2"}, {"Files0", "//depot/a.psd"},
                                 {"data", ("x\n" + data).c_str()}});
    // Replaces the good answer that SetUp gave for this command.
    server.Fail("jobspec -o", "You don't have permission for this operation.");
    ui::ExpectMessageBox(IDOK, u"You don't have permission");
    ui::ExpectDialog(IDD_CHECK_IN, {ui::Inspect([&](HWND d) {
                                        // Without a specification the box stays empty; not even
                                        // "(default)" is added.
                                        EXPECT_TRUE(ui::ComboEntries(GetDlgItem(d, IDC_JOB_STATUS)).empty());
                                        auto jobs = FirstColumn(GetDlgItem(d, IDC_JOBS));
                                        // Stops here if a row is missing, because the next lines
                                        // index into the list.
                                        ASSERT_EQ(jobs.size(), 2u);
                                        // The title is cut from 100 characters to 79; "job1 - " in
                                        // front is not counted in that.
                                        EXPECT_EQ(jobs[0], u"job1 - " + std::u16string(79, u'x'));
                                        // The job is still listed, with the separator and nothing
                                        // after it.
                                        EXPECT_EQ(jobs[1], u"job2 - ");
                                    }),
                                    ui::Click(IDCANCEL)});
    CheckInDialog dialog(nullptr, *connection, form, WIDE("//depot/a.psd"), 1, true);
    EXPECT_EQ(dialog.Run(Instance(), nullptr), 0);
    ASSERT_EQ(ui::MessageBoxes().size(), 1u);
    EXPECT_EQ(ui::MessageBoxes()[0].caption, u"Tarnlink - Tarn Error");
}

// Three shown areas share the height the dialog gains.
TEST_F(CheckInTest, ListsShareTheGainedHeight)
{
    AddForm(true);
    RECT description{}, jobs{}, files{};
    int width = 0, height = 0;
    ui::ExpectDialog(IDD_CHECK_IN, {ui::Inspect([&](HWND d) {
                                        RECT client;
                                        GetClientRect(d, &client);
                                        width = client.right;
                                        height = client.bottom;
                                        // The three places must be noted before WM_SIZE is sent,
                                        // as they are what the new layout is compared with.
                                        description = GetChildRect(d, GetDlgItem(d, IDC_DESCRIPTION));
                                        jobs = GetChildRect(d, GetDlgItem(d, IDC_JOBS));
                                        files = GetChildRect(d, GetDlgItem(d, IDC_FILES));
                                        // The message goes straight to the dialog with a client
                                        // area 30 pixels taller, so the layout runs without the
                                        // window itself being resized.
                                        SendMessageW(d, WM_SIZE, 0, MAKELPARAM(width, height + 30));
                                        // Gives how far the control's top moved down and how much
                                        // taller it became.
                                        auto grown = [&](int id, const RECT& before) {
                                            RECT now = GetChildRect(d, GetDlgItem(d, id));
                                            return std::pair{now.top - before.top,
                                                             (now.bottom - now.top) - (before.bottom - before.top)};
                                        };
                                        // The 30 pixels split into 10 for each area. The
                                        // description keeps its top; the jobs move down by its 10,
                                        // and the files by 20, the growth of the two above.
                                        EXPECT_EQ(grown(IDC_DESCRIPTION, description), (std::pair{0, 10}));
                                        EXPECT_EQ(grown(IDC_JOBS, jobs), (std::pair{10, 10}));
                                        EXPECT_EQ(grown(IDC_FILES, files), (std::pair{20, 10}));
                                    }),
                                    ui::Click(IDCANCEL)});
    CheckInDialog dialog(nullptr, *connection, form, WIDE("//depot/a.psd"), 1, true);
    dialog.Run(Instance(), nullptr);
}
