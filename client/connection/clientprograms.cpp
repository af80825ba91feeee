// The ClientUser defaults that run the user's external programs: the
// editor, the diff program (or the built-in comparison) and the merge program.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "client/connection/clientcommand.h"
#include "client/connection/clientuser.h"
#include "support/charset/charsetapi.h"
#include "support/charset/charsetcvt.h"
#include "support/env/childprocess.h"
#include "support/env/servervalues.h"
#include "support/diff/diff.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "client/connection/msgs_client.h"
#include "support/base/strbufdict.h"

namespace {

// Only the low four bits name the base type. The bits above them, such as the line ending in
// FST_L_MASK, are dropped, so the tests below hold whatever modifiers a type carries.
int BaseType(const FileSys* f)
{
    return f->type & 0x0F;
}

bool IsUnicodeType(const FileSys* f)
{
    const int t = BaseType(f);
    return t == FST_UNICODE || t == FST_UTF16 || t == FST_UTF8;
}

bool IsTextLike(const FileSys* f)
{
    return BaseType(f) == FST_TEXT || IsUnicodeType(f);
}

// The part of the path from its last '.', not counting a leading one.
StrBuf Extension(const StrPtr& path)
{
    // The dot stays in the result, since the settings are looked up with it: "notes.tar.gz" gives
    // ".gz", while ".profile" and a path without a dot give an empty string, which callers take as
    // no extension.
    StrBuf ext;
    const char* dot = std::strrchr(path.Text(), '.');
    if (dot && dot != path.Text())
        ext.Set(dot);
    return ext;
}

// Never null, because a null text in a Word means that the word is left out. A set without a name
// yields "", which ProgramLine still hands to AddWord.
const char* CharsetName(int set)
{
    const char* name = CharSetApi::Name(set);
    return name ? name : "";
}

// A word of a program line and the name an error gives it.
struct Word {
    const char* name;
    const char* text;  // none when null
};

// The program setting, then each word as one argument. The words come from
// the server or name files, so none may reach cmd.exe as more than text: a
// line that would is refused (false, e says why).
bool ProgramLine(StrBuf& line, const char* setting, std::initializer_list<Word> words, Error* e)
{
    ChildProcess::SetQuotedCommand(line, setting);
    // Words are added in the order given, which is the order the program receives them. On a
    // refusal the earlier words are already in the line, so a caller must not run it after false.
    for (const Word& w : words)
        if (w.text && !ServerValues::AddWord(line, w.name, w.text, e))
            return false;
    return true;
}

// The flags of the diff program: letters and digits, as the built-in
// comparison reads them; anything else is refused (false, e says why).
bool DiffFlagWord(const char* flags, StrBuf& word, Error* e)
{
    // No flags is a success that leaves word empty; Diff tests its length to decide whether to
    // pass a flag at all. Flags "du5" become the single word "-du5".
    if (!flags || !*flags)
        return true;
    for (const char* p = flags; *p; ++p) {
        // The cast matters: std::isalnum is undefined for negative values, which a plain char
        // holding a byte above 127 can have.
        if (!std::isalnum(static_cast<unsigned char>(*p))) {
            e->Set(MsgClient::DiffFlagsRefused) << flags;
            return false;
        }
    }
    word << "-" << flags;
    return true;
}

void WriteFilesDiffer(FileSys* output, Error* e)
{
    // With no output file the notice goes to stdout. For a file, the size written leaves out the
    // terminating NUL.
    static const char text[] = "(... files differ ...)\n";
    if (!output) {
        std::fputs(text, stdout);
        return;
    }
    output->Open(FOM_WRITE, e);
    if (e->Test())
        return;
    output->Write(text, static_cast<int>(sizeof text - 1), e);
    output->Close(e);
}

// A new temporary file in the temporary directory, closed, and removed when
// the object goes.
std::unique_ptr<FileSys> TempFile(FileSysType type, Error* e)
{
    std::unique_ptr<FileSys> f(FileSys::Create(type));
    f->perms = FPM_RW;
    f->CreateTempFile(nullptr, e);
    // A failure to close goes to a local Error and is dropped, so e reports only whether the file
    // could be created. The object is returned in either case; callers test e before they use its
    // path.
    Error closing;
    f->Close(&closing);
    return f;
}

// A UTF-8 copy of a file whose content is in character set `set`.
std::unique_ptr<FileSys> Utf8Copy(FileSys* f, int set, Error* e)
{
    std::unique_ptr<FileSys> copy(FileSys::Create(FST_BINARY));
    copy->CreateTempFile(nullptr, e);
    if (e->Test())
        return copy;
    // The file is read through a second object on the same path, so the converter and character
    // set put on it leave the caller's f unchanged. Without a converter the content is copied as
    // it was read. On failure the copy is still returned, with e set.
    std::unique_ptr<FileSys> source(FileSys::Create(f->type));
    source->Set(*f->Path());
    source->contentCharSet = set;
    std::unique_ptr<CharSetCvt> cvt(CharSetCvt::Create(set, CharSetApi::UTF8));
    if (cvt)
        source->SetCharSetCvt(cvt.get());
    StrBuf text;
    source->ReadAll(&text, e);
    if (!e->Test())
        copy->Write(text.Text(), text.Length(), e);
    copy->Close(e);
    return copy;
}

// UTF-8 text in character set `set`; unchanged when there is no converter
// or the text does not convert.
StrBuf ConvertText(const StrBuf& text, int set)
{
    std::unique_ptr<CharSetCvt> cvt(CharSetCvt::Create(CharSetApi::UTF8, set));
    int length = 0;
    // The converter returns a new array that the caller owns, hence the char[] holder. The length
    // is passed on explicitly, so the result does not depend on finding a terminator.
    std::unique_ptr<char[]> converted(cvt ? cvt->ConvertToNew(text.Text(), text.Length(), &length) : nullptr);
    return converted ? StrBuf(StrPtr(converted.get(), length)) : text;
}

}  // namespace

