/*
 * Pins down the data that passes between a command connection and the dialogs. Arguments go out
 * through CommandArgs as UTF-8; answers come back into a ResultList as messages, errors or tagged
 * records, and FileStatus answers questions from one such record. The wide text helpers underneath
 * are tested first, since the other tests compare their results through them.
 */
#include "plugin/dialogs/resultlist.h"

#include "plugin/text/commandargs.h"
#include "plugin/commands/filestatus.h"
#include "plugin/plugintest.h"
#include "support/base/strbufdict.h"

using plugintest::Fill;
using plugintest::Wide;

TEST(WideText, ConvertsBothWaysAndKeepsTheTerminator)
{
    StrBuf wide, utf8;
    // The last character lies outside the 16-bit range: four bytes in UTF-8 and a surrogate pair
    // in UTF-16, so the round trip covers both forms.
    Utf8ToWide("Grüße \xF0\x9F\x98\x80", wide);
    EXPECT_EQ(Wide(wide), u"Grüße \U0001F600");
    EXPECT_EQ(WideText(wide)[WideLength(wide)], 0);
    WideToUtf8(WideText(wide), utf8);
    EXPECT_STREQ(utf8.Text(), "Grüße \xF0\x9F\x98\x80");
    // Appending has to overwrite the old terminator and write a new one, or the added text would
    // be cut off when read as a string.
    AppendWide(wide, WIDE("!"));
    AppendDecimal(wide, -42);
    EXPECT_EQ(Wide(wide), u"Grüße \U0001F600!-42");

    StrBuf empty;
    Utf8ToWide("", empty);
    EXPECT_EQ(Wide(empty), u"");
    EXPECT_EQ(WideText(empty)[0], 0);
}

TEST(WideText, NewlinesAndDepotNames)
{
    // The result is a new array that the caller must release with delete[], hence the release
    // before the pointer is used again.
    WCHAR* expanded = ExpandNewlines(WIDE("one\ntwo\n"), WIDE("\r\n"));
    EXPECT_EQ(Wide(expanded), u"one\r\ntwo\r\n");
    delete[] expanded;
    expanded = ExpandNewlines(WIDE("a\nb"), WIDE(" "));
    EXPECT_EQ(Wide(expanded), u"a b");
    delete[] expanded;
    EXPECT_EQ(Wide(FindLastWide(WIDE("//depot/art/a.psd"))), u"a.psd");
    EXPECT_EQ(Wide(FindLastWide(WIDE("a.psd"))), u"a.psd");
    // A path ending in a slash gives an empty string, not null; one without a slash comes back
    // whole.
    EXPECT_EQ(Wide(FindLastWide(WIDE("//depot/"))), u"");
}

TEST(ResultList, HarmlessErrorsLeaveTheFlagClear)
{
    // Such messages are still stored, as the count of 1 shows, but do not mark the answer as
    // failed. Each text gets its own list so that no flag carries over from the one before.
    const char* harmless[] = {"//a/b - no such file(s).", "x - file(s) up-to-date.", "path must refer to client",
                              "c:\\x is not under client's root 'c:\\ws'", "x - file(s) not in client view."};
    for (const char* text : harmless) {
        ResultList list;
        list.AddError(text);
        EXPECT_FALSE(list.Failed()) << text;
        EXPECT_EQ(list.Count(), 1);
    }
    ResultList list;
    list.AddError("Tarn password (TARNPASSWD) invalid or unset.");
    EXPECT_TRUE(list.Failed());
    list.Clear();
    EXPECT_FALSE(list.Failed());
    EXPECT_EQ(list.Count(), 0);
}

TEST(ResultList, TextJoinsMessagesAndRecordsWithCrLf)
{
    ResultList list;
    list.AddInfo('0', "first");
    list.AddInfo('1', "second\nline");
    StrBufDict fstat;
    fstat.SetVar("func", "client-FstatInfo");
    fstat.SetVar("depotFile", "//depot/a.psd");
    fstat.SetVar("headRev", "3");
    list.AddStat(fstat);
    // Each message and each field ends in CR LF, and a bare line feed inside a message is widened
    // to it too. The "func" tag is left out.
    EXPECT_EQ(Wide(list.Text()), u"first\r\nsecond\r\nline\r\ndepotFile: //depot/a.psd\r\nheadRev: 3\r\n");

    // Kept until cleared: a later answer does not show.
    list.AddInfo('0', "late");
    EXPECT_EQ(Wide(list.Text()).find(u"late"), std::u16string::npos);
    // The level is kept as the decimal value of its character, so '0' reads back as 48.
    EXPECT_EQ(Wide(list.Entry(0)->GetWide("level") ? WideText(*list.Entry(0)->GetWide("level")) : nullptr),
              u"48");
    EXPECT_EQ(list.Entry(2)->GetWide("func"), nullptr);
    list.Clear();
    EXPECT_EQ(Wide(list.Text()), u"");
}

