/*
 * Decodes compact field definitions, parses forms through them into a data store and formats the
 * stored values back to text. Most tests go through Form, where one Error collects failures from
 * both decoding and parsing, and read results back with Var. Others put their own SpecData
 * subclass behind the same definition, to see the split words and stored comments or to provoke an
 * error. A definition has to be decoded without error before its fields are used for Parse or
 * Format. The last test drives the tokenizer directly and captures its debug trace.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/base/debug.h"
#include "support/base/error.h"
#include "support/base/msgs_db.h"
#include "support/base/msgs_support.h"
#include "support/spec/spec.h"
#include "support/spec/specdata.h"
#include "support/spec/spectokenizer.h"
#include "support/base/strtree.h"
#include "testlib/errortext.h"

namespace {

using testlib::ErrorText;

// Returns a marker for an absent variable, so that a test can tell it from one that is set but
// empty, as View1 is beside its comment in the Comments test.
std::string Var(SpecDataTable& t, const char* name)
{
    StrPtr* v = t.Dict()->GetVar(name);
    return v ? std::string(v->Text(), v->Length()) : "<none>";
}

// A client-like form: every type, list comments, a block, a select.
const char kDefinition[] =
    "Client;code:301;rq;ro;len:32;;"
    "Update;type:date;ro;fmt:L;len:20;;"
    "Owner;code:302;fmt:R;len:32;;"
    "Host;code:303;type:word;len:32;;"
    "Description;code:304;type:text;len:128;;"
    "Root;code:305;rq;type:line;len:64;;"
    "Options;code:306;type:line;len:64;;"
    "SubmitOptions;code:307;type:select;fmt:L;val:submitunchanged/revertunchanged/leaveunchanged;;"
    "View;code:311;type:wlist;words:2;maxwords:3;len:64;;"
    "ChangeView;code:312;type:llist;len:64;fmt:C;;";

// Serves both as input and as the expected output of Format, so its layout has to be exactly what
// the writer produces: a tab after the tag, a blank line between fields, and no entry for unset
// fields such as Host. The last View line has a third word, which words:2 with maxwords:3 permits.
const char kForm[] =
    "# A Tarn client form.\n"
    "\n"
    "Client:\tws1\n"
    "\n"
    "Update:\t2024/01/02 03:04:05\n"
    "\n"
    "Owner:\tamy\n"
    "\n"
    "Description:\n"
    "\tFirst line.\n"
    "\t\n"
    "\t\tIndented line.\n"
    "\n"
    "Root:\tC:\\work space\n"
    "\n"
    "SubmitOptions:\tsubmitunchanged\n"
    "\n"
    "View:\n"
    "\t//depot/... //ws1/...\n"
    "\t\"//depot/a b/...\" \"//ws1/a b/...\"\n"
    "\t-//depot/x/... //ws1/x/... +\n";

// The order of the members matters: def takes the address of e in its constructor, so e has to be
// declared, and thereby constructed, before def.
struct Form {
    Error e;
    SpecDefinition def;
    SpecDataTable table;
    explicit Form(const char* definition, const char* comment = "") : def(definition, comment, &e) {}
    // Taking the text by value gives the parser a buffer of its own, so a constant such as kForm
    // stays untouched and can be compared with the output afterwards.
    void Parse(std::string text, bool validate = true) { def.Parse(text.data(), &table, &e, validate); }
    std::string Format()
    {
        StrBuf out;
        def.Format(&table, &out);
        return std::string(out.Text(), out.Length());
    }
};

TEST(SpecDefinition, DecodesFieldsAndOptions)
{
    Error e;
    // Single semicolons separate options and a double one ends a field; the last field may go
    // without it. Plain shows what is tolerated: an unknown option name is passed over, an unknown
    // fmt letter falls back to normal, and len:12abc yields its leading digits, 12.
    SpecDefinition def(
        "Branch;code:301;rq;ro;fmt:L;len:32;;"
        "Words;type:wlist;words:2;maxwords:3;seq:7;open:propagate;;"
        "Pick;type:select;val:a/b;pre:a;fixed:x;;"
        "Req;opt:required;ro;;Always;ro;;Empty;rq;z;;Plain;unknown:1;fmt:Q;len:12abc;;"
        "Last;type:bulk",
        "", &e);
    ASSERT_FALSE(e.Test()) << ErrorText(e, EF_NEWLINE);
    ASSERT_EQ(def.Count(), 8);
    const SpecField* b = def.Get(0);
    EXPECT_EQ(std::string(b->tag.Text()), "Branch");
    EXPECT_EQ(b->type, SDT_WORD);
    // The flags combine: rq with ro makes a key, ro alone means always, rq with z means empty, and
    // no flag at all leaves the field optional. Req below reaches the same key through
    // opt:required followed by ro.
    EXPECT_EQ(b->opt, SDO_KEY);
    EXPECT_EQ(b->fmt, SDF_LEFT);
    EXPECT_EQ(b->len, 32);
    EXPECT_EQ(b->code, 301);
    // A definition that gives no words count gets one word.
    EXPECT_EQ(b->words, 1);
    const SpecField* w = def.Get(1);
    EXPECT_EQ(w->type, SDT_WLIST);
    EXPECT_EQ(w->words, 2);
    EXPECT_EQ(w->maxwords, 3);
    EXPECT_EQ(w->seq, 7);
    EXPECT_EQ(w->open, SOP_PROPAGATE);
    EXPECT_EQ(w->code, 1);  // its position
    EXPECT_EQ(w->index, 1);
    const SpecField* p = def.Get(2);
    EXPECT_EQ(std::string(p->values.Text()), "a/b");
    EXPECT_EQ(std::string(p->preset.Text()), "a");
    EXPECT_EQ(std::string(p->fixed.Text()), "x");
    EXPECT_EQ(def.Get(3)->opt, SDO_KEY);
    EXPECT_EQ(def.Get(4)->opt, SDO_ALWAYS);
    EXPECT_EQ(def.Get(5)->opt, SDO_EMPTY);
    EXPECT_EQ(def.Get(6)->opt, SDO_OPTIONAL);
    EXPECT_EQ(def.Get(6)->fmt, SDF_NORMAL);
    EXPECT_EQ(def.Get(6)->len, 12);
    EXPECT_EQ(def.Get(7)->type, SDT_BULK);
    // Lookup ignores case but compares whole tags, so a prefix such as Branc finds nothing.
    EXPECT_EQ(def.Find(StrView("bRANCH")), b);
    EXPECT_EQ(def.Find(StrView("Branc")), nullptr);
}

TEST(SpecDefinition, DecodeErrors)
{
    const struct {
        const char* encoded;
        const char* message;
        // Decoding stops at the first error, and the field at fault is already counted. In the
        // first case A and B make 2, while C is not reached.
        int decoded;
    } cases[] = {
        {"A;;B;type:blob;;C;;", "Unknown type 'blob' for field 'B'.", 2},
        {"A;opt:sometimes;;", "Unknown option 'sometimes' for field 'A'.", 1},
        {"A;open:wide;;", "Unknown option 'wide' for field 'A'.", 1},
        // Numbers too large for their field are refused, not wrapped.
        {"A;;B;code:99999999999999;;", "Syntax error in 'code:99999999999999'.", 2},
        {"A;seq:2147483648;;", "Syntax error in 'seq:2147483648'.", 1},
        {"A;words:256;;", "Syntax error in 'words:256'.", 1},
        {"A;maxwords:1000;;", "Syntax error in 'maxwords:1000'.", 1},
        {"A;len:65536;;", "Syntax error in 'len:65536'.", 1},
        // Issue 34: names a form could not be read back by are refused.
        {";z", "Syntax error in ''.", 1},
        {"A;;;type:word;;", "Syntax error in ''.", 2},
        {"A;;x:y;type:word;;", "Syntax error in 'x:y'.", 2},
        {"Own er;;", "Syntax error in 'Own er'.", 1},
        {"#c;;", "Syntax error in '#c'.", 1},
    };
    for (const auto& c : cases) {
        Error e;
        SpecDefinition def(c.encoded, "", &e);
        EXPECT_EQ(ErrorText(e, EF_NEWLINE), std::string(c.message) + "\n") << c.encoded;
        EXPECT_EQ(def.Count(), c.decoded) << c.encoded;
    }
    // These are the largest values accepted. One more is refused for seq, words and len in the
    // cases above: 2147483648, 256 and 65536.
    Error fits;
    SpecDefinition largest("A;code:2147483647;seq:2147483647;words:255;maxwords:255;len:65535;;", "", &fits);
    ASSERT_FALSE(fits.Test()) << ErrorText(fits, EF_NEWLINE);
    const SpecField* f = largest.Get(0);
    EXPECT_EQ(f->code, 2147483647);
    EXPECT_EQ(f->seq, 2147483647);
    EXPECT_EQ(f->words, 255);
    EXPECT_EQ(f->maxwords, 255);
    EXPECT_EQ(f->len, 65535);

    // An Error that is already set on entry keeps the constructor from decoding, so even a valid
    // definition ends up with no fields.
    Error set;
    set.Set(MsgSupport::SpecSyntax) << "x";
    SpecDefinition none("A;;", "", &set);
    EXPECT_EQ(none.Count(), 0);
}

TEST(SpecDefinition, ParseAndFormatRoundTrip)
{
    Form f(kDefinition, "# A Tarn client form.\n");
    ASSERT_FALSE(f.e.Test());
    f.Parse(kForm);
    ASSERT_FALSE(f.e.Test()) << ErrorText(f.e, EF_NEWLINE);
    EXPECT_EQ(Var(f.table, "Client"), "ws1");
    // The value contains a space and still arrives whole, though the field is declared without a
    // words count.
    EXPECT_EQ(Var(f.table, "Update"), "2024/01/02 03:04:05");
    // A blank line of a block is written as a tab alone.
    EXPECT_EQ(Var(f.table, "Description"), "First line.\n\n\tIndented line.\n");
    EXPECT_EQ(Var(f.table, "Root"), "C:\\work space");
    // List entries are stored under the tag followed by an index from 0, so View3 being absent
    // shows that the list ended after three lines.
    EXPECT_EQ(Var(f.table, "View0"), "//depot/... //ws1/...");
    // The quotes are part of the expected value, because a word with a space in it would otherwise
    // read as two when the line is split again.
    EXPECT_EQ(Var(f.table, "View1"), "\"//depot/a b/...\" \"//ws1/a b/...\"");
    EXPECT_EQ(Var(f.table, "View2"), "-//depot/x/... //ws1/x/... +");
    EXPECT_EQ(Var(f.table, "View3"), "<none>");
    EXPECT_EQ(Var(f.table, "Host"), "<none>");
    // Blank lines between fields are the writer's own; the text comes back.
    EXPECT_EQ(f.Format(), kForm);

    // This definition has no comment of its own, yet the text it parses begins with the one
    // written by f. The parser has to skip that line for the second pass to succeed.
    Form again(kDefinition);
    again.Parse(f.Format());
    ASSERT_FALSE(again.e.Test()) << ErrorText(again.e, EF_NEWLINE);
    for (const char* name : {"Client", "Update", "Owner", "Description", "Root", "SubmitOptions", "View0", "View2"})
        EXPECT_EQ(Var(again.table, name), Var(f.table, name)) << name;
}

TEST(SpecDefinition, BlocksKeepInnerBlankLinesAndDropTrailingOnes)
{
    Form f("Description;type:text;;Next;;");
    // One leading blank character is taken off a block line: the space before the tab goes, the
    // tab stays, giving \ttwo. The two empty lines after one are inside the block and are kept;
    // the three after three are followed by a new tag and are dropped.
    f.Parse("Description:\n\tone\n\n\n \ttwo\n\tthree\n\n\n\nNext: x\n");
    ASSERT_FALSE(f.e.Test()) << ErrorText(f.e, EF_NEWLINE);
    EXPECT_EQ(Var(f.table, "Description"), "one\n\n\n\ttwo\nthree\n");
    EXPECT_EQ(Var(f.table, "Next"), "x");
    // A block at the end of the text without a final line feed.
    Form g("Description;type:text;;");
    // The stored block gains the line feed that the input lacks, so block values end the same way
    // wherever the text stops.
    g.Parse("Description:\n\tlast");
    EXPECT_EQ(Var(g.table, "Description"), "last\n");
}

TEST(SpecDefinition, Comments)
{
    Form f("Owner;;View;type:wlist;words:2;;");
    // A comment with a single # is discarded, both on a line of its own and after a value. The
    // double ## below is what makes the parser keep one.
    f.Parse("# header comment\nOwner: amy # dropped\n");
    ASSERT_FALSE(f.e.Test()) << ErrorText(f.e, EF_NEWLINE);
    EXPECT_EQ(Var(f.table, "Owner"), "amy");
    EXPECT_EQ(Var(f.table, "OwnerComment"), "<none>");

    Form k("Owner;;");
    k.Parse("Owner: amy ## kept\n");
    EXPECT_EQ(Var(k.table, "Owner"), "amy");
    EXPECT_EQ(Var(k.table, "OwnerComment"), "## kept");
    const char* cmt = nullptr;
    // GetLine returns the comment without its ## but with the blank that followed. The writer puts
    // a # and a space in front of that, hence the two spaces in the formatted line.
    k.table.GetLine(k.def.Get(0), 0, &cmt);
    ASSERT_NE(cmt, nullptr);
    EXPECT_STREQ(cmt, " kept");
    EXPECT_EQ(k.Format(), "Owner:\tamy\t#  kept\n");

    Form l("View;type:wlist;words:2;;");
    // A comment on a line of its own takes up a list index: entry 1 has an empty value and a
    // comment, which moves c d to View2. Format uses the empty value to write the comment alone on
    // its line with ##, while the one after a b comes out with a single #.
    l.Parse("View:\n\ta b ## on a\n\t## own line\n\tc d\n");
    ASSERT_FALSE(l.e.Test()) << ErrorText(l.e, EF_NEWLINE);
    EXPECT_EQ(Var(l.table, "View0"), "a b");
    EXPECT_EQ(Var(l.table, "ViewComment0"), "## on a");
    EXPECT_EQ(Var(l.table, "View1"), "");
    EXPECT_EQ(Var(l.table, "ViewComment1"), "## own line");
    EXPECT_EQ(Var(l.table, "View2"), "c d");
    EXPECT_EQ(l.Format(), "View:\n\ta b\t#  on a\n\t## own line\n\tc d\n");

    // With fmt:C the writer keeps the ## and adds no space before the comment text.
    Form c("View;type:wlist;words:2;fmt:C;;");
    c.Parse("View:\n\ta b ##x\n");
    EXPECT_EQ(c.Format(), "View:\n\ta b\t##x\n");
}

TEST(SpecDefinition, ParseErrors)
{
    const struct {
        const char* definition;
        const char* form;
        // Without validation neither the values of a select nor the presence of required fields is
        // checked, so the same forms pass without an error.
        bool validate;
        const char* message;  // Fmt: newest first
    } cases[] = {
        {"Owner;;", "Nobody: x\n", true, "Error detected at line 1.\nUnknown field name 'Nobody'.\n"},
        {"Owner;;", "Owner: a\nOwner: b\n", true, "Error detected at line 2.\nToo many entries for field 'Owner'.\n"},
        {"Owner;;", "\nOwn er: x\n", true, "Error detected at line 2.\nSyntax error in 'Own'.\n"},
        {"Owner;;", "Owner: \"a b\nc\n", true,
         "Error detected at line 3.\nNo matching end quote in '\"a b'.\n"},
        {"Pick;type:select;val:a/b;;", "Pick: c\n", true,
         "Error detected at line 1.\nValue for field 'Pick' must be one of a/b.\n"},
        {"Pick;type:select;val:a/b;;", "Pick: c\n", false, ""},
        {"Owner;;Root;rq;;", "Owner: a\n", true, "Missing required field 'Root'.\n"},
        {"Owner;;Root;rq;;", "Owner: a\n", false, ""},
        {"Owner;rq;ro;;Root;rq;;", "", true, "Missing required field 'Owner'.\n"},
        {"Owner;;List;type:llist;z;;", "Owner: a\nList:\n", true, ""},
        {"Owner;;List;type:llist;z;;", "Owner: a\n", true, "Missing required field 'List'.\n"},
        {"Owner;;Word;z;;", "Owner: a\n", true, "Missing required field 'Word'.\n"},
    };
    for (const auto& c : cases) {
        Form f(c.definition);
        f.Parse(c.form, c.validate);
        EXPECT_EQ(ErrorText(f.e, EF_NEWLINE), c.message) << c.form;
    }
}

TEST(SpecDefinition, TagsIgnoreCaseAndSelectValuesTakeTheDefinitionsSpelling)
{
    Form f("SubmitOptions;type:select;val:submitunchanged/leaveunchanged;;");
    // Both spellings are corrected to those of the definition: the value is found under
    // SubmitOptions and reads leaveunchanged.
    f.Parse("submitoptions: LeaveUnchanged\n");
    ASSERT_FALSE(f.e.Test()) << ErrorText(f.e, EF_NEWLINE);
    EXPECT_EQ(Var(f.table, "SubmitOptions"), "leaveunchanged");
}

// Keeps words in a tree the way a server-side table would: field tag and
// index, one variable per word.
class WordData : public SpecData {
public:
    // Fills w with pointers into the stored strings, so they hold until that entry is changed.
    // Slots past the last stored word are left as the caller had them. Returning 0 says that there
    // is no such entry, which is how a list comes to its end.
    int Get(SpecField* field, int index, char** w, const char** comment) override
    {
        *comment = nullptr;
        // Uses find because operator[] would insert an empty entry, and a lookup past the end of a
        // list would then appear to succeed.
        auto it = stored.find({field->tag.Text(), index});
        if (it == stored.end())
            return 0;
        for (size_t i = 0; i < it->second.size(); ++i)
            w[i] = it->second[i].data();
        return 1;
    }
    // The word array ends with a null pointer. The words are copied into strings here, and clear
    // makes a repeated Set replace the earlier words instead of adding to them.
    void Set(SpecField* field, int index, char** w, Error*) override
    {
        std::vector<std::string>& v = stored[{field->tag.Text(), index}];
        v.clear();
        for (; *w; ++w)
            v.push_back(*w);
    }
    // Flattens the arguments into tag/index/flag/text, so that one string comparison covers them
    // together.
    void StoreComment(SpecField* field, int index, char** w, int flag, Error*) override
    {
        comments.push_back(std::string(field->tag.Text()) + "/" + std::to_string(index) + "/" +
                           std::to_string(flag) + "/" + w[0]);
    }
    // Creates the entry if it is absent, which lets a test write data that no form has supplied.
    std::vector<std::string>& At(const char* tag, int index) { return stored[{tag, index}]; }
    std::map<std::pair<std::string, int>, std::vector<std::string>> stored;
    std::vector<std::string> comments;
};

TEST(SpecData, SplitsAndJoinsWords)
{
    Error e;
    SpecDefinition def("View;type:wlist;words:2;maxwords:10;;Line;type:line;;Pair;words:2;;", "", &e);
    ASSERT_FALSE(e.Test());
    std::string form =
        "View:\n\t\"a b\" c\n\t1 2 3 4 5 6 7 8 9 10 11 12\n\t\"\" \"x#y\"\nLine: a \"b c\" d ## note\nPair: p q\n";
    // Words beyond maxwords are dropped without an error: the second View line has twelve and ten
    // are stored. Quotes are removed from split words, can hold an empty word, and keep # from
    // starting a comment. A field of type line is handed over as one word with its quotes left in.
    WordData data;
    def.Parse(form.data(), &data, &e, true);
    ASSERT_FALSE(e.Test()) << ErrorText(e, EF_NEWLINE);
    EXPECT_EQ(data.At("View", 0), (std::vector<std::string>{"a b", "c"}));
    EXPECT_EQ(data.At("View", 1).size(), 10u);
    EXPECT_EQ(data.At("View", 1)[9], "10");
    EXPECT_EQ(data.At("View", 2), (std::vector<std::string>{"", "x#y"}));
    EXPECT_EQ(data.At("Line", 0), (std::vector<std::string>{"a \"b c\" d"}));
    // The comment arrives with index 1, although the value of Line was stored under index 0.
    EXPECT_EQ(data.comments, (std::vector<std::string>{"Line/1/0/## note"}));

    StrBuf out;
    // Joining quotes again the words that need it: those with a space, an empty one and one with
    // #. The note after Line is gone because Get reports no comment.
    def.Format(&data, &out);
    EXPECT_EQ(std::string(out.Text()),
              "View:\n\t\"a b\" c\n\t1 2 3 4 5 6 7 8 9 10\n\t\"\" \"x#y\"\n\nLine:\ta \"b c\" d\n\nPair:\tp q\n");

    // Fewer words than the field needs.
    Error few;
    std::string one = "Pair: p\n";
    def.Parse(one.data(), &data, &few, true);
    EXPECT_EQ(ErrorText(few, EF_NEWLINE), "Error detected at line 1.\nWrong number of words for field 'Pair'.\n");
    // A word missing from the data makes the value empty.
    data.At("Pair", 0) = {"only"};
    const char* cmt;
    // Pair takes two words and the data now has one. The entry exists, so the pointer is not null,
    // and the empty length is what reveals the shortfall.
    StrPtr* v = data.GetLine(def.Get(2), 0, &cmt);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Length(), 0);
}

// Stands for a store that does not know a field its definition lists, by answering a SetLine call
// with the unknown field error.
class MissingBuiltin : public SpecDataTable {
public:
    void SetLine(SpecField* field, int, const StrPtr*, Error* e) override
    {
        e->Set(MsgSupport::SpecUnknownField) << field->tag;
    }
};

TEST(SpecData, UnknownFieldFromTheDataIsAMissingBuiltin)
{
    Error e;
    SpecDefinition def("Owner;;", "", &e);
    MissingBuiltin data;
    std::string form = "Owner: x\n";
    def.Parse(form.data(), &data, &e, false);
    // The parser replaces the error from the store instead of adding to it: the text has no line
    // about an unknown field name, just the new message and the line number.
    EXPECT_TRUE(e.CheckIds(MsgDb::SpecMissingBuiltin));
    EXPECT_EQ(ErrorText(e, EF_NEWLINE), "Error detected at line 1.\nSpec is missing builtin field: 'Owner'\n");
}

TEST(SpecData, BaseGuardsAndExtraTags)
{
    // In this style the child process runs the test again from the start up to the death
    // statement, instead of going on from a fork of the running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Error e;
    SpecDefinition def("Owner;;", "", &e);
    // The base class has no storage. Its Set can report through the Error it receives, whereas Get
    // has no such parameter and ends the process, so the two are tested differently.
    SpecData base;
    std::string value = "x";
    StrBuf v(value.c_str());
    base.SetLine(def.Get(0), 0, &v, &e);
    EXPECT_TRUE(e.IsFatal());
    EXPECT_EQ(ErrorText(e, EF_NEWLINE), "SpecData::Set called!\n");
    EXPECT_EQ(base.Level(), 99999);
    EXPECT_DEATH(
        {
            const char* cmt;
            base.GetLine(def.Get(0), 0, &cmt);
        },
        "SpecData::Get called!");

    StrBufTree dict;
    // The cast comes before the shift because shifting a plain int by 40 bits is undefined. The
    // result needs more than 32 bits, so a narrowed value would show.
    base.SetExtraTag(&dict, StrView("Size"), 0, StrView("int64"), int64_t(1) << 40);
    // A uint8_t is a character type to many formatters; the expected text is the digit 7, not the
    // character with that code.
    base.SetExtraTag(&dict, StrView("Flag"), 1, StrView("uint8"), uint8_t(7));
    base.SetExtraTag(&dict, StrView("Name"), -1, StrView("text"), StrView("n"));
    // The number in extraTag2 is the index passed in, not a count of calls: this is the fourth
    // call. No call passes 3, so extraTag3 stays absent.
    base.SetExtraTag(&dict, StrView("Count"), 2, StrView("int"), 12);
    EXPECT_STREQ(dict.GetVar("Size")->Text(), "1099511627776");
    EXPECT_STREQ(dict.GetVar("extraTag0")->Text(), "Size");
    EXPECT_STREQ(dict.GetVar("extraTagType0")->Text(), "int64");
    EXPECT_STREQ(dict.GetVar("extraTag1")->Text(), "Flag");
    EXPECT_STREQ(dict.GetVar("Flag")->Text(), "7");
    EXPECT_STREQ(dict.GetVar("Name")->Text(), "n");
    EXPECT_STREQ(dict.GetVar("Count")->Text(), "12");
    EXPECT_STREQ(dict.GetVar("extraTagType2")->Text(), "int");
    EXPECT_EQ(dict.GetVar("extraTag3"), nullptr);
}

// Joins the flushed pieces into one string, so a test does not depend on how the trace is divided
// between calls.
class Capture : public DebugSink {
public:
    void Flush(const StrPtr& text) override { lines += std::string(text.Text(), text.Length()); }
    std::string lines;
};

TEST(SpecTokenizer, TokensAndTrace)
{
    SpecTokenizer t;
    Error e;
    StrBuf out;
    t.Start("A: x ## c\n\t## own\nB:\n");
    std::vector<std::string> seen;
    // The end token stops the loop before it is recorded. Token 5 leaves out unchanged, so its
    // entries repeat the text of the token before, as in 5:B after 1:B.
    for (int tok; (tok = t.NextToken(false, &out, &e)) != SpecTokenizer::T_END;)
        seen.push_back(std::to_string(tok) + ":" + out.Text());
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(seen, (std::vector<std::string>{"1:A", "2:x", "3:## c", "4:## own", "5:## own", "1:B", "5:B"}));
    EXPECT_EQ(t.Line(), 4);

    Capture sink;
    // The sink is a local object, so it has to be unregistered before the test returns. The trace
    // level is raised for a single token and lowered first, which limits the captured text to the
    // two characters of A: and their two steps.
    DebugOutput::SetThreadSink(&sink);
    DebugOutput::SetThreadLevel(DT_SPEC, 5);
    t.Start("A:");
    t.NextToken(false, &out, &e);
    DebugOutput::SetThreadLevel(DT_SPEC, -1);
    DebugOutput::SetThreadSink(nullptr);
    EXPECT_EQ(sink.lines, "x[START][*] -> save start\nx[TAG][:] -> return tag\n");
}

}  // namespace