void ClientUser::Edit(FileSys* file, Error* e)
{
    if (IsTextLike(file)) {
        // TARNEDITOR wins over EDITOR. With neither, a SHELL setting is taken as the sign of a
        // Unix-like environment and selects vi; otherwise notepad is used.
        const char* editor = Setting("TARNEDITOR");
        if (!editor)
            editor = Setting("EDITOR");
        if (!editor)
            editor = Setting("SHELL") ? "vi" : "notepad";
        StrBuf line;
        if (ProgramLine(line, editor, {{"path", file->Path()->Text()}}, e))
            RunCommand(line, e);
    } else {
        e->Set(MsgClient::CantEditType) << *file->Path();
    }
    // These two steps run even when the type was refused or the command failed: the path is
    // remembered in editFile, and the file is no longer removed on closing.
    editFile.Set(*file->Path());
    file->UnmarkDeleteOnClose();
}

void ClientUser::Diff(FileSys* f1, FileSys* f2, int doPage, const char* flags, Error* e)
{
    Diff(f1, f2, nullptr, doPage, flags, e);
}

// Looks for a program from the most specific setting to the least: first those for the extension
// of f2, then the general ones, then the built-in comparison. Only the type of f1 decides whether
// the Unicode settings are consulted.
void ClientUser::Diff(FileSys* f1, FileSys* f2, FileSys* output, int doPage, const char* flags, Error* e)
{
    const StrBuf ext = Extension(*f2->Path());
    const bool unicode = IsUnicodeType(f1);
    const char* program = nullptr;
    bool unicodeProgram = false;

    if (ext.Length() && unicode) {
        program = Setting("TARNDIFFUNICODE", ext);
        unicodeProgram = program != nullptr;
    }
    if (!program && ext.Length()) {
        program = Setting("TARNDIFF", ext);
        if (!program)
            program = Setting("DIFF", ext);
    }
    // Files that are not both text reach a program only if one is named for their extension.
    // Otherwise they are just tested for equality: equal files produce no output, and different
    // ones a single notice.
    if (!program && (!IsTextLike(f1) || !IsTextLike(f2))) {
        if (f1->ContentDiffers(f2, e) && !e->Test())
            WriteFilesDiffer(output, e);
        return;
    }
    if (!program) {
        program = Setting("TARNDIFF");
        if (!program)
            program = Setting("DIFF");
    }
    int charset = 0;
    if (unicode) {
        // A general TARNDIFFUNICODE replaces any program found so far, even a TARNDIFF or DIFF
        // named for the extension. Only a TARNDIFFUNICODE for the extension ranks above it.
        if (!unicodeProgram) {
            if (const char* u = Setting("TARNDIFFUNICODE")) {
                program = u;
                unicodeProgram = true;
            }
        }
        charset = f1->contentCharSet;
    }

    const char* pager = nullptr;
    if (doPage) {
        pager = Setting("TARNPAGER");
        if (!pager)
            pager = Setting("PAGER");
    }

    if (!program) {
        // Both sides in one character set and no output set chosen: theirs is the output's.
        int outSet = outputCharset;
        if (unicode && !outSet && f1->contentCharSet == f2->contentCharSet)
            outSet = f1->contentCharSet;
        BuiltInDiff(f1, f2, output, pager, outSet, flags, e);
        return;
    }

    StrBuf flagWord;
    if (!DiffFlagWord(flags, flagWord, e))
        return;

    StrBuf line;
    // A template places the values itself, so they are supplied by name; any other setting gets
    // them appended as words in a fixed order. The charset word is appended only for a program
    // from a Unicode setting, whereas a template can use it whenever f1 is Unicode.
    if (ClientCommand::IsTemplate(program)) {
        StrBufDict values;
        values.SetVar("leftPath", *f1->Path());
        values.SetVar("rightPath", *f2->Path());
        if (unicode)
            values.SetVar("charset", CharsetName(charset));
        if (flagWord.Length())
            values.SetVar("diffFlag", flagWord);
        if (varList) {
            values.SetVar("leftName", varList->GetVar("leftName"));
            values.SetVar("rightName", varList->GetVar("rightName"));
        }
        ServerValues served(&values, {"charset"}, ServerValues::Placement::InQuotedWords);
        ClientCommand::ExpandTemplate(line, program, &served);
        // The check needs the finished line, so it comes after the expansion, and it must pass
        // before RunCommand sees the line.
        if (!served.Check(line, e))
            return;
    } else if (!ProgramLine(line, program,
                            {{"diffFlag", flagWord.Length() ? flagWord.Text() : nullptr},
                             {"charset", unicodeProgram ? CharsetName(charset) : nullptr},
                             {"leftPath", f1->Path()->Text()},
                             {"rightPath", f2->Path()->Text()},
                             {"pager", pager ? "|" : nullptr},
                             {"pager", pager}},
                            e)) {
        return;
    }
    RunCommand(line, e);
}

