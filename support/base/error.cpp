/*
 * Collects up to MaxMessages messages with their arguments, formats them, writes them to a
 * dictionary, and reads them back from a dictionary or from two packed forms. Set adds a message
 * and points walk at its format; each << then gives the next %name% in that format its value. The
 * detail tracks who owns the formats (textMode) and the arguments (dict). Unpacking may leave them
 * in the caller's data, and Snap turns them into own copies, as does assigning to another error
 * for the target.
 */
#include "support/base/error.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "support/base/bufferdict.h"
#include "support/base/strdict.h"
#include "support/base/strutil.h"

namespace {

// Where a message's format lives.
enum TextMode {
    TM_STATIC = 0,  // catalog text
    TM_OWN = 1,     // the detail's own texts
    TM_OUTSIDE = 2, // data the error does not own (a received message)
};

const char* FmtText(const ErrorId& id) { return id.fmt ? id.fmt : ""; }

// Severities and generics from a server are not trusted to fit the fields.
ErrorSeverity ClampSeverity(int64_t s)
{
    if (s <= E_EMPTY)
        return E_EMPTY;
    return s >= E_FATAL ? E_FATAL : static_cast<ErrorSeverity>(s);
}

uint32_t SaneCode(uint32_t code)
{
    if ((code >> 28) > E_FATAL)
        code = (code & 0x0FFFFFFFu) | (uint32_t{E_FATAL} << 28);
    return code;
}

// Severity goes to bits 28 and up, generic to bits 16 to 23: severity 3 with generic 17 gives
// 0x30110000. The low 16 bits stay 0.
uint32_t MakeReceivedCode(ErrorSeverity severity, int generic)
{
    return (uint32_t(severity) << 28) | ((uint32_t(generic) & 0xFF) << 16);
}

// Variables of a dictionary form that are not arguments.
bool IsFormVariable(const StrPtr& name)
{
    return name == StrPtr("func", 4) || name.StartsWith("code", 4) || name.StartsWith("fmt", 3);
}

// Stops at the first character that is no digit, so "12ab" gives 12 and an empty text 0. A value
// beyond 32 bits gives the largest code instead of wrapping.
uint32_t ParseCode(const StrPtr& text)
{
    uint64_t v = 0;
    for (int i = 0; i < text.Length() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + static_cast<unsigned>(text[i] - '0');
        if (v > 0xFFFFFFFFu)
            return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(v);
}

}  // namespace

// The part of an error that is allocated only when first needed. dict points at args or at an
// outside dictionary; walk points into the newest format, or is null when no further value is
// expected.
class ErrorDetail {
public:
    StrDict* dict = &args;
    BufferDict args;
    int count = 0;
    ErrorId ids[Error::MaxMessages] = {};
    StrBuf ownTexts;
    int textMode = TM_STATIC;
    const char* walk = nullptr;

    ErrorDetail() = default;
    ErrorDetail(const ErrorDetail&) = delete;
    ErrorDetail& operator=(const ErrorDetail&) = delete;

    void Restart()
    {
        count = 0;
        args.DoClear();
        dict = &args;
        textMode = TM_STATIC;
        walk = nullptr;
    }

    // When the list is full the last message is replaced, so the newest one is kept along with the
    // oldest.
    void Append(const ErrorId& id)
    {
        if (count < Error::MaxMessages)
            ids[count++] = id;
        else
            ids[Error::MaxMessages - 1] = id;
    }

    // Own arguments from an outside dictionary (its form variables left out).
    void TakeArguments()
    {
        if (dict == &args)
            return;
        StrDict* from = dict;
        args.DoClear();
        StrPtr name, value;
        for (int i = 0; from->DoGetVarAt(i, name, value); ++i)
            if (!IsFormVariable(name))
                args.DoSetVar(name, value);
        dict = &args;
    }

    // Own copies of every format; a pending binding follows its format.
    void TakeTexts()
    {
        const char* newest = count ? FmtText(ids[count - 1]) : nullptr;
        StrBuf texts;
        int offsets[Error::MaxMessages];
        for (int i = 0; i < count; ++i) {
            offsets[i] = texts.Length();
            texts.Append(FmtText(ids[i]));
            texts.Append("", 1);
        }
        // Pointers are set only after the last Append, since a growing buffer may move. The old
        // ownTexts must survive until the copying is done, because the formats may lie in it, and
        // the move below relies on the block keeping its address.
        for (int i = 0; i < count; ++i)
            ids[i].fmt = texts.Text() + offsets[i];
        // walk keeps its distance from the start of the newest format: 7 characters in before, 7
        // characters in after.
        if (walk && newest && walk >= newest && walk <= newest + std::strlen(newest))
            walk = ids[count - 1].fmt + (walk - newest);
        else
            walk = nullptr;
        ownTexts = std::move(texts);
        textMode = TM_OWN;
    }

