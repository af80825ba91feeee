/*
 * Checks the texts built from tagged records: file status, connection details and a line for a
 * checked-out file. The fixture sets the time zone to UTC around each test, so that times can be
 * compared with literals.
 */
#include "plugin/dialogs/resulttexts.h"

#include <cstdlib>
#include <ctime>

#include "plugin/plugintest.h"

using plugintest::Fill;
using plugintest::Wide;

namespace {

// Local time is UTC for these tests.
class ResultTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        saved = tz ? tz : "";
        hadTz = tz != nullptr;
        // The C library keeps the zone it has read, so tzset must follow each change of TZ, here
        // and in TearDown.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override
    {
        if (hadTz)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    std::string saved;
    // Tells an unset TZ from one set to an empty string, which "saved" alone could not.
    bool hadTz = false;
};

}  // namespace

TEST_F(ResultTexts, StatusTextInItsOrder)
{
    UniStrDict record;
    // The tags are shuffled on purpose, as the text keeps its own order. Openers are read from 0
    // up to the first missing number: without otherOpen2, "gap@w" is not reached.
    Fill(record, {{"headRev", "3"}, {"depotFile", "//d/a.psd"}, {"headTime", "0"}, {"otherOpen0", "ann@w"},
                  {"otherAction0", "edit"}, {"otherOpen1", "bob@w"}, {"otherOpen3", "gap@w"},
                  {"otherLock", ""}, {"ourLock", ""}, {"action", "edit"}});
    StrBuf text;
    AppendStatusText(record, text);
    EXPECT_EQ(Wide(text), u"Depot file: //d/a.psd\r\n"
                          u"Last modified in depot: 1970/01/01 00:00:00\r\n"
                          u"Latest (head) revision in depot: 3\r\n"
                          u"Open by you for: edit\r\n"
                          u"Also open by: ann@w\r\n"
                          u"Opened by them for: edit\r\n"
                          u"Also open by: bob@w\r\n"
                          u"Locked by you\r\n"
                          u"Locked by someone else\r\n");
}

TEST_F(ResultTexts, HeadTimeOutOfRangeShowsTheValue)
{
    // A number too large for 64 bits, letters, nothing and a lone sign: none gives a time, so the
    // value is shown as it came.
    const char* odd[] = {"99999999999999999999", "abc", "", "-"};
    for (const char* value : odd) {
        UniStrDict record;
        Fill(record, {{"headTime", value}});
        StrBuf text;
        AppendStatusText(record, text);
        EXPECT_EQ(Wide(text), u"Last modified in depot: " + std::u16string(value, value + strlen(value)) + u"\r\n");
    }
    UniStrDict record;
    Fill(record, {{"headTime", "1700000000"}});
    StrBuf text;
    AppendStatusText(record, text);
    EXPECT_EQ(Wide(text), u"Last modified in depot: 2023/11/14 22:13:20\r\n");
}

TEST_F(ResultTexts, ConnectionInfoAlwaysNamesTheDirectory)
{
    UniStrDict record;
    Fill(record, {{"serverVersion", "Tarn/1"}, {"userName", "ann"}, {"clientRoot", "c:\\ws"}});
    StrBuf text;
    // The directory comes from this argument, not from the record, and is placed ahead of the
    // server version.
    AppendConnectionInfo(record, WIDE("c:\\ws\\art"), text);
    EXPECT_EQ(Wide(text), u"User name: ann\r\nClient root: c:\\ws\r\nCurrent directory: c:\\ws\\art\r\n"
                          u"Server version: Tarn/1\r\n");
}

TEST_F(ResultTexts, CheckedOutItem)
{
    UniStrDict record;
    Fill(record, {{"depotFile", "//d/a.psd"}, {"rev", "2"}, {"action", "edit"}, {"change", "default"},
                  {"type", "binary+l"}});
    StrBuf text;
    AppendCheckedOutItem(record, text);
    EXPECT_EQ(Wide(text), u"//d/a.psd#2 - edit default change (binary+l)");
}