// The library's own comparison, for text files when no program is named.
// Unicode sides in another character set than the output's are compared as
// UTF-8 copies; a result that must change character set, or go to a pager,
// is written to a temporary first.
void ClientUser::BuiltInDiff(FileSys* f1, FileSys* f2, FileSys* output, const char* pager, int outSet,
                             const char* flags, Error* e)
{
    const int set = f1->contentCharSet;
    // These own the UTF-8 copies until the function ends; a and b only point at whichever files
    // are compared, so the copies must outlive the comparison.
    std::unique_ptr<FileSys> left, right;
    FileSys* a = f1;
    FileSys* b = f2;
    int convertTo = 0;
    // If both files are in set 12 and Diff chose 12 for the output, they are compared directly.
    // With outSet 0 they are compared as UTF-8 and the result stays UTF-8, as convertTo is set
    // only for an outSet above 1.
    if (IsUnicodeType(f1) && set != outSet && set != CharSetApi::UTF8) {
        left = Utf8Copy(f1, set, e);
        right = Utf8Copy(f2, set, e);
        if (e->Test())
            return;
        a = left.get();
        b = right.get();
        convertTo = outSet > 1 ? outSet : 0;
    } else if (IsUnicodeType(f1) && set == CharSetApi::UTF8 && outSet > 1 && outSet != set) {
        convertTo = outSet;
    }

    std::unique_ptr<FileSys> result;
    ::Diff diff;
    // A given output file takes precedence: result then stays null, and the function returns after
    // the comparison without converting or paging. The temporary keeps the line ending bits of f1.
    if (output) {
        diff.OpenOutput(output->Path()->Text(), e);
    } else if (pager || convertTo) {
        result = TempFile(FST_UNICODE | (f1->type & FST_L_MASK), e);
        if (!e->Test())
            diff.OpenOutput(result->Path()->Text(), e);
    } else {
        diff.SetOutputFile(stdout);
    }
    if (e->Test())
        return;

    DiffMode mode;
    mode.Parse(flags ? flags : "");
    diff.CompareFiles(a, b, &mode, e);
    if (e->Test()) {
        // After a failed comparison a unified diff still tries to write the left file as deleted.
        // Errors from this and from closing go to local objects, so e keeps the one from the
        // comparison.
        if (mode.outputType == DOT_UNIFIED) {
            Error ignored;
            a->Open(FOM_READ, &ignored);
            if (!ignored.Test()) {
                diff.WriteDeletedFile(a, &ignored);
                a->Close(&ignored);
            }
        }
        Error ignored;
        diff.CloseOutput(&ignored);
        return;
    }
    diff.WriteByMode(mode);
    // The output must be closed before the temporary is read back or given to the pager, so that
    // all of it is in the file.
    diff.CloseOutput(e);
    if (e->Test() || !result)
        return;

    std::unique_ptr<FileSys> converted;
    // Points at the file the pager will get: the raw result, or the converted copy when one is
    // made. Both owners live until after RunCommand.
    FileSys* shown = result.get();
    if (convertTo) {
        StrBuf text;
        result->ReadAll(&text, e);
        const StrBuf out = ConvertText(text, convertTo);
        if (pager) {
            converted = TempFile(FST_BINARY, e);
            if (!e->Test())
                converted->WriteAll(out, e);
            shown = converted.get();
        } else {
            // Written in pieces of at most 2048 bytes: 5000 bytes go out as 2048, 2048 and 904.
            for (int at = 0; at < out.Length(); at += 2048)
                std::fwrite(out.Text() + at, 1, static_cast<size_t>(std::min(2048, out.Length() - at)), stdout);
            std::fflush(stdout);
        }
    }
    StrBuf line;
    if (pager && !e->Test() && ProgramLine(line, pager, {{"path", shown->Path()->Text()}}, e))
        RunCommand(line, e);
}