    void CopyFrom(const ErrorDetail& src)
    {
        count = src.count;
        for (int i = 0; i < count; ++i)
            ids[i] = src.ids[i];
        // Own arguments are copied as a block. An outside dictionary is borrowed just long enough
        // for TakeArguments to read it.
        if (src.dict == &src.args) {
            args = src.args;
            dict = &args;
        } else {
            dict = src.dict;
            TakeArguments();
        }
        walk = src.walk;
        if (src.textMode != TM_STATIC) {
            TakeTexts();
        } else {
            textMode = TM_STATIC;
            ownTexts.Clear();
        }
    }
};

Error::~Error() { delete detail; }

ErrorDetail* Error::Restart()
{
    if (!detail)
        detail = new ErrorDetail;
    detail->Restart();
    return detail;
}

Error& Error::operator=(const Error& other)
{
    if (this == &other)
        return *this;
    severity = other.severity;
    // An empty error hands over only its severity. The old detail may stay, because the next Set
    // on an empty error restarts it.
    if (severity == E_EMPTY)
        return *this;
    generic = other.generic;
    if (!detail)
        detail = new ErrorDetail;
    if (other.detail)
        detail->CopyFrom(*other.detail);
    else
        detail->Restart();
    return *this;
}

Error& Error::Set(const ErrorId& id)
{
    if (!detail)
        detail = new ErrorDetail;
    if (severity == E_EMPTY)
        detail->Restart();
    // The error takes the severity and generic of its gravest message; on a tie the later message
    // sets the generic.
    if (id.Severity() >= severity) {
        severity = ClampSeverity(id.Severity());
        generic = id.Generic();
    }
    detail->Append(id);
    detail->walk = FmtText(id);
    return *this;
}

// Gives value to the next variable of the newest format. For "%file% is %what%" the first call
// sets file and leaves walk at " is %what%", the second sets what, and a third finds no variable,
// sets walk to null and drops its value.
Error& Error::operator<<(const StrPtr& value)
{
    if (!detail || !detail->walk)
        return *this;
    const char* p = detail->walk;
    for (;;) {
        p = std::strchr(p, '%');
        if (!p)
            break;
        if (p[1] == '\'') {
            const char* close = std::strchr(p + 2, '%');
            if (!close)
                break;
            p = close + 1;
            continue;
        }
        if (p[1] == '%') {
            p += 2;
            continue;
        }
        const char* end = std::strchr(p + 1, '%');
        if (!end)
            break;
        // A name that starts with ! uses up the value without storing it.
        if (p[1] != '!')
            detail->dict->DoSetVar(StrPtr(p + 1, static_cast<int>(end - p - 1)), value);
        detail->walk = end + 1;
        return *this;
    }
    detail->walk = nullptr;
    return *this;
}

Error& Error::operator<<(const char* value)
{
    if (!value)
        value = "";
    return *this << StrPtr(value, static_cast<int>(std::strlen(value)));
}

Error& Error::operator<<(int value)
{
    StrDecimal text(value);
    return *this << static_cast<const StrPtr&>(text);
}

// Appends the messages and arguments of other. With a detail in place, only as many messages are
// taken as there is room for, so none held is overwritten; without one, the whole detail of other
// is copied.
void Error::Merge(const Error& other, bool skipDuplicates)
{
    if (this == &other)
        return;
    if (detail && other.severity != E_EMPTY) {
        if (severity == E_EMPTY)
            detail->Restart();
        // Arguments of this error's own messages must survive the switch to
        // the own argument dictionary.
        detail->TakeArguments();
        const ErrorDetail* src = other.detail;
        int before = detail->count;
        int n = src ? std::min(src->count, MaxMessages - detail->count) : 0;
        for (int j = 0; j < n; ++j) {
            const ErrorId& id = src->ids[j];
            bool duplicate = false;
            // Looks only at messages held before the merge and compares formats by address, so
            // equal texts stored in two places do not count as duplicates.
            for (int k = 0; skipDuplicates && k < before && !duplicate; ++k)
                duplicate = detail->ids[k].code == id.code && detail->ids[k].fmt == id.fmt;
            if (duplicate)
                continue;
            detail->Append(id);
            StrPtr name, value;
            for (int i = 0; src->dict->DoGetVarAt(i, name, value); ++i)
                if (src->dict == &src->args || !IsFormVariable(name))
                    detail->args.DoSetVar(name, value);
        }
        // walk belongs to a format that is no longer the newest.
        if (detail->count != before)
            detail->walk = nullptr;
        // Formats of a received message may lie in memory this error does not own, so one
        // non-catalog side is enough to make it copy all its formats.
        if ((src && src->textMode != TM_STATIC) || detail->textMode != TM_STATIC)
            detail->TakeTexts();
    } else if (!detail && other.detail) {
        detail = new ErrorDetail;
        detail->CopyFrom(*other.detail);
    }
    if (other.severity >= severity) {
        severity = other.severity;
        generic = other.generic;
    }
}

// After UnpackDict or UnpackBinary the error may point into the received data; call this before
// that data goes away. Clearing walk means that no more values can be added to the newest message.
void Error::Snap()
{
    if (!detail)
        return;
    detail->TakeArguments();
    if (detail->textMode != TM_STATIC)
        detail->TakeTexts();
    detail->walk = nullptr;
}

void Error::Fmt(StrBuf& out, int flags) const
{
    if (severity == E_EMPTY || !detail)
        return;
    // Info text is appended to out, while other severities replace its content.
    if (severity != E_INFO)
        out.Clear();
    StrBuf localized;
    // The newest message comes first: with three, the order is 2, 1, 0, with a line break after 2
    // and 1, and after 0 only with EF_NEWLINE.
    for (int i = detail->count - 1; i >= 0; --i) {
        if (flags & EF_CODE)
            out << detail->ids[i].UniqueCode() << ":";
        if (flags & EF_INDENT)
            out << "\t";
        const char* fmt = FmtText(detail->ids[i]);
        StrPtr* lfmt = nullptr;
        // The dictionary may carry an lfmt variable for message i, which is used in place of the
        // message's own format unless EF_PLAIN is set.
        if (!(flags & EF_PLAIN)) {
            StrIndexedName name(StrPtr("lfmt", 4), i);
            lfmt = detail->dict->DoGetVar(name);
        }
        if (lfmt) {
            // The lookup's value may not outlive the next lookup.
            localized.Set(*lfmt);
            StrUtil::ExpandFormat(out, localized, detail->dict);
        } else {
            StrUtil::ExpandFormat(out, StrView(fmt), detail->dict);
        }
        if (i > 0 || (flags & EF_NEWLINE))
            out << "\n";
    }
}

void Error::Dump(const char* trace) const
{
    static const char* const names[] = {"empty", "info", "warning", "error", "error"};
    std::printf("Error %s %p\n", trace ? trace : "", static_cast<const void*>(this));
    std::printf("\tSeverity %d (%s)\n", severity, names[severity]);
    if (severity == E_EMPTY)
        return;
    std::printf("\tGeneric %d\n", generic);
    std::printf("\tCount %d\n", GetErrorCount());
    if (!detail)
        return;
    for (int i = 0; i < detail->count; ++i) {
        const ErrorId& id = detail->ids[i];
        std::printf("\t\t%d: %d (sub %d sys %d gen %d args %d sev %d code %d)\n", i, static_cast<int>(id.code),
                    id.SubCode(), id.SubSystem(), id.Generic(), id.ArgCount(), id.Severity(), id.UniqueCode());
        std::printf("\t\t%d: %s\n", i, FmtText(id));
    }
    StrPtr name, value;
    for (int i = 0; detail->dict->DoGetVarAt(i, name, value); ++i)
        std::printf("\t\t%.*s = %.*s\n", name.Length(), name.Text(), value.Length(), value.Text());
}

int Error::GetErrorCount() const { return detail ? detail->count : 0; }

const ErrorId* Error::GetId(int i) const
{
    return detail && i >= 0 && i < detail->count ? &detail->ids[i] : nullptr;
}

StrDict* Error::GetDict() const { return detail ? detail->dict : nullptr; }

bool Error::CheckId(const ErrorId& id) const
{
    return severity != E_EMPTY && detail && detail->count && detail->ids[0].UniqueCode() == id.UniqueCode();
}

bool Error::CheckIds(const ErrorId& id) const
{
    if (severity == E_EMPTY || !detail)
        return false;
    for (int i = 0; i < detail->count; ++i)
        if (detail->ids[i].UniqueCode() == id.UniqueCode())
            return true;
    return false;
}

void Error::PackToDict(StrDict* out, bool rawFormats) const
{
    if (severity == E_EMPTY || !detail || !out)
        return;
    StrBuf unquoted;
    for (int i = 0; i < detail->count; ++i) {
        const ErrorId& id = detail->ids[i];
        out->SetVar(StrPtr("code", 4), i, static_cast<StrDictLong>(id.code));
        StrView fmt(FmtText(id));
        if (rawFormats) {
            out->SetVar(StrPtr("fmt", 3), i, fmt);
        } else {
            unquoted.Clear();
            StrUtil::UnquoteFormat(unquoted, fmt);
            out->SetVar(StrPtr("fmt", 3), i, unquoted);
        }
    }
    StrPtr name, value;
    // An outside dictionary still holds its own code and fmt variables, which must not mix with
    // those just written.
    for (int i = 0; detail->dict->DoGetVarAt(i, name, value); ++i)
        if (!IsFormVariable(name))
            out->DoSetVar(name, value);
}

void Error::UnpackDict(StrDict* in)
{
    Clear();
    Restart();
    if (!in)
        return;
    // Nothing is copied here: arguments and formats stay in the caller's dictionary, which must
    // live until Snap has run or the error is done with it.
    detail->dict = in;
    detail->textMode = TM_OUTSIDE;
    for (int i = 0; i < MaxMessages; ++i) {
        StrPtr* code = in->GetVar(StrPtr("code", 4), i);
        if (!code)
            break;
        // Parsed before the fmt lookup, because the value a lookup returns may not survive the
        // next one.
        uint32_t value = SaneCode(ParseCode(*code));
        StrPtr* fmt = in->GetVar(StrPtr("fmt", 3), i);
        if (!fmt)
            break;
        ErrorId id = {value, fmt->Text()};
        detail->Append(id);
        if (id.Severity() >= severity) {
            severity = static_cast<ErrorSeverity>(id.Severity());
            generic = id.Generic();
        }
    }
}

namespace {

// The text of one message of the text form: a printf-style format at offset,
// followed by its values, each ended by a NUL, inside the block.
void ExpandReceived(const StrPtr& block, int offset, StrBuf& out)
{
    const char* end = block.Text() + block.Length();
    if (offset < 0 || offset >= block.Length())
        return;
    const char* fmt = block.Text() + offset;
    const char* fmtEnd = static_cast<const char*>(std::memchr(fmt, 0, static_cast<size_t>(end - fmt)));
    if (!fmtEnd)
        fmtEnd = end;
    const char* next = fmtEnd < end ? fmtEnd + 1 : end;
    int start = out.Length();
    // A conversion is two characters, % and one more, and takes the next value whatever its
    // letter: "open %s: %s" with "a.txt" and "denied" gives "open a.txt: denied".
    for (const char* p = fmt; p < fmtEnd; ++p) {
        if (*p != '%' || p + 1 >= fmtEnd) {
            out.AppendChar(*p);
            continue;
        }
        if (p[1] == '%') {
            out.AppendChar('%');
            ++p;
            continue;
        }
        if (next >= end) {
            // Out of values: the conversion stays.
            out.Append(p, 2);
            ++p;
            continue;
        }
        const char* valueEnd = static_cast<const char*>(std::memchr(next, 0, static_cast<size_t>(end - next)));
        if (!valueEnd)
            valueEnd = end;
        out.Append(next, static_cast<int>(valueEnd - next));
        next = valueEnd < end ? valueEnd + 1 : end;
        ++p;
    }
    out.Terminate();
    // The result is later read as a format again, so its percent signs are escaped, from start on
    // only, since out may hold earlier messages.
    StrUtil::EscapePercents(out, start);
}

}  // namespace

// Reads decimal fields in order: severity, generic, message count, then a pair per message whose
// second number is the offset of its format, then a counted block with the formats and values. A
// severity of 0 or less ends the reading with no message set.
void Error::UnpackText(const StrPtr& data)
{
    Clear();
    Restart();
    StrPtr cursor = data;
    int sev = StrUtil::UnpackDecimal(cursor);
    if (sev <= 0)
        return;
    int gen = StrUtil::UnpackDecimal(cursor);
    int announced = StrUtil::UnpackDecimal(cursor);
    int offsets[MaxMessages];
    int kept = 0;
    // Every announced pair is consumed, so that the block is found after
    // them; an empty cursor ends a count that the data cannot hold.
    for (int j = 0; j < announced && cursor.Length() > 0; ++j) {
        StrUtil::UnpackDecimal(cursor);
        int offset = StrUtil::UnpackDecimal(cursor);
        if (kept < MaxMessages)
            offsets[kept++] = offset;
    }
    StrBuf block;
    StrUtil::UnpackDecimalString(cursor, block);

    StrBuf texts;
    int starts[MaxMessages];
    for (int i = 0; i < kept; ++i) {
        starts[i] = texts.Length();
        ExpandReceived(block, offsets[i], texts);
        texts.Append("", 1);
    }
    ErrorId id = {MakeReceivedCode(ClampSeverity(sev), gen), nullptr};
    for (int i = 0; i < kept; ++i) {
        id.fmt = texts.Text() + starts[i];
        Set(id);
    }
    if (!kept) {
        // A set severity without messages still counts as an error.
        severity = ClampSeverity(sev);
        generic = gen & 0xFF;
    }
    // Must follow the Set calls: Set on an empty error restarts the detail, which puts textMode
    // back to TM_STATIC. The formats point into texts, so the move has to keep its block in place.
    detail->ownTexts = std::move(texts);
    detail->textMode = TM_OWN;
    detail->walk = nullptr;
}

// Reads integers for severity, generic and count, then per message a code and a counted format
// with a NUL, then name and value pairs up to the end of the data.
void Error::UnpackBinary(const StrPtr& data)
{
    Clear();
    Restart();
    StrPtr cursor = data;
    uint32_t sev = StrUtil::UnpackInt(cursor);
    if (sev == 0)
        return;
    uint32_t gen = StrUtil::UnpackInt(cursor);
    uint32_t count = StrUtil::UnpackInt(cursor);
    if (count > static_cast<uint32_t>(MaxMessages))
        count = MaxMessages;

    // A format is used in place only when the data ends it with its NUL;
    // otherwise the formats are copied, so nothing reads past the data.
    bool terminated = true;
    detail->ownTexts.Clear();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t code = StrUtil::UnpackInt(cursor);
        StrPtr fmt;
        StrUtil::UnpackString(cursor, fmt);
        if (cursor.Length() > 0 && cursor[0] == 0)
            cursor = StrPtr(cursor.Text() + 1, cursor.Length() - 1);
        else
            terminated = false;
        detail->Append(ErrorId{SaneCode(code), fmt.Text()});
        detail->ownTexts.Append(fmt);  // kept aside in case a copy is needed
        detail->ownTexts.Append("", 1);
    }
    // With the formats left in place, data must stay alive until Snap has run.
    if (terminated) {
        detail->ownTexts.Clear();
        detail->textMode = TM_OUTSIDE;
    } else {
        const char* p = detail->ownTexts.Text();
        for (int i = 0; i < detail->count; ++i) {
            detail->ids[i].fmt = p;
            p += std::strlen(p) + 1;
        }
        detail->textMode = TM_OWN;
    }

    StrPtr walkName("errorMarshall2WalkOffset", 24);
    bool hasWalk = false;
    int64_t walkOffset = -1;
    // A counted string needs its 4-byte length; fewer bytes end the data.
    while (cursor.Length() > 3) {
        StrPtr name, value;
        StrUtil::UnpackString(cursor, name);
        StrUtil::UnpackString(cursor, value);
        if (name == walkName) {
            hasWalk = true;
            StrBuf text(value);
            walkOffset = StrPtr::ToInt64(text.Text());
            continue;
        }
        detail->args.DoSetVar(name, value);
    }
    severity = ClampSeverity(sev > 4 ? 4 : static_cast<int>(sev));
    generic = static_cast<int>(gen & 0xFF);
    // Restores a message whose values were only partly given: with the newest format "%a% or %b%"
    // and offset 3, the next << sets b. An offset at or past the end leaves walk null.
    if (hasWalk && detail->count > 0) {
        const char* newest = FmtText(detail->ids[detail->count - 1]);
        if (walkOffset >= 0 && walkOffset < static_cast<int64_t>(std::strlen(newest)))
            detail->walk = newest + walkOffset;
    }
}