TEST(FileStatus, AnswersFromTheRecord)
{
    // Before Set is called a status counts as being at head, and a missing locker is an empty
    // string while missing openers are null.
    FileStatus status;
    EXPECT_TRUE(status.IsAtHead());
    EXPECT_FALSE(status.IsOpened());
    EXPECT_EQ(Wide(status.OtherLocker()), u"");
    EXPECT_EQ(status.OtherOpenersText(), nullptr);

    UniStrDict record;
    Fill(record, {{"depotFile", "//d/a.psd"}, {"headRev", "4"}, {"haveRev", "4"}, {"action", "add"},
                  {"headType", "binary+l"}, {"otherOpen", "2"}, {"otherOpen0", "ann@ws1"},
                  {"otherAction0", "edit"}, {"otherOpen1", "bob@ws2"}, {"otherLock", ""},
                  {"otherLock1", "bob@ws2"}, {"ourLock", ""}});
    status.Set(record);
    EXPECT_TRUE(status.IsAtHead());
    EXPECT_TRUE(status.IsOpenedForAdd());
    EXPECT_TRUE(status.IsExclusiveByOther());
    EXPECT_TRUE(status.IsLockedByOther());
    EXPECT_TRUE(status.IsLockedByUs());
    EXPECT_EQ(Wide(status.OtherLocker()), u"bob@ws2");
    // The second opener has no otherAction1, which leaves its brackets empty.
    EXPECT_EQ(Wide(status.OtherOpenersText()), u"ann@ws1 (edit)\r\nbob@ws2 ()");

    // Setting a second record must drop the first one entirely: without haveRev the file is no
    // longer at head, and the "edit" of the earlier otherAction0 is gone.
    UniStrDict behind;
    Fill(behind, {{"depotFile", "//d/a.psd"}, {"headRev", "4"}, {"headType", "binary+w"}, {"otherOpen", "1"},
                  {"otherOpen0", "ann@ws1"}, {"action", "edit"}});
    status.Set(behind);
    EXPECT_FALSE(status.IsAtHead());
    EXPECT_TRUE(status.IsOpened());
    EXPECT_FALSE(status.IsOpenedForAdd());
    EXPECT_FALSE(status.IsExclusiveByOther());
    EXPECT_EQ(Wide(status.OtherOpenersText()), u"ann@ws1 ()");
}

TEST(FileStatus, OtherLockerWithoutNumberedTagsIsEmpty)
{
    // "otherLock" alone: the search must end rather than run on forever.
    UniStrDict record;
    Fill(record, {{"depotFile", "//d/a.psd"}, {"otherLock", ""}});
    FileStatus status;
    status.Set(record);
    EXPECT_TRUE(status.IsLockedByOther());
    EXPECT_EQ(Wide(status.OtherLocker()), u"");
}

TEST(CommandArgs, CarriesArgumentsAndFieldsInUtf8)
{
    CommandArgs args(WIDE("submit"), WIDE("-f"), WIDE("revertunchanged"));
    args.AddArg(WIDE("c:\\wörk\\a.psd"));
    args.SetField("Description", WIDE("über"));
    EXPECT_STREQ(args.CommandName(), "submit");
    // The command name is not counted: the three are both constructor arguments and the added
    // path.
    ASSERT_EQ(args.Argc(), 3);
    EXPECT_STREQ(args.Argv()[0], "-f");
    EXPECT_STREQ(args.Argv()[2], "c:\\w\xC3\xB6rk\\a.psd");
    // The literal is split because a hex escape takes in every hex digit after it, and the "b" of
    // "ber" is one.
    EXPECT_STREQ(args.Fields().GetVar("Description")->Text(), "\xC3\xBC" "ber");

    CommandArgs none(WIDE("info"));
    EXPECT_EQ(none.Argc(), 0);
    EXPECT_STREQ(none.CommandName(), "info");
}