void ClientUser::Merge(FileSys* base, FileSys* theirs, FileSys* yours, FileSys* result, Error* e)
{
    const StrBuf ext = Extension(*yours->Path());
    const char* program = nullptr;
    const int charset = IsUnicodeType(result) ? result->contentCharSet : 0;

    // A Unicode result tries TARNMERGEUNICODE first, for the extension and then in general. Such a
    // program always gets the fixed word order with the charset in front, never template
    // expansion, and nothing further is tried even if its line is refused.
    if (charset) {
        if (ext.Length())
            program = Setting("TARNMERGEUNICODE", ext);
        if (!program)
            program = Setting("TARNMERGEUNICODE");
        if (program) {
            StrBuf line;
            if (ProgramLine(line, program,
                            {{"charset", CharsetName(charset)},
                             {"basePath", base->Path()->Text()},
                             {"theirPath", theirs->Path()->Text()},
                             {"yourPath", yours->Path()->Text()},
                             {"resultPath", result->Path()->Text()}},
                            e))
                RunCommand(line, e);
            return;
        }
    }
    // Both names are tried with the extension before either without it, so a MERGE for ".txt"
    // beats a general TARNMERGE. There is no built-in merge to fall back on, so finding none is an
    // error.
    if (ext.Length()) {
        program = Setting("TARNMERGE", ext);
        if (!program)
            program = Setting("MERGE", ext);
    }
    if (!program)
        program = Setting("TARNMERGE");
    if (!program)
        program = Setting("MERGE");
    if (!program) {
        e->Set(MsgClient::NoMergeProgram);
        return;
    }

    StrBuf line;
    // Only a template can receive the charset here; the plain word list carries just the four
    // paths, in the order base, theirs, yours, result.
    if (ClientCommand::IsTemplate(program)) {
        StrBufDict values;
        values.SetVar("basePath", *base->Path());
        values.SetVar("theirPath", *theirs->Path());
        values.SetVar("yourPath", *yours->Path());
        values.SetVar("resultPath", *result->Path());
        if (charset)
            values.SetVar("charset", CharsetName(charset));
        if (varList) {
            values.SetVar("baseName", varList->GetVar("baseName"));
            values.SetVar("yourName", varList->GetVar("yourName"));
            values.SetVar("theirName", varList->GetVar("theirName"));
        }
        ServerValues served(&values, {"charset"}, ServerValues::Placement::InQuotedWords);
        ClientCommand::ExpandTemplate(line, program, &served);
        if (!served.Check(line, e))
            return;
    } else if (!ProgramLine(line, program,
                            {{"basePath", base->Path()->Text()},
                             {"theirPath", theirs->Path()->Text()},
                             {"yourPath", yours->Path()->Text()},
                             {"resultPath", result->Path()->Text()}},
                            e)) {
        return;
    }
    RunCommand(line, e);
}
