/*
 * Reads a form definition from encoded text, then writes data out as a form and reads forms back
 * by it. The SpecDefinition constructor has SpecField::Decode consume the text one field at a
 * time; Format and Parse then work from that field list, taking values from a SpecData or storing
 * them there. Parse gets its tokens from SpecTokenizer and finds the field by tag. The first error
 * set in the Error argument ends decoding or parsing, and whatever was stored before it stays.
 */
#include "support/spec/spec.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "support/base/error.h"
#include "support/base/msgs_db.h"
#include "support/base/msgs_support.h"
#include "support/spec/specdata.h"
#include "support/spec/spectokenizer.h"
#include "support/base/strutil.h"

namespace {

// Lookup's index is stored as the field's type, option or format, so the order in these tables
// must match the SDT_, SDO_ and SDF_ constants.
const char* const kTypes[] = {"word", "wlist", "select", "line", "llist", "date", "text", "bulk"};
const char* const kOpts[] = {"optional", "default", "required", "once", "always", "key", "empty"};
const char* const kFmts[] = {"normal", "L", "R", "I", "C"};
const char* const kOpens[] = {"none", "isolate", "propagate"};

template <int N>
int Lookup(const char* const (&names)[N], const char* name)
{
    for (int i = 0; i < N; ++i)
        if (!std::strcmp(names[i], name))
            return i;
    return -1;
}

// Leading decimal digits (0 when there are none) into a field that holds
// up to max; false for a number that does not fit.
template <class T>
bool Number(const char* s, T* out, int64_t max = std::numeric_limits<T>::max())
{
    // The limit is tested after every digit, so a long number is refused before n can run far past
    // max: with a max of 127, "1280" fails at the 8. *out is then left as it was.
    int64_t n = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        if ((n = n * 10 + (*s - '0')) > max)
            return false;
    *out = static_cast<T>(n);
    return true;
}

// Cuts the text at p at the next ';' (or its end) and moves p past it.
char* NextItem(char*& p)
{
    // Writes a zero over the ';', so the text must be writable. "a;b" gives "a", then "b"; at the
    // end of the text it gives "" and p stays.
    char* start = p;
    while (*p && *p != ';')
        ++p;
    if (*p)
        *p++ = 0;
    return start;
}

bool EqualFolded(const char* a, int n, const char* b, int m)
{
    return n == m && StrPtr::CompareFoldedN(a, b, n) == 0;
}

}  // namespace

void SpecField::Decode(char** cursor, Error* e)
{
    char* p = *cursor;
    tag.Set(NextItem(p));
    // A form names a field by a word that ends at ':': a name that is empty,
    // or holds ':', '#' or white space, would be written into forms that
    // cannot be read back.
    if (!tag.Length() || std::strpbrk(tag.Text(), ": \t\r\n#")) {
        e->Set(MsgSupport::SpecSyntax) << tag;
        *cursor = p;
        return;
    }
    bool rq = false, ro = false, z = false;
    while (*p) {
        // An empty item closes the field: in "A;rq;;B;;" the second ';' after rq ends A, and the
        // cursor is left at B.
        char* key = NextItem(p);
        if (!*key)
            break;
        // Only the first ':' splits. An item without one gets an empty value, not null, so the
        // copies and lookups below can take it.
        char* value = std::strchr(key, ':');
        if (value)
            *value++ = 0;
        else
            value = key + std::strlen(key);

        bool fits = true;
        if (!std::strcmp(key, "words")) {
            fits = Number(value, &words);
        } else if (!std::strcmp(key, "maxwords")) {
            fits = Number(value, &maxwords);
        } else if (!std::strcmp(key, "code")) {
            fits = Number(value, &code);
        } else if (!std::strcmp(key, "type")) {
            int t = Lookup(kTypes, value);
            if (t < 0) {
                e->Set(MsgSupport::SpecUnknownType) << value << tag;
                break;
            }
            type = t;
        } else if (!std::strcmp(key, "opt") || !std::strcmp(key, "open")) {
            // Both keys begin with "op", so the third letter decides: 't' for opt, 'e' for open.
            bool isOpt = key[1] == 'p' && key[2] == 't';
            int o = isOpt ? Lookup(kOpts, value) : Lookup(kOpens, value);
            if (o < 0) {
                e->Set(MsgSupport::SpecUnknownOption) << value << tag;
                break;
            }
            (isOpt ? opt : open) = o;
        } else if (!std::strcmp(key, "pre")) {
            preset.Set(value);
        } else if (!std::strcmp(key, "val")) {
            values.Set(value);
        } else if (!std::strcmp(key, "rq")) {
            rq = true;
        } else if (!std::strcmp(key, "ro")) {
            ro = true;
        } else if (!std::strcmp(key, "len")) {
            fits = Number(value, &len);
        } else if (!std::strcmp(key, "seq")) {
            fits = Number(value, &seq);
        } else if (!std::strcmp(key, "fmt")) {
            int f = Lookup(kFmts, value);
            if (f >= 0)
                fmt = f;
        } else if (!std::strcmp(key, "z")) {
            z = true;
        } else if (!std::strcmp(key, "fixed")) {
            fixed.Set(value);
        }
        if (!fits) {
            StrBuf item;
            item << key << ":" << value;
            e->Set(MsgSupport::SpecSyntax) << item;
            break;
        }
    }
    *cursor = p;
    if (e->Test())
        return;

    // Applied after the loop so that the order of items does not matter. z wins over everything;
    // rq and ro together make a key, and ro turns opt:required into one as well, while other
    // explicit options stand.
    if (z)
        opt = SDO_EMPTY;
    else if (opt == SDO_OPTIONAL && rq)
        opt = ro ? SDO_KEY : SDO_REQUIRED;
    else if (opt == SDO_OPTIONAL && ro)
        opt = SDO_ALWAYS;
    else if (opt == SDO_REQUIRED && ro)
        opt = SDO_KEY;
}

