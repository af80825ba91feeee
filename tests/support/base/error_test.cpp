/*
 * Checks the error object: setting messages and binding values to their placeholders, formatting,
 * copying, merging, and reading the dictionary, text and binary forms. A Set starts a message and
 * the values streamed after it fill its placeholders in order, into one dictionary that the
 * messages share. Unpacked dictionary and binary errors can refer to the caller's data, so several
 * cases destroy or overwrite that data to see which results own their texts. Small builders
 * produce the text and binary forms, including damaged ones, and ErrorText turns an error into one
 * string for comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/base/error.h"
#include "support/base/msgs_db.h"
#include "support/base/msgs_os.h"
#include "support/base/msgs_support.h"
#include "support/base/strbufdict.h"
#include "testlib/errortext.h"

namespace {

using testlib::ErrorText;

// The macro takes severity, argument count, generic code, subsystem and subcode. The unique code
// is subsystem * 1024 + subcode, so this one is 1124 and the next 1125.
constexpr ErrorId Warn = {TARN_MSG(2, 1, 5, 1, 100), "warned %what%"};
constexpr ErrorId Fail = {TARN_MSG(3, 1, 7, 1, 101), "failed %how%"};
constexpr ErrorId Info = {TARN_MSG(1, 0, 9, 1, 102), "just so you know"};
// Declares one argument but has two placeholders; binding goes by the placeholders, so both get a
// value.
constexpr ErrorId Literal = {TARN_MSG(3, 1, 1, 1, 103), "100%% %'--only'% [%x%|none]: %value%"};
constexpr ErrorId Skip = {TARN_MSG(3, 2, 1, 1, 104), "%!skipped% then %kept%"};

std::string Arg(const Error& e, const char* name)
{
    StrPtr* v = e.GetDict() ? e.GetDict()->GetVar(name) : nullptr;
    return v ? std::string(v->Text(), v->Length()) : "<none>";
}

TEST(ErrorId, CatalogRecordsKeepTheirFields)
{
    struct Case {
        ErrorId id;
        int severity, args, generic, subsystem, subcode;
    } cases[] = {
        {MsgSupport::ParamMissing, 4, 1, 33, 1, 9},
        {MsgDb::TooBig, 4, 0, 39, 4, 33},
        {MsgOs::Sys, 3, 3, 33, 0, 1},
        {MsgOs::Sys2, 3, 3, 33, 0, 9},
        {MsgOs::Net, 3, 3, 38, 0, 26},
        {MsgOs::NetUnknown, 3, 3, 38, 0, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.id.Severity(), c.severity) << c.id.fmt;
        EXPECT_EQ(c.id.ArgCount(), c.args) << c.id.fmt;
        EXPECT_EQ(c.id.Generic(), c.generic) << c.id.fmt;
        EXPECT_EQ(c.id.SubSystem(), c.subsystem) << c.id.fmt;
        EXPECT_EQ(c.id.SubCode(), c.subcode) << c.id.fmt;
        EXPECT_EQ(c.id.UniqueCode(), c.subsystem * 1024 + c.subcode) << c.id.fmt;
        // From the top: 4 bits of severity, 4 of argument count, 8 of generic code, 6 of subsystem
        // and 10 of subcode.
        EXPECT_EQ(c.id.code, (uint32_t(c.severity) << 28) | (uint32_t(c.args) << 24) | (uint32_t(c.generic) << 16) |
                                 (uint32_t(c.subsystem) << 10) | uint32_t(c.subcode));
    }
    EXPECT_STREQ(MsgOs::Net.fmt, "%operation%: %arg%: %errmsg%, %errstr%");
    EXPECT_STREQ(MsgOs::NetUnknown.fmt, "%operation%: %arg%: unknown network error %errno%");
}

TEST(Error, SeverityIsTheHighestAndFmtWritesNewestFirst)
{
    Error e;
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(e.GetErrorCount(), 0);
    EXPECT_EQ(e.GetDict(), nullptr);
    e.Set(Warn) << "one";
    EXPECT_TRUE(e.Test());
    EXPECT_TRUE(e.IsWarning());
    e.Set(Fail) << "two";
    // The newest message has the lowest severity, so severity and generic code stay those of Fail:
    // 7, not 9.
    e.Set(Info);
    EXPECT_EQ(e.GetSeverity(), E_FAILED);
    EXPECT_TRUE(e.IsError());
    EXPECT_EQ(e.GetGeneric(), 7);
    EXPECT_EQ(e.GetErrorCount(), 3);
    EXPECT_EQ(ErrorText(e), "just so you know\nfailed two\nwarned one");
    // Indexes count from the oldest message, the reverse of the order in the formatted text.
    EXPECT_EQ(e.GetId(0)->UniqueCode(), 1124);
    EXPECT_EQ(e.GetId(3), nullptr);
    EXPECT_EQ(e.GetId(-1), nullptr);
}

TEST(Error, ClearKeepsTheDetailUntilTheNextSet)
{
    Error e;
    e.Set(Warn) << "a";
    e.Set(Fail) << "b";
    // Clear resets the severity, which is enough to make Test, CheckIds and Fmt find nothing,
    // while the count still shows the two old messages.
    e.Clear();
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(e.GetErrorCount(), 2);
    EXPECT_FALSE(e.CheckIds(Warn));
    EXPECT_EQ(ErrorText(e), "");
    // This Set drops the old messages and their arguments before it adds its own.
    e.Set(Info);
    EXPECT_EQ(e.GetErrorCount(), 1);
    EXPECT_EQ(e.GetSeverity(), E_INFO);
    EXPECT_EQ(Arg(e, "what"), "<none>");
}

TEST(Error, BindingFollowsThePlaceholders)
{
    Error e;
    // The format has three placeholders, so the fourth value finds no place and is not stored.
    e.Set(MsgOs::Sys) << "open" << "C:\\x" << "denied" << "dropped";
    EXPECT_EQ(Arg(e, "operation"), "open");
    EXPECT_EQ(Arg(e, "arg"), "C:\\x");
    EXPECT_EQ(Arg(e, "errmsg"), "denied");
    EXPECT_EQ(e.GetDict()->DoGetVarCount(), 3);
    EXPECT_EQ(ErrorText(e), "open: C:\\x: denied");

    // "%%" and a literal before the first placeholder are passed over; the
    // group's %x% takes the first value.
    Error l;
    l.Set(Literal) << "X" << "V";
    EXPECT_EQ(Arg(l, "x"), "X");
    EXPECT_EQ(Arg(l, "value"), "V");
    // The quoted literal prints without its quotes, and the bracket group prints its left side
    // because %x% has a value.
    EXPECT_EQ(ErrorText(l), "100% --only X: V");

    // A '!' name takes up a value without storing it.
    Error s;
    s.Set(Skip) << "gone" << 42;
    EXPECT_EQ(Arg(s, "!skipped"), "<none>");
    EXPECT_EQ(Arg(s, "kept"), "42");
    // The skipped placeholder prints as nothing, which leaves the leading space.
    EXPECT_EQ(ErrorText(s), " then 42");

    Error n;
    // A null string binds as an empty value and still uses up its placeholder, so -7 goes to the
    // second one.
    n.Set(MsgOs::Sys) << static_cast<const char*>(nullptr) << -7;
    EXPECT_EQ(Arg(n, "operation"), "");
    EXPECT_EQ(Arg(n, "arg"), "-7");
}

TEST(Error, FmtFlags)
{
    struct Case {
        int flags;
        const char* expected;
    } cases[] = {
        {0, "failed two\nwarned one"},
        {EF_INDENT, "\tfailed two\n\twarned one"},
        {EF_NEWLINE, "failed two\nwarned one\n"},
        {EF_CODE, "1125:failed two\n1124:warned one"},
        {EF_CODE | EF_INDENT | EF_NEWLINE, "1125:\tfailed two\n1124:\twarned one\n"},
        {EF_PLAIN, "failed two\nwarned one"},
    };
    Error e;
    e.Set(Warn) << "one";
    e.Set(Fail) << "two";
    for (const Case& c : cases)
        EXPECT_EQ(ErrorText(e, c.flags), c.expected) << c.flags;

    Error r;
    r.Set(MsgSupport::ParamMissing) << "name";
    // 1033 is subsystem 1 * 1024 + subcode 9.
    EXPECT_EQ(ErrorText(r, EF_CODE | EF_INDENT), "1033:\tRequired parameter 'name' not set!");

    // A translation among the arguments replaces the format unless flag 4.
    Error t;
    t.Set(Fail) << "x";
    // The digit in the name is the index of the message whose format is replaced.
    t.GetDict()->SetVar("lfmt0", "localized %how%");
    EXPECT_EQ(ErrorText(t), "localized x");
    EXPECT_EQ(ErrorText(t, EF_PLAIN), "failed x");
}

// Information is appended to the buffer, a failure overwrites it, and an empty error leaves it as
// it was.
TEST(Error, FmtReplacesExceptForInformation)
{
    StrBuf out("before ");
    Error info;
    info.Set(Info);
    info.Fmt(out);
    EXPECT_STREQ(out.Text(), "before just so you know");

    Error fail;
    fail.Set(Fail) << "x";
    fail.Fmt(out);
    EXPECT_STREQ(out.Text(), "failed x");

    Error empty;
    empty.Fmt(out);
    EXPECT_STREQ(out.Text(), "failed x");
}

TEST(Error, TwentyFirstMessageReplacesTheTwentieth)
{
    Error e;
    for (int i = 0; i < 20; ++i)
        e.Set(Warn) << i;
    // The limit is 20 messages, so this one takes over slot 19 and the 19 warnings before it stay.
    e.Set(Fail) << "last";
    EXPECT_EQ(e.GetErrorCount(), 20);
    EXPECT_EQ(e.GetId(19)->code, Fail.code);
    EXPECT_EQ(e.GetId(18)->code, Warn.code);
    EXPECT_TRUE(e.CheckId(Warn));
    // CheckId does not report the Fail in the last slot, while CheckIds finds it there.
    EXPECT_FALSE(e.CheckId(Fail));
    EXPECT_TRUE(e.CheckIds(Fail));
    EXPECT_FALSE(e.CheckIds(Info));
}

TEST(Error, CopiesShareStaticTextsAndCarryThePendingBinding)
{
    Error e;
    e.Set(MsgOs::Sys) << "op";
    Error c = e;
    // Compares pointers, not characters: a message from a constant is not duplicated.
    EXPECT_EQ(c.GetId(0)->fmt, MsgOs::Sys.fmt);
    // The copy goes on at the second placeholder, where the source stopped. The source has its own
    // arguments, so its open placeholders still print as empty.
    c << "arg" << "msg";
    EXPECT_EQ(ErrorText(c), "op: arg: msg");
    EXPECT_EQ(ErrorText(e), "op: : ");

    // An empty source copies nothing, not even generic.
    Error target;
    target.Set(Fail) << "x";
    Error empty;
    target = empty;
    EXPECT_EQ(target.GetSeverity(), E_EMPTY);
    EXPECT_EQ(target.GetGeneric(), 7);
}

TEST(Error, DictionaryFormRoundTrip)
{
    Error e;
    e.Set(Warn) << "one";
    e.Set(MsgSupport::ParamMissing) << "name";
    // None of these three names is a placeholder of a message or the code or format of an existing
    // one, so packing leaves them out.
    e.GetDict()->SetVar("func", "client-Message");
    e.GetDict()->SetVar("code9", "x");
    e.GetDict()->SetVar("fmtX", "y");

    StrBufDict packed;
    e.PackToDict(&packed);
    EXPECT_EQ(packed.DoGetVarCount(), 6);  // code0 fmt0 code1 fmt1 what arg
    // Codes travel as decimal text.
    EXPECT_EQ(std::string(packed.GetVar("code0")->Text()), std::to_string(Warn.code));
    EXPECT_STREQ(packed.GetVar("fmt1")->Text(), "Required parameter '%arg%' not set!");
    EXPECT_EQ(packed.GetVar("func"), nullptr);
    EXPECT_EQ(packed.GetVar("code9"), nullptr);

    Error back;
    back.UnpackDict(&packed);
    EXPECT_EQ(back.GetSeverity(), E_FATAL);
    EXPECT_EQ(back.GetGeneric(), 33);
    EXPECT_EQ(back.GetErrorCount(), 2);
    EXPECT_TRUE(back.CheckIds(MsgSupport::ParamMissing));
    EXPECT_EQ(ErrorText(back), ErrorText(e));
    // The unpacked error uses the caller's dictionary in place, so that dictionary must outlive it
    // unless the error is copied or snapped.
    EXPECT_EQ(back.GetDict(), &packed);
}

TEST(Error, PackToDictUnquotesLiteralsUnlessRaw)
{
    constexpr ErrorId Only = {TARN_MSG(3, 0, 1, 1, 105), "%'--only'%: argument restricts operation."};
    Error e;
    e.Set(Only);
    StrBufDict plain, raw;
    e.PackToDict(&plain);
    // Raw keeps the format as written, with the quotes around the literal.
    e.PackToDict(&raw, true);
    EXPECT_STREQ(plain.GetVar("fmt0")->Text(), "--only: argument restricts operation.");
    EXPECT_STREQ(raw.GetVar("fmt0")->Text(), Only.fmt);
}

TEST(Error, DictionaryFormStopsAtTheFirstGap)
{
    StrBufDict d;
    d.SetVar("code0", std::to_string(Fail.code).c_str());
    d.SetVar("fmt0", "first %what%");
    // There is no code1, so reading ends after message 0 and this entry is never reached.
    d.SetVar("code2", std::to_string(Warn.code).c_str());
    d.SetVar("fmt2", "third");
    d.SetVar("what", "w");
    Error e;
    e.UnpackDict(&d);
    EXPECT_EQ(e.GetErrorCount(), 1);
    EXPECT_EQ(ErrorText(e), "first w");
}

TEST(Error, DictionaryFormSeverityIsClamped)
{
    StrBufDict d;
    // Severity 15, generic 0xFF.
    d.SetVar("code0", std::to_string(0xFFFF0000u | 7u).c_str());
    d.SetVar("fmt0", "odd");
    Error e;
    e.UnpackDict(&d);
    EXPECT_EQ(e.GetSeverity(), E_FATAL);
    // The severity is clamped inside the stored id as well, not just in the total, so later users
    // of the id see a value in range too.
    EXPECT_EQ(e.GetId(0)->Severity(), E_FATAL);
    EXPECT_EQ(e.GetGeneric(), 0xFF);
}

TEST(Error, CopyOfAReceivedErrorOutlivesItsDictionary)
{
    Error copy;
    Error snapped;
    {
        auto d = std::make_unique<StrBufDict>();
        d->SetVar("code0", std::to_string(Fail.code).c_str());
        d->SetVar("fmt0", "received %what%");
        d->SetVar("what", "text");
        Error e;
        e.UnpackDict(d.get());
        // Assignment takes its own copy of the borrowed dictionary; Snap does the same for an
        // error in place. Both must happen before the reset below.
        copy = e;
        snapped.UnpackDict(d.get());
        snapped.Snap();
        d.reset();
    }
    EXPECT_EQ(ErrorText(copy), "received text");
    EXPECT_EQ(ErrorText(snapped), "received text");
    Error again = copy;
    EXPECT_EQ(ErrorText(again), "received text");
}

// The text form: decimal fields ended by NULs, then the counted block.
std::string TextForm(int sev, int gen, const std::vector<std::string>& messages, int badOffset = -1)
{
    std::string block;
    std::vector<int> offsets;
    for (const std::string& m : messages) {
        offsets.push_back(static_cast<int>(block.size()));
        block += m;
    }
    // The NUL is added as a counted string, since a plain "\0" literal would add nothing.
    auto num = [](long v) { return std::to_string(v) + std::string(1, '\0'); };
    // A single message "abc" of severity 3 and generic 1 becomes the fields 3, 1, 1, 0, 0, 4 and
    // then the four bytes of the block with its NUL.
    std::string out = num(sev) + num(gen) + num(static_cast<long>(messages.size()));
    // Each message has a pair of fields, a 0 and the offset of its text in the block; badOffset
    // replaces the offset of the first.
    for (size_t i = 0; i < offsets.size(); ++i)
        out += num(0) + num(i == 0 && badOffset >= 0 ? badOffset : offsets[i]);
    out += num(static_cast<long>(block.size())) + block;
    return out;
}

// Keeps the closing NUL inside the string, where the text form needs it to separate a format from
// its values.
std::string Z(const char* s) { return std::string(s) + std::string(1, '\0'); }

TEST(Error, TextFormRoundTrip)
{
    Error empty;
    // Severity 0 means no error, even though a message follows.
    std::string none = TextForm(0, 5, {Z("never")});
    empty.UnpackText(StrPtr(none.data(), static_cast<int>(none.size())));
    EXPECT_EQ(empty.GetSeverity(), E_EMPTY);

    // A format is followed by its values, each ended by a NUL. The percent signs inside the values
    // must come out unchanged, so inserted text is not scanned for conversions again.
    std::string data = TextForm(3, 17, {Z("can't open %s: %s") + Z("C:\\a%b") + Z("100%"), Z("%d%% done") + Z("5")});
    Error e;
    e.UnpackText(StrPtr(data.data(), static_cast<int>(data.size())));
    EXPECT_EQ(e.GetSeverity(), E_FAILED);
    EXPECT_EQ(e.GetGeneric(), 17);
    ASSERT_EQ(e.GetErrorCount(), 2);
    // This form carries no codes for the messages, so the id is made of the severity and generic
    // code alone.
    EXPECT_EQ(e.GetId(0)->code, (3u << 28) | (17u << 16));
    EXPECT_EQ(ErrorText(e), "5% done\ncan't open C:\\a%b: 100%");

    // Copies own their texts.
    Error c;
    {
        std::string scratch = data;
        Error tmp;
        tmp.UnpackText(StrPtr(scratch.data(), static_cast<int>(scratch.size())));
        // The copy is taken before the source bytes are overwritten with 'x'; shared text would
        // show up as a changed result.
        c = tmp;
        scratch.assign(scratch.size(), 'x');
    }
    EXPECT_EQ(ErrorText(c), ErrorText(e));
}

TEST(Error, TextFormFromAHostileServer)
{
    struct Case {
        std::string data;
        const char* expected;
        ErrorSeverity severity;
        int generic;
    } cases[] = {
        // Values run out: the remaining conversions stay.
        {TextForm(2, 1, {Z("%s and %s") + "one"}), "one and %s", E_WARN, 1},
        // A conversion at the very end of the format.
        {TextForm(3, 1, {Z("tail %")}), "tail %", E_FAILED, 1},
        // An offset outside the block gives an empty text.
        {TextForm(3, 1, {Z("abc")}, 9999), "", E_FAILED, 1},
        // Severity 9 and a generic that would spill into it.
        {TextForm(9, 0x1FF, {Z("x")}), "x", E_FATAL, 0xFF},
        // printf conversions are never interpreted.
        {TextForm(3, 1, {Z("%n%p%x")}), "%n%p%x", E_FAILED, 1},
    };
    for (const Case& c : cases) {
        Error e;
        e.UnpackText(StrPtr(c.data.data(), static_cast<int>(c.data.size())));
        EXPECT_EQ(ErrorText(e), c.expected);
        EXPECT_EQ(e.GetSeverity(), c.severity);
        // The generic code is cut to 8 bits, so 0x1FF becomes 0xFF and cannot reach the severity
        // bits.
        EXPECT_EQ(e.GetGeneric(), c.generic);
        EXPECT_LE(e.GetId(0)->Severity(), E_FATAL);
    }

    // More than 20 announced messages: the block is still found after all pairs.
    std::vector<std::string> many(25, Z("m"));
    // The five pairs beyond the limit must still be read past; otherwise one of their fields would
    // be taken for the block size.
    std::string data = TextForm(3, 1, many);
    Error e;
    e.UnpackText(StrPtr(data.data(), static_cast<int>(data.size())));
    EXPECT_EQ(e.GetErrorCount(), 20);
    EXPECT_STREQ(e.GetId(19)->fmt, "m");

    // A count far beyond the data, with the data cut short.
    std::string huge = Z("3") + Z("1") + Z("2000000000") + Z("0");
    Error h;
    h.UnpackText(StrPtr(huge.data(), static_cast<int>(huge.size())));
    // The loop has to end with the data and not with the announced count; one message with an
    // empty text remains.
    EXPECT_EQ(h.GetErrorCount(), 1);
    EXPECT_EQ(ErrorText(h), "");
}

// The packed form with 4-byte little-endian fields.
struct Binary {
    std::string data;
    void Int(uint32_t v)
    {
        // Lowest byte first: 33 becomes 21 00 00 00 in hex.
        for (int i = 0; i < 4; ++i)
            data += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    void Str(const std::string& s)
    {
        // The length counts the bytes of the string and no terminator.
        Int(static_cast<uint32_t>(s.size()));
        data += s;
    }
    // Severity, generic code and the count of messages announced.
    void Header(uint32_t severity, uint32_t generic, uint32_t count)
    {
        Int(severity);
        Int(generic);
        Int(count);
    }
    // A variable: its name, then its value.
    void Var(const std::string& name, const std::string& value)
    {
        Str(name);
        Str(value);
    }
    void Message(uint32_t code, const std::string& fmt, bool terminate = true)
    {
        Int(code);
        Str(fmt);
        // The NUL is not part of the length before it. It lets a reader use the format in place as
        // a C string; leaving it out tests the case where that is impossible.
        if (terminate)
            data += '\0';
    }
    // Points into data, so adding to or changing data affects an error that still refers to it.
    StrPtr Ptr() const { return StrPtr(data.data(), static_cast<int>(data.size())); }
};

TEST(Error, BinaryFormRoundTrip)
{
    Binary b;
    // The order is fixed: header, then the announced messages, then variables up to the end of the
    // data.
    b.Header(3, 33, 2);
    b.Message(Warn.code, Warn.fmt);
    b.Message(MsgOs::Sys.code, MsgOs::Sys.fmt);
    b.Var("what", "w");
    b.Var("operation", "op");
    b.Var("errorMarshall2WalkOffset", "11");  // just after "%operation%"
    Error e;
    e.UnpackBinary(b.Ptr());
    EXPECT_EQ(e.GetSeverity(), E_FAILED);
    EXPECT_EQ(e.GetGeneric(), 33);
    ASSERT_EQ(e.GetErrorCount(), 2);
    // The first format starts after 12 bytes of header, 4 of code and 4 of length.
    EXPECT_EQ(e.GetId(0)->fmt, b.data.data() + 20);  // in place
    // The offset steers the binding and is taken out, so it never appears as an argument.
    EXPECT_EQ(Arg(e, "errorMarshall2WalkOffset"), "<none>");
    // Binding resumes inside the newest format: its next placeholder is %arg%.
    e << "A" << "M";
    EXPECT_EQ(ErrorText(e), "op: A: M\nwarned w");

    // Copying takes over the texts that were still in the received data, so the overwrite on the
    // next line does not reach them.
    Error snapped = e;
    b.data.assign(b.data.size(), '#');
    EXPECT_EQ(ErrorText(snapped), "op: A: M\nwarned w");

    Binary empty;
    // With severity 0 the form ends after two fields, without a message count.
    empty.Int(0);
    empty.Int(5);
    Error none;
    none.UnpackBinary(empty.Ptr());
    EXPECT_EQ(none.GetSeverity(), E_EMPTY);
}

TEST(Error, BinaryFormWalkOffsetZeroResumesAtTheStart)
{
    Binary b;
    b.Header(3, 1, 1);
    b.Message(MsgOs::Sys.code, MsgOs::Sys.fmt);
    // Zero is a valid position, so all three values bind from the first placeholder on; an offset
    // out of range binds none.
    b.Var("errorMarshall2WalkOffset", "0");
    Error e;
    e.UnpackBinary(b.Ptr());
    e << "o" << "a" << "m";
    EXPECT_EQ(ErrorText(e), "o: a: m");
}

TEST(Error, BinaryFormFromAHostileServer)
{
    // Severity 12, generic beyond 8 bits, 30 announced messages, a format
    // without its NUL at the end of the data.
    Binary b;
    b.Header(12, 0x12345, 30);
    b.Message(0xF0000000u | 9u, "first");
    b.Message(Fail.code, "unterminated", false);
    Error e;
    e.UnpackBinary(b.Ptr());
    EXPECT_EQ(e.GetSeverity(), E_FATAL);
    // The low 8 bits of 0x12345.
    EXPECT_EQ(e.GetGeneric(), 0x45);
    EXPECT_EQ(e.GetErrorCount(), 20);
    EXPECT_EQ(e.GetId(0)->Severity(), E_FATAL);
    // With no NUL after it, this format can be used as a C string only as a copy.
    EXPECT_STREQ(e.GetId(1)->fmt, "unterminated");
    // The data ended after two messages; the slots up to the limit of 20 get empty formats.
    EXPECT_STREQ(e.GetId(2)->fmt, "");
    b.data.assign(b.data.size(), '#');  // the copied texts do not point into the data
    EXPECT_STREQ(e.GetId(0)->fmt, "first");

    // A negative or too large walk offset is ignored.
    Binary w;
    w.Header(3, 1, 1);
    w.Message(Fail.code, Fail.fmt);
    // The format is 12 characters long, so 99 lies outside it. The value streamed below is not
    // bound and %how% prints as empty.
    w.Var("errorMarshall2WalkOffset", "99");
    Error f;
    f.UnpackBinary(w.Ptr());
    f << "ignored";
    EXPECT_EQ(ErrorText(f), "failed ");
}

// Random and mutated server data, in buffers of exactly their size, so that
// a read past the end shows under the address sanitizer.
TEST(Error, PackedFormsNeverReadPastTheData)
{
    std::mt19937 rng(12345);
    Binary seed;
    seed.Header(3, 1, 2);
    seed.Message(Fail.code, Fail.fmt);
    seed.Message(MsgOs::Sys.code, MsgOs::Sys.fmt);
    seed.Var("how", "x");
    std::string textSeed = TextForm(3, 1, {Z("a %s b %d") + Z("v1") + Z("v2"), Z("%%%s")});
    for (int round = 0; round < 3000; ++round) {
        // Rounds take turns: the binary form, the text form, and bytes made up from nothing.
        std::string base = round % 3 == 0 ? seed.data : round % 3 == 1 ? textSeed : std::string();
        // A seeded round keeps a prefix of 0 bytes up to the whole form, so cuts fall inside
        // fields as well as between them.
        size_t n = base.empty() ? rng() % 64 : rng() % (base.size() + 1);
        std::vector<char> data(base.begin(), base.begin() + static_cast<long>(std::min(n, base.size())));
        data.resize(n);
        // Up to three bytes of a seeded round are overwritten.
        for (size_t k = base.empty() ? 0 : rng() % 4; k > 0 && n; --k)
            data[rng() % n] = static_cast<char>(rng());
        // About three bytes in four are from 0 to 7, so counts and lengths are often small enough
        // for reading to get beyond the header.
        if (base.empty())
            for (char& c : data)
                c = static_cast<char>(rng() % 4 ? rng() % 8 : rng());
        // A separate heap block of exactly n bytes; for n = 0 one byte is allocated, so the
        // pointer is still a real one.
        std::unique_ptr<char[]> exact(new char[n ? n : 1]);
        if (n)
            std::memcpy(exact.get(), data.data(), n);
        StrPtr ptr(exact.get(), static_cast<int>(n));

        Error t, b;
        // Both readers get the same bytes, whichever form they were made from.
        t.UnpackText(ptr);
        b.UnpackBinary(ptr);
        // Binds after unpacking, so a damaged walk offset is put to use too.
        b << "late" << 1;
        Error copy = b;
        Error merged;
        merged.Set(Warn) << "w";
        merged.Merge(t);
        merged.Merge(b);
        // The data is freed before the texts are read, so t, copy and merged must own theirs. b
        // may still point into it and is from here on asked for its severity and count alone.
        exact.reset();
        StrBuf out;
        t.Fmt(out);
        copy.Fmt(out, EF_CODE | EF_INDENT);
        merged.Fmt(out);
        EXPECT_LE(t.GetSeverity(), E_FATAL);
        EXPECT_LE(b.GetSeverity(), E_FATAL);
        EXPECT_LE(b.GetErrorCount(), 20);
    }
}

TEST(Error, MergeAddsMessagesAndArguments)
{
    Error a;
    a.Set(Warn) << "one";
    Error b;
    b.Set(MsgOs::Sys) << "op" << "arg" << "msg";
    b.Set(Warn) << "two";
    a.Merge(b);
    EXPECT_EQ(a.GetSeverity(), E_FAILED);
    EXPECT_EQ(a.GetGeneric(), 33);
    EXPECT_EQ(a.GetErrorCount(), 3);
    // Both warnings print "one": an argument the target already has wins over the incoming "two".
    EXPECT_EQ(ErrorText(a), "warned one\nop: arg: msg\nwarned one");

    Error d;
    d.Set(Warn) << "x";
    // With true, messages already present are skipped: one of its own plus two from b, less the
    // shared warning, makes two.
    d.Merge(b, true);  // b's Warn has the same code and text pointer
    EXPECT_EQ(d.GetErrorCount(), 2);

    // Into an error without a detail: a copy.
    Error fresh;
    fresh.Merge(b);
    EXPECT_EQ(ErrorText(fresh), ErrorText(b));

    // Into a cleared error: restarted first.
    Error cleared;
    cleared.Set(Fail) << "old";
    cleared.Clear();
    cleared.Merge(b);
    // The old message was still stored after Clear, yet it is not counted: the two come from b.
    EXPECT_EQ(cleared.GetErrorCount(), 2);
}

TEST(Error, MergeKeepsEveryArgumentThatFits)
{
    constexpr ErrorId Many = {TARN_MSG(3, 7, 1, 1, 106), "%a%%b%%c%%d%%e%%f%%g%"};
    Error other;
    // Values are given once, and the later two messages find them in the shared dictionary.
    // Together the formats hold 21 placeholders for 7 distinct names, and merging has to carry
    // over all seven.
    for (int m = 0; m < 3; ++m) {
        other.Set(Many);
        if (m == 0)
            other << "1" << "2" << "3" << "4" << "5" << "6" << "7";
    }
    Error e;
    e.Set(Warn) << "w";
    e.Merge(other);
    EXPECT_EQ(e.GetErrorCount(), 4);
    EXPECT_EQ(ErrorText(e), "1234567\n1234567\n1234567\nwarned w");
}

TEST(Error, MergeIntoAReceivedErrorKeepsItsArguments)
{
    StrBufDict d;
    d.SetVar("code0", std::to_string(Fail.code).c_str());
    d.SetVar("fmt0", "received %what%");
    d.SetVar("what", "kept");
    Error e;
    e.UnpackDict(&d);
    Error other;
    other.Set(MsgOs::Sys) << "op" << "arg" << "msg";
    // Merging adds arguments, so e stops borrowing d and keeps its own set; clearing d below then
    // changes nothing.
    e.Merge(other);
    EXPECT_EQ(ErrorText(e), "op: arg: msg\nreceived kept");
    d.DoClear();
    EXPECT_EQ(ErrorText(e), "op: arg: msg\nreceived kept");
}

TEST(Error, DumpShowsTheStructure)
{
    Error e;
    e.Set(MsgSupport::ParamMissing) << "name";
    testing::internal::CaptureStdout();
    e.Dump("trace");
    std::string out = testing::internal::GetCapturedStdout();
    char address[32];
    // Dump prints the address of the object, so the expected text is put together at run time.
    std::snprintf(address, sizeof(address), "%p", static_cast<void*>(&e));
    std::string expected = std::string("Error trace ") + address +
                           "\n\tSeverity 4 (error)\n\tGeneric 33\n\tCount 1\n"
                           "\t\t0: " + std::to_string(static_cast<int>(MsgSupport::ParamMissing.code)) +
                           " (sub 9 sys 1 gen 33 args 1 sev 4 code 1033)\n"
                           "\t\t0: Required parameter '%arg%' not set!\n"
                           "\t\targ = name\n";
    EXPECT_EQ(out, expected);
}

}  // namespace
