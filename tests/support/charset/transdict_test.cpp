/*
 * Checks the dictionaries that sit between code working in cp1251 and a client whose messages are
 * UTF-8. A lookup turns the cp1251 name into UTF-8, asks the client's received variables and hands
 * the value back in cp1251; a store passes its value on in UTF-8. FakeClient and TransDict point
 * at each other: the dictionary reads and stores through the client, and a client store drops the
 * dictionary's cached copy of that name. Text without a counterpart becomes a warning in
 * TransDict, while TransDictQues lookups put a question mark in its place.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/base/error.h"
#include "support/base/msgs_support.h"
#include "support/base/strbufdict.h"
#include "support/charset/transdict.h"
#include "testlib/errortext.h"

namespace {

using testlib::ErrorText;

// Stands in for the client connection: lookups read the message last
// received; a store first drops the name from the translating dictionary,
// then goes into the message being built.
class FakeClient : public StrDict {
public:
    StrBufDict received;
    StrBufDict sent;
    // Set once the dictionary exists, since that needs the client's address first. While null, a
    // store only goes to sent.
    StrDict* translating = nullptr;

    StrPtr* DoGetVar(const StrPtr& name) override { return received.DoGetVar(name); }
    int DoGetVarAt(int i, StrPtr& name, StrPtr& value) override { return received.DoGetVarAt(i, name, value); }
    int DoGetVarCount() override { return received.DoGetVarCount(); }
    void DoSetVar(const StrPtr& name, const StrPtr& value) override
    {
        if (translating && translating != this)
            translating->RemoveVar(name.Text());
        sent.DoSetVar(name, value);
    }
};

// "cp1251": Cyrillic has a byte, CJK does not, and byte 0x98 has no character.
const char kNameUtf8[] = "\xD0\xB8\xD0\xBC\xD1\x8F";        // имя
// One byte per letter: D0 B8 becomes E8, D0 BC becomes EC and D1 8F becomes FF.
const char kName1251[] = "\xE8\xEC\xFF";
const char kValueUtf8[] = "\xD0\xB4\xD0\xB0";               // да
const char kValue1251[] = "\xE4\xE0";

struct Fixture {
    FakeClient client;
    Error error;
    // The order of the members matters: client and error are built before dict, which takes their
    // addresses, and are destroyed after it.
    TransDict dict{&client, CharSetCvt::Create(CharSetApi::UTF8, CharSetApi::CP1251), &error};
    Fixture() { client.translating = &dict; }
};

TEST(TransDict, TranslatesNamesAndValuesAndCaches)
{
    Fixture f;
    f.client.received.SetVar(kNameUtf8, kValueUtf8);
    f.client.received.SetVar("plain", "ascii");
    StrPtr* v = f.dict.GetVar(kName1251);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->Text(), kValue1251);
    EXPECT_EQ(f.error.GetSeverity(), E_EMPTY);
    // The cache answers until the client stores the name again.
    f.client.received.DoClear();
    f.client.received.SetVar(kNameUtf8, "\xD0\xBD\xD0\xB5\xD1\x82");  // нет
    EXPECT_STREQ(f.dict.GetVar(kName1251)->Text(), kValue1251);
    // The "x" lands in sent, not in received. Its only effect on the next lookup is the dropped
    // cache entry, so the answer is the new received value, ED E5 F2, and not "x".
    f.client.SetVar(kName1251, "x");
    EXPECT_STREQ(f.dict.GetVar(kName1251)->Text(), "\xED\xE5\xF2");
    EXPECT_EQ(f.dict.GetVar("missing"), nullptr);
    // An absent name is no translation failure, so the code stays 0. Only the lookup given an
    // Error records ParamMissing, and it does so in the caller's object.
    EXPECT_EQ(f.dict.LastTranslationError(), 0);
    Error e;
    EXPECT_EQ(f.dict.GetVar("missing", &e), nullptr);
    EXPECT_TRUE(e.CheckId(MsgSupport::ParamMissing));
}

TEST(TransDict, UntranslatableValueIsAWarningWithHexBytes)
{
    Fixture f;
    f.client.received.SetVar("desc", "a\xE4\xB8\xAD");
    EXPECT_EQ(f.dict.GetVar("desc"), nullptr);
    EXPECT_EQ(f.dict.LastTranslationError(), CharSetCvt::NOMAPPING);
    EXPECT_EQ(f.error.GetSeverity(), E_WARN);
    EXPECT_TRUE(f.error.CheckId(MsgSupport::NoTranslation));
    // The hex covers the whole value, including the leading 'a' (61) that would have translated.
    EXPECT_EQ(ErrorText(f.error), "No Translation for parameter 'desc' value '61E4B8AD'!");
    // The next good lookup clears the warning.
    f.client.received.SetVar("ok", "fine");
    EXPECT_STREQ(f.dict.GetVar("ok")->Text(), "fine");
    EXPECT_EQ(f.error.GetSeverity(), E_EMPTY);
}

TEST(TransDict, SecretValuesAreNeverShown)
{
    Fixture f;
    // Both values fail to translate, which would normally put E4B8AD into the message; for these
    // names asterisks take the place of the hex.
    f.client.received.SetVar("password", "\xE4\xB8\xAD");
    f.client.received.SetVar("Ticket", "\xE4\xB8\xAD");
    EXPECT_EQ(f.dict.GetVar("password"), nullptr);
    EXPECT_EQ(ErrorText(f.error), "No Translation for parameter 'password' value '***'!");
    EXPECT_EQ(f.dict.GetVar("Ticket"), nullptr);
    EXPECT_EQ(ErrorText(f.error), "No Translation for parameter 'Ticket' value '***'!");
    // The ticket the server hands over for storing.
    f.client.received.SetVar("func", "client-SetPassword");
    f.client.received.SetVar("data", "\xE4\xB8\xAD");
    EXPECT_EQ(f.dict.GetVar("data"), nullptr);
    EXPECT_EQ(ErrorText(f.error), "No Translation for parameter 'data' value '***'!");

    // A second fixture, so that no func from above is left. The same variable "data" is shown in
    // hex here: whether it is secret depends on func, not on its own name.
    Fixture g;
    g.client.received.SetVar("func", "client-Message");
    g.client.received.SetVar("data", "\xE4\xB8\xAD");
    EXPECT_EQ(g.dict.GetVar("data"), nullptr);
    EXPECT_EQ(ErrorText(g.error), "No Translation for parameter 'data' value 'E4B8AD'!");
}

TEST(TransDict, UntranslatableNameIsReported)
{
    Fixture f;
    // Nothing was received, so the report can only come from the name: 61 98 has no way into
    // UTF-8. The message carries the raw name and, as the value, the hex of its bytes.
    EXPECT_EQ(f.dict.GetVar("a\x98"), nullptr);
    EXPECT_EQ(ErrorText(f.error), "No Translation for parameter 'a\x98' value '6198'!");
}

TEST(TransDict, WalkSubstitutesNamesAndValues)
{
    Fixture f;
    f.client.received.SetVar(kNameUtf8, kValueUtf8);
    f.client.received.SetVar("bad", "\xE4\xB8\xAD");
    f.client.received.SetVar("\xE4\xB8\xAD", "v");
    StrPtr name, value;
    ASSERT_TRUE(f.dict.DoGetVarAt(0, name, value));
    EXPECT_STREQ(name.Text(), kName1251);
    EXPECT_STREQ(value.Text(), kValue1251);
    EXPECT_EQ(f.error.GetSeverity(), E_EMPTY);
    ASSERT_TRUE(f.dict.DoGetVarAt(1, name, value));
    EXPECT_STREQ(name.Text(), "bad");
    EXPECT_STREQ(value.Text(), "untranslatable");
    EXPECT_EQ(ErrorText(f.error), "No Translation for parameter 'bad' value 'E4B8AD'!");
    // The number in the substitute is the index of the variable, here 2. The value is still
    // delivered, and the hex in the message is that of the name.
    ASSERT_TRUE(f.dict.DoGetVarAt(2, name, value));
    EXPECT_STREQ(name.Text(), "variable2");
    EXPECT_STREQ(value.Text(), "v");
    EXPECT_EQ(ErrorText(f.error), "No Translation for parameter 'variable2' value 'E4B8AD'!");
    EXPECT_FALSE(f.dict.DoGetVarAt(3, name, value));
    // Every walk step appends to the cache.
    EXPECT_EQ(f.dict.DoGetVarCount(), 3);
}

TEST(TransDict, StoresTranslateValuesNotNames)
{
    Fixture f;
    f.dict.SetVar(kName1251, StrView(kValue1251));
    // Found under the cp1251 bytes, so the name went out unchanged while the value became UTF-8.
    StrPtr* sent = f.client.sent.GetVar(kName1251);
    ASSERT_NE(sent, nullptr);
    EXPECT_STREQ(sent->Text(), kValueUtf8);
    // Nothing was received, so this answer is the dictionary's own copy. It has to be cached after
    // the client's store, which drops the name.
    EXPECT_STREQ(f.dict.GetVar(kName1251)->Text(), kValue1251);
    EXPECT_EQ(f.error.GetSeverity(), E_EMPTY);

    f.dict.SetVar("v", StrView("a\x98"));
    // A value that cannot be converted is neither sent nor cached.
    EXPECT_EQ(f.client.sent.GetVar("v"), nullptr);
    EXPECT_EQ(f.dict.GetVar("v"), nullptr);
    // The store reported the value; the lookup that followed found nothing.
    f.dict.SetVar("v", StrView("a\x98"));
    EXPECT_EQ(ErrorText(f.error), "No Translation for parameter 'v' value '6198'!");
}

TEST(TransDict, WithoutAnErrorNothingIsReported)
{
    FakeClient client;
    TransDict dict(&client, CharSetCvt::Create(CharSetApi::UTF8, CharSetApi::CP1251));
    client.received.SetVar("desc", "\xE4\xB8\xAD");
    EXPECT_EQ(dict.GetVar("desc"), nullptr);
    // The code is kept even with no Error to report to, so a caller can still tell a failed
    // translation from a missing name.
    EXPECT_EQ(dict.LastTranslationError(), CharSetCvt::NOMAPPING);
    StrPtr n, v;
    EXPECT_TRUE(dict.DoGetVarAt(0, n, v));
    EXPECT_STREQ(v.Text(), "untranslatable");
}

TEST(TransDictQues, LookupsAreLossyWalksAreNot)
{
    FakeClient client;
    // The test owns this converter and lends it to the dictionary; declared first, it is destroyed
    // last.
    std::unique_ptr<CharSetCvt> cvt(CharSetCvt::Create(CharSetApi::UTF8, CharSetApi::CP1251));
    TransDictQues dict(&client, cvt.get());
    client.received.SetVar("a", kValueUtf8);
    client.received.SetVar("b", "x\xE4\xB8\xADy");
    client.received.SetVar("c", "z");
    EXPECT_STREQ(dict.GetVar("a")->Text(), kValue1251);
    // The three bytes of one character give one question mark, not three.
    EXPECT_STREQ(dict.GetVar("b")->Text(), "x?y");
    EXPECT_EQ(dict.GetVar("none"), nullptr);
    // A changed value is translated again, not answered from old entries.
    client.received.DoClear();
    client.received.SetVar("a", "new");
    EXPECT_STREQ(dict.GetVar("a")->Text(), "new");
    client.received.SetVar("b", "x\xE4\xB8\xADy");
    client.received.SetVar("c", "z");
    StrPtr n, v;
    ASSERT_TRUE(dict.DoGetVarAt(0, n, v));
    EXPECT_STREQ(n.Text(), "a");
    EXPECT_STREQ(v.Text(), "new");
    EXPECT_FALSE(dict.DoGetVarAt(1, n, v));  // the walk ends at the first untranslatable value
}

}  // namespace