bool SpecField::CheckSelectValue(StrBuf* value) const
{
    if (type != SDT_SELECT || !values.Length())
        return true;
    const char* s = values.Text();
    const char* end = s + values.Length();
    // The <= lets an empty last choice count: for "a/b/" s reaches end and "" is tried. After the
    // last choice s is end + 1, which stops the loop.
    while (s <= end) {
        const char* slash = static_cast<const char*>(std::memchr(s, '/', end - s));
        const char* stop = slash ? slash : end;
        if (EqualFolded(s, static_cast<int>(stop - s), value->Text(), value->Length())) {
            // Takes over the definition's spelling: "OPEN" against "open/closed" becomes "open".
            value->Set(s, static_cast<int>(stop - s));
            return true;
        }
        s = stop + 1;
    }
    return false;
}

SpecDefinition::SpecDefinition(const char* encodedText, const char* commentText, Error* e)
    : comment(commentText)
{
    // A private copy, because Decode cuts it up with zeros.
    encoded.Set(encodedText ? encodedText : "");
    if (e->Test())
        return;
    char* p = encoded.Text();
    while (*p) {
        SpecField* f = new SpecField;
        // Both start as the field's position; a code item may replace code, but index must stay,
        // as Parse counts by it.
        f->index = f->code = fields.Count();
        // Listed before decoding, so the destructor frees the field even when Decode fails.
        fields.Put(f);
        f->Decode(&p, e);
        if (e->Test())
            break;
    }
}

SpecDefinition::~SpecDefinition()
{
    for (int i = 0; i < fields.Count(); ++i)
        delete Get(i);
}

SpecField* SpecDefinition::Find(const StrPtr& tag) const
{
    for (int i = 0; i < fields.Count(); ++i) {
        SpecField* f = Get(i);
        if (EqualFolded(f->tag.Text(), f->tag.Length(), tag.Text(), tag.Length()))
            return f;
    }
    return nullptr;
}

