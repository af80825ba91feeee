/*
 * Moves form field values between one-line text and wherever a subclass keeps them. The base
 * GetLine joins the words it gets from GetWords, and SetLine splits a line into words for
 * SetWords; these end in Get and Set, which only report an error unless a subclass overrides
 * something on the way. They share the buffer line and the array words, so a returned line or word
 * pointer holds only until the next such call. SpecDataTable replaces the line operations and
 * keeps values and comments as dictionary variables.
 */
#include "support/spec/specdata.h"

#include <cstring>

#include "support/base/error.h"
#include "support/env/errorlog.h"
#include "support/base/msgs_support.h"
#include "support/spec/spec.h"
#include "support/base/strtree.h"

namespace {

// Bytes of 0x80 and above are never blanks.
inline bool Blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

SpecData::~SpecData() = default;

StrPtr* SpecData::GetLine(SpecField* field, int index, const char** comment)
{
    for (char*& w : words)
        w = nullptr;
    if (!GetWords(field, index, words, comment))
        return nullptr;
    line.Clear();
    // Types after SDT_SELECT have their whole text in words[0], which is returned unquoted; this
    // relies on the order of SpecType.
    if (field->type > SDT_SELECT) {
        line.Set(words[0] ? words[0] : "");
        return &line;
    }
    int n = field->words;
    if (field->maxwords && field->maxwords <= MaxWords && words[field->maxwords - 1])
        n = field->maxwords;
    if (n > MaxWords)
        n = MaxWords;
    // A null among the first n words gives an empty line, not a null result, which is kept for
    // GetWords returning 0.
    for (int i = 0; i < n; ++i)
        if (!words[i]) {
            line.Terminate();
            return &line;
        }
    for (int i = 0; i < n; ++i) {
        if (i)
            line.Append(" ", 1);
        const char* w = words[i];
        // Quotes let SetLine find the same words again: the two words a b and c become "a b" c,
        // and an empty word would otherwise vanish. A bare # would start a comment when the form
        // is read.
        bool quote = !*w || std::strpbrk(w, " #");
        if (quote)
            line.Append("\"", 1);
        line.Append(w);
        if (quote)
            line.Append("\"", 1);
    }
    line.Terminate();
    return &line;
}

void SpecData::SetLine(SpecField* field, int index, const StrPtr* value, Error* e)
{
    line.Set(*value);
    for (char*& w : words)
        w = nullptr;
    if (!field->IsWords()) {
        words[0] = line.Text();
        SetWords(field, index, words, e);
        return;
    }
    // Words are cut in place: the blank or closing quote after each becomes a zero byte, and words
    // points into line. A quote counts only at the start of a word, so x "y z" gives x and y z.
    char* p = line.Text();
    int n = 0;
    while (n < MaxWords) {
        while (*p && Blank(static_cast<unsigned char>(*p)))
            ++p;
        if (!*p)
            break;
        if (*p == '"') {
            words[n++] = ++p;
            while (*p && *p != '"')
                ++p;
        } else {
            words[n++] = p;
            while (*p && !Blank(static_cast<unsigned char>(*p)))
                ++p;
        }
        if (*p)
            *p++ = 0;
    }
    // With maxwords 0 the count must equal field->words; with words 1 and maxwords 3, one to three
    // words pass.
    int most = field->maxwords ? field->maxwords : field->words;
    if (n < field->words || n > most) {
        e->Set(MsgSupport::SpecWrongWords) << field->tag;
        return;
    }
    SetWords(field, index, words, e);
}

void SpecData::SetComment(SpecField* field, int index, const StrPtr* comment, int flag, Error* e)
{
    line.Set(*comment);
    for (char*& w : words)
        w = nullptr;
    words[0] = line.Text();
    StoreCommentPtr(field, index, words, flag, e);
}

int SpecData::Get(SpecField*, int, char**, const char**)
{
    // Get has no Error argument, so an unimplemented read goes to ErrorLogger::Abort, while Set
    // reports through e.
    AbortError.Set(MsgSupport::SpecDataGetCalled);
    ErrorLogger::Abort(AbortError);
    return 0;
}

int SpecData::GetWords(SpecField* field, int index, char** w, const char** comment)
{
    return Get(field, index, w, comment);
}

void SpecData::Set(SpecField*, int, char**, Error* e) { e->Set(MsgSupport::SpecDataSetCalled); }

void SpecData::SetWords(SpecField* field, int index, char** w, Error* e) { Set(field, index, w, e); }

// Comments are dropped unless a subclass overrides this or a step before it.
void SpecData::StoreComment(SpecField*, int, char**, int, Error*) {}

void SpecData::StoreCommentPtr(SpecField* field, int index, char** w, int flag, Error* e)
{
    StoreComment(field, index, w, flag, e);
}

void SpecData::PutExtraTags(StrDict* dict, const StrPtr& tag, int count, const StrPtr& type)
{
    // A negative count skips only these two records; SetExtraTag still stores the value.
    if (count < 0)
        return;
    dict->SetVar(StrView("extraTag"), count, tag);
    dict->SetVar(StrView("extraTagType"), count, type);
}

void SpecData::SetExtraTag(StrDict* dict, const StrPtr& tag, int count, const StrPtr& type, int64_t value)
{
    PutExtraTags(dict, tag, count, type);
    dict->SetVar(tag, value);
}

void SpecData::SetExtraTag(StrDict* dict, const StrPtr& tag, int count, const StrPtr& type, int value)
{
    PutExtraTags(dict, tag, count, type);
    dict->SetVar(tag, static_cast<int32_t>(value));
}

void SpecData::SetExtraTag(StrDict* dict, const StrPtr& tag, int count, const StrPtr& type, StrDictLong value)
{
    PutExtraTags(dict, tag, count, type);
    dict->SetVar(tag, value);
}

void SpecData::SetExtraTag(StrDict* dict, const StrPtr& tag, int count, const StrPtr& type, uint8_t value)
{
    PutExtraTags(dict, tag, count, type);
    dict->SetVar(tag, value);
}

void SpecData::SetExtraTag(StrDict* dict, const StrPtr& tag, int count, const StrPtr& type, const StrPtr& value)
{
    PutExtraTags(dict, tag, count, type);
    dict->DoSetVar(tag, value);
}

// --- SpecDataTable ---

SpecDataTable::SpecDataTable(StrDict* dict)
    : ownsDictionary(dict ? 0 : 1), dictionary(dict ? dict : new StrBufTree)
{
}

SpecDataTable::~SpecDataTable()
{
    if (ownsDictionary)
        delete dictionary;
}

StrPtr* SpecDataTable::GetLine(SpecField* field, int index, const char** comment)
{
    *comment = nullptr;
    StrPtr* value = field->IsList() ? dictionary->GetVar(field->tag, index) : dictionary->GetVar(field->tag.Text());
    if (!value)
        return nullptr;
    StrBuf name(field->tag);
    name.Append("Comment");
    StrPtr* c = field->IsList() ? dictionary->GetVar(name, index) : dictionary->GetVar(name.Text());
    if (c) {
        const char* t = c->Text();
        // Leading # marks are skipped inside the dictionary's own text, so "## note" comes back as
        // " note".
        while (*t == '#')
            ++t;
        *comment = t;
    }
    return value;
}

void SpecDataTable::SetLine(SpecField* field, int index, const StrPtr* value, Error*)
{
    if (field->IsList())
        dictionary->SetVar(field->tag, index, *value);
    else
        dictionary->SetVar(field->tag.Text(), *value);
}

void SpecDataTable::SetComment(SpecField* field, int index, const StrPtr* comment, int flag, Error*)
{
    StrBuf name(field->tag);
    name.Append("Comment");
    if (!field->IsList()) {
        dictionary->SetVar(name.Text(), *comment);
        return;
    }
    // Flag 0 belongs to the entry before index: with index 3 the comment is stored at 2, beside
    // that value.
    if (flag == 0) {
        dictionary->SetVar(name, index > 0 ? index - 1 : 0, *comment);
    } else {
        dictionary->SetVar(name, index, *comment);
        // GetLine looks for a comment only where it finds a value, so a comment on its own line
        // needs an empty value at the same index.
        dictionary->SetVar(field->tag, index, emptyValue);
    }
}
