/*
 * Turns the options at the front of an argument list into entries of three parallel arrays, which
 * GetValue searches later. Parse looks up a double-dash argument by name among the allowed rows
 * and walks a single-dash argument letter by letter against opts; both paths store through Add.
 * The first error is reported together with the usage text and ends parsing. A request for
 * --explain passes the remaining arguments to Explain, which writes help into the same Error.
 * Parse does not reset count, so a second call on one object adds to the earlier entries.
 */
#include "support/base/options.h"

#include <cstring>

#include "support/base/error.h"
#include "support/base/msgs_support.h"

namespace {

const StrPtr kTrue("true", 4);
const StrPtr kEmpty("", 0);

// Optional blanks and sign, then digits only; negative values are refused.
bool IsNonNegativeInteger(const StrPtr& v)
{
    const char* p = v.Text();
    const char* end = v.End();
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    if (p == end)
        return false;
    // Tracks whether a digit other than 0 occurred, since a minus sign is accepted only before
    // zero: "-0" passes, "-3" does not. A trailing blank fails as a non-digit.
    bool nonzero = false;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        nonzero |= *p != '0';
    }
    return !(negative && nonzero);
}

bool SameName(const StrPtr& name, const char* text)
{
    // The length is compared first because name may end inside a longer string, as "user" does in
    // "--user=bob".
    return std::strlen(text) == static_cast<size_t>(name.Length()) && std::memcmp(name.Text(), text, name.Length()) == 0;
}

// The allowed row (first row of each allowed code, in list order) that
// matches the name or, for name == null, the letter.
const LongOption* FindAllowed(const int* longOpts, const StrPtr* name, int letter)
{
    for (const int* c = longOpts; c && *c; ++c) {
        const LongOption* row = LongOption::FindCode(*c);
        if (!row)
            continue;
        if (name ? SameName(*name, row->name) : row->letter == letter)
            return row;
    }
    return nullptr;
}

// A one-letter option's modifier, or -1 when the letter is not offered.
int LetterModifier(const char* opts, char c)
{
    // Modifier characters also occur inside opts, and strchr finds the terminator for a zero
    // character; without this test both would pass as option letters.
    if (!c || std::strchr(":#$+.", c))
        return -1;
    const char* at = std::strchr(opts, c);
    if (!at)
        return -1;
    // With opts "c:v", the letter c yields ':' and v yields 0.
    return at[1] && std::strchr(":#$+.", at[1]) ? at[1] : 0;
}

void AddAllHelp(const int* longOpts, Error* e)
{
    for (const int* c = longOpts; c && *c; ++c) {
        const LongOption* row = LongOption::FindCode(*c);
        if (row && row->help)
            e->Set(*row->help);
    }
}

StrBuf LongName(const StrPtr& name)
{
    StrBuf shown("-");
    shown.Append(name);
    return shown;
}

}  // namespace

bool CommandOptions::Add(int code, char subflag, const StrPtr& value, const ErrorId& usage, Error* e)
{
    if (count == kMaxOptions) {
        e->Set(MsgSupport::OptionsTooMany);
        e->Set(usage);
        return false;
    }
    // The three arrays share one index, so an entry is complete before count grows.
    flags[count] = code;
    subflags[count] = subflag;
    values[count] = value;
    ++count;
    return true;
}