void SpecDefinition::Format(SpecData* data, StrBuf* out)
{
    out->Set(comment ? comment : "");
    for (int i = 0; i < fields.Count(); ++i) {
        SpecField* f = Get(i);
        const char* cmt = nullptr;
        // Entry 0 shows whether there is anything to write; without it only default and empty
        // fields still get their tag.
        StrPtr* value = data->GetLine(f, 0, &cmt);
        if (!value && f->opt != SDO_DEFAULT && f->opt != SDO_EMPTY)
            continue;
        if (out->Length())
            out->Append("\n", 1);
        out->Append(f->tag);
        out->Append(":", 1);

        if (f->IsList()) {
            out->Append("\n", 1);
            StrBuf entry;
            for (int x = 0; (value = data->GetLine(f, x, &cmt)); ++x) {
                bool hasComment = cmt && *cmt;
                if (!value->Length() && !hasComment)
                    continue;
                // An entry of several lines stays inside the list.
                if (std::strchr(value->Text(), '\n') && !std::strstr(value->Text(), "\n\t"))
                    StrUtil::Replace(entry, *value, StrView("\n"), StrView("\n\t"));
                else
                    entry.Set(*value);
                out->Append("\t", 1);
                out->Append(entry);
                if (hasComment) {
                    // A comment without a value stands alone as "##"; after a value the field's
                    // format picks "##" or "# ".
                    out->Append(!value->Length() ? "##" : f->fmt == SDF_COMMENT ? "\t##" : "\t# ");
                    out->Append(cmt);
                }
                out->Append("\n", 1);
            }
        } else if (f->IsBlock()) {
            out->Append("\n", 1);
            if (value)
                StrUtil::IndentLines(*out, *value);
        } else {
            if (value && value->Length()) {
                out->Append("\t", 1);
                out->Append(*value);
            }
            if (cmt && *cmt) {
                out->Append("\t# ");
                out->Append(cmt);
            }
            out->Append("\n", 1);
        }
    }
}

void SpecDefinition::Parse(char* text, SpecData* data, Error* e, bool validate)
{
    SpecTokenizer tokens;
    tokens.Start(text);
    std::vector<int> count(fields.Count());  // values (and own-line comments) per field

    StrBuf token;
    for (;;) {
        int t = tokens.NextToken(false, &token, e);
        if (e->Test())
            break;
        if (t == SpecTokenizer::T_COMMENT || t == SpecTokenizer::T_COMMENT_LINE)
            continue;
        if (t != SpecTokenizer::T_TAG)
            break;
        SpecField* f = Find(token);
        if (!f) {
            e->Set(MsgSupport::SpecUnknownField) << token;
            break;
        }
        // A reference, so a tag that appears twice carries on its count: a second value for a
        // field that is no list is refused.
        int& n = count[f->index];
        bool block = f->IsBlock();
        for (;;) {
            t = tokens.NextToken(block, &token, e);
            if (e->Test())
                break;
            if (t == SpecTokenizer::T_COMMENT || t == SpecTokenizer::T_COMMENT_LINE) {
                // A comment of its own line takes an entry; one that follows
                // a value belongs to that value's entry.
                bool ownLine = t == SpecTokenizer::T_COMMENT_LINE;
                data->SetComment(f, n, &token, ownLine ? 1 : 0, e);
                if (ownLine)
                    ++n;
                if (e->Test())
                    break;
                continue;
            }
            if (t != SpecTokenizer::T_VALUE)
                break;
            if (n && !f->IsList()) {
                e->Set(MsgSupport::SpecTooManyEntries) << f->tag;
                break;
            }
            if (validate && !f->CheckSelectValue(&token)) {
                e->Set(MsgSupport::SpecNotOneOf) << f->tag << f->values;
                break;
            }
            data->SetLine(f, n++, &token, e);
            // Find has already matched the tag, so an unknown field here means that the data side
            // lacks it; the error is replaced to say so.
            if (e->CheckId(MsgSupport::SpecUnknownField)) {
                e->Clear();
                e->Set(MsgDb::SpecMissingBuiltin) << f->tag;
            }
            if (e->Test() || block)
                break;
        }
        // A list field with the option "empty" that was named without entries counts as given, or
        // the check at the end would call it missing.
        if (f->IsList() && f->opt == SDO_EMPTY && !n)
            ++n;
        if (e->Test())
            break;
    }

    if (e->Test()) {
        // Only errors met while reading tokens get a line; a missing field, found below, has none.
        tokens.AddLine(e);
        return;
    }
    if (!validate)
        return;
    for (int i = 0; i < fields.Count(); ++i) {
        SpecField* f = Get(i);
        if ((f->opt == SDO_REQUIRED || f->opt == SDO_KEY || f->opt == SDO_EMPTY) && !count[i]) {
            e->Set(MsgSupport::SpecMissingField) << f->tag;
            return;
        }
    }
}