void CommandOptions::Parse(int& argc, StrPtr*& argv, const char* opts, const int* longOpts, int argFlags,
                           const ErrorId& usage, Error* e)
{
    // Reports msg with its argument, then the usage; parsing ends.
    auto fail = [&](const ErrorId& msg, const StrPtr* arg) {
        e->Set(msg);
        if (arg)
            *e << *arg;
        e->Set(usage);
    };

    bool stop = false;
    while (argc > 0 && !stop) {
        const StrPtr arg = argv[0];
        const char* a = arg.Text();
        // A lone "-" counts as an argument and ends the options. A bare "--" does not: it goes on
        // to be looked up as an empty name.
        if (a[0] != '-' || arg.Length() == 1)
            break;
        --argc;
        ++argv;

        if (a[1] == '-') {
            const char* nameEnd = std::strchr(a + 2, '=');
            const StrPtr name(a + 2, static_cast<int>((nameEnd ? nameEnd : arg.End()) - (a + 2)));
            const bool hasValue = nameEnd != nullptr;
            const StrPtr inlineValue = hasValue ? StrPtr(nameEnd + 1, static_cast<int>(arg.End() - nameEnd - 1)) : kEmpty;

            if (SameName(name, "explain")) {
                Explain(argc, argv, opts, longOpts, usage, e);
                return;
            }

            const StrBuf shown = LongName(name);
            const LongOption* row = FindAllowed(longOpts, &name, 0);
            if (!row)
                return fail(MsgSupport::OptionsInvalid, &shown);

            // Storing the letter where a row has one lets GetValue find the short and the long
            // spelling under the same code.
            const int code = row->letter ? row->letter : row->code;
            StrPtr value = kTrue;
            switch (row->kind) {
            case 0:
                if (hasValue)
                    return fail(MsgSupport::OptionsUnexpectedArgs, nullptr);
                break;
            case '?':
                // The optional value must follow '='. Without it the value is empty, and the next
                // argument is not consumed.
                value = inlineValue;
                break;
            default:  // ':', '#', '$'
                if (hasValue)
                    value = inlineValue;
                else if (argc > 0) {
                    value = argv[0];
                    --argc;
                    ++argv;
                } else
                    return fail(MsgSupport::OptionsNeedsArg, &shown);
                if (row->kind == '#' && !IsNonNegativeInteger(value))
                    return fail(MsgSupport::OptionsNeedsNonNegInt, &shown);
                // After a '$' option parsing stops, so later arguments stay in argv even if they
                // start with a dash.
                stop = row->kind == '$';
            }
            if (!Add(code, 0, value, usage, e))
                return;
            continue;
        }

        // Flags may share one argument with a final valued option: with opts "vn#", "-vn5" stores
        // v as "true" and n as "5".
        for (const char* p = a + 1; *p && !stop;) {
            const char c = *p;
            const int mod = LetterModifier(opts, c);
            if (mod < 0) {
                const StrPtr rest(p, static_cast<int>(arg.End() - p));
                return fail(MsgSupport::OptionsInvalid, &rest);
            }
            ++p;
            const StrPtr letter(p - 1, 1);
            char subflag = 0;
            StrPtr value = kTrue;
            if (mod == '.') {
                // A '.' option takes the rest of its own argument, even when that is empty, and
                // does not reach for the next one.
                value = StrPtr(p, static_cast<int>(arg.End() - p));
                p = arg.End();
            } else if (mod) {
                if (mod == '+') {
                    if (!*p)
                        return fail(MsgSupport::OptionsNeedsFlagArg, &letter);
                    // The sub-flag must stand directly behind the letter. With opts "d+", "-dx3"
                    // stores code d, sub-flag x and value "3"; after "-dx" the value is the next
                    // argument.
                    subflag = *p++;
                }
                if (*p) {
                    value = StrPtr(p, static_cast<int>(arg.End() - p));
                    p = arg.End();
                } else if (argc > 0) {
                    value = argv[0];
                    --argc;
                    ++argv;
                } else
                    return fail(MsgSupport::OptionsNeedsArg, &letter);
                if (mod == '#' && !IsNonNegativeInteger(value))
                    return fail(MsgSupport::OptionsNeedsNonNegInt, &letter);
                stop = mod == '$';
            }
            if (!Add(c, subflag, value, usage, e))
                return;
        }
    }

    if (argc == 0) {
        // Here the caller gets a count of 1 with a null argv, so it must test argv before reading
        // it. This flag takes precedence over kNoArgs.
        if (argFlags & kNoArgsNull) {
            argc = 1;
            argv = nullptr;
            return;
        }
        if (argFlags & kNoArgs)
            return;
    } else {
        const int bit = argc == 1 ? kOneArg : argc == 2 ? kTwoArgs : argc == 3 ? kThreeArgs : kMoreArgs;
        if (argFlags & bit)
            return;
    }
    // When kNoArgs is set, this point is reached only with arguments left over, hence the
    // different message.
    fail(argFlags & kNoArgs ? MsgSupport::OptionsUnexpectedArgs : MsgSupport::OptionsWrongArgCount, nullptr);
}

void CommandOptions::Explain(int argc, StrPtr* argv, const char* opts, const int* longOpts, const ErrorId& usage,
                             Error* e)
{
    const bool anyAllowed = longOpts && *longOpts;
    const char* a = argc > 0 ? argv[0].Text() : "";

    if (a[0] != '-' || !a[1]) {
        // No option follows: the whole help.
        e->Set(usage);
        AddAllHelp(longOpts, e);
        return;
    }

    const LongOption* row = nullptr;
    bool offered = false;
    StrBuf shown;
    if (a[1] == '-') {
        const char* nameEnd = std::strchr(a + 2, '=');
        const StrPtr name(a + 2, static_cast<int>((nameEnd ? nameEnd : argv[0].End()) - (a + 2)));
        row = FindAllowed(longOpts, &name, 0);
        shown = LongName(name);
    } else {
        // A letter can be known through a table row, through opts or through both; the two results
        // are kept apart to choose the report below.
        row = FindAllowed(longOpts, nullptr, static_cast<unsigned char>(a[1]));
        offered = LetterModifier(opts, a[1]) >= 0;
        shown.Set(a + 1);
    }

    if (row) {
        e->Set(usage);
        if (row->help)
            e->Set(*row->help);
    } else if (!offered) {
        e->Set(MsgSupport::OptionsInvalid) << shown;
        e->Set(usage);
        AddAllHelp(longOpts, e);
    } else {
        e->Set(usage);
        if (anyAllowed)
            e->Set(MsgSupport::OptionsInvalid) << shown;
    }
}

const StrPtr* CommandOptions::GetValue(int code, char subflag, int n) const
{
    // The counter n drops only on an entry whose code and sub-flag both match. For -c1 -v -c2 and
    // n = 1, the first c lowers n to 0 and the second is returned.
    for (int i = 0; i < count; ++i)
        if (flags[i] == code && subflags[i] == subflag && n-- == 0)
            return &values[i];
    return nullptr;
}
