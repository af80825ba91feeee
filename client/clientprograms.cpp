// The ClientUser defaults that run the user's external programs: the
// editor, the diff program (or the built-in comparison) and the merge program.
#include <cstdio>
#include <cstring>
#include <memory>

#include "client/clientcommand.h"
#include "client/clientuser.h"
#include "support/charsetapi.h"
#include "support/childprocess.h"
#include "support/diff.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/msgs_client.h"
#include "support/strbufdict.h"

namespace {

// Keeps the low four bits of the type, so flags above them don't matter: a type of 0x1C compares
// as 0x0C. The type tests below go through here rather than comparing f->type directly.
int BaseType(const FileSys* f)
{
    return f->type & 0x0F;
}

bool IsUnicodeType(const FileSys* f)
{
    const int t = BaseType(f);
    return t == FST_UNICODE || t == FST_UTF16 || t == FST_UTF8;
}

// Decides whether a file may be opened in the editor or given to the general diff programs and the
// built-in comparison.
bool IsTextLike(const FileSys* f)
{
    return BaseType(f) == FST_TEXT || IsUnicodeType(f);
}

// The part of the path from its last '.', not counting a leading one.
StrBuf Extension(const StrPtr& path)
{
    StrBuf ext;
    const char* dot = std::strrchr(path.Text(), '.');
    // "src/a.tar.gz" gives ".gz"; ".profile" and a path with no dot give an empty result, which
    // makes the callers skip their per-extension settings.
    if (dot && dot != path.Text())
        ext.Set(dot);
    return ext;
}

// An unknown set gives "" rather than null, because ProgramLine drops null words and the later
// arguments would then move up one place.
const char* CharsetName(int set)
{
    const char* name = CharSetApi::Name(set);
    return name ? name : "";
}

// program setting, then each non-null word as one argument.
StrBuf ProgramLine(const char* setting, std::initializer_list<const char*> words)
{
    StrBuf line;
    ChildProcess::SetQuotedCommand(line, setting);
    for (const char* w : words)
        if (w)
            ChildProcess::AddQuotedArg(line, w);
    return line;
}

// With no output file the notice goes to stdout and e is left alone; otherwise a failed open
// leaves its error in e and writes nothing.
void WriteFilesDiffer(FileSys* output, Error* e)
{
    static const char text[] = "(... files differ ...)\n";
    if (!output) {
        std::fputs(text, stdout);
        return;
    }
    output->Open(FOM_WRITE, e);
    if (e->Test())
        return;
    // The size less one leaves out the terminating null, so 23 bytes are written.
    output->Write(text, static_cast<int>(sizeof text - 1), e);
    output->Close(e);
}

}  // namespace

// Takes the editor from TARNEDITOR, then EDITOR, then a default. A file that is not text gets an
// error instead of an editor.
void ClientUser::Edit(FileSys* file, Error* e)
{
    if (IsTextLike(file)) {
        const char* editor = Setting("TARNEDITOR");
        if (!editor)
            editor = Setting("EDITOR");
        // A SHELL setting is taken as the sign of a Unix-like environment.
        if (!editor)
            editor = Setting("SHELL") ? "vi" : "notepad";
        RunCommand(ProgramLine(editor, {file->Path()->Text()}), e);
    } else {
        e->Set(MsgClient::CantEditType) << *file->Path();
    }
    // Reached on both branches and whatever e holds, so the path is recorded and the file kept on
    // close even if no editor ran.
    editFile.Set(*file->Path());
    file->UnmarkDeleteOnClose();
}

void ClientUser::Diff(FileSys* f1, FileSys* f2, int doPage, const char* flags, Error* e)
{
    Diff(f1, f2, nullptr, doPage, flags, e);
}

// Picks a program from the most specific setting to the least, by the extension of f2 and the
// Unicode type of f1. Output serves just the "files differ" notice and the built-in comparison; an
// external program is run without it.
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
    // Only a program set for the extension may handle non-text content. Without one, the general
    // settings are not consulted and the result is at most a one-line notice.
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
        if (!unicodeProgram) {
            // The general Unicode program takes precedence over anything found so far except a
            // Unicode program for the extension, so it also replaces a TARNDIFF set for that
            // extension.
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
        BuiltInDiff(f1, f2, output, flags, e);
        return;
    }

    StrBuf flagWord;
    if (flags && *flags)
        flagWord << "-" << flags;

    StrBuf line;
    // A template places the values itself by name; any other setting gets them as arguments in a
    // fixed order.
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
        ClientCommand::ExpandTemplate(line, program, &values);
    } else {
        // Null words are dropped, so a plain run is just the program and two paths, while flags,
        // charset and pager appear only when they apply.
        line = ProgramLine(program, {flagWord.Length() ? flagWord.Text() : nullptr,
                                     unicodeProgram ? CharsetName(charset) : nullptr, f1->Path()->Text(),
                                     f2->Path()->Text(), pager ? "|" : nullptr, pager});
    }
    RunCommand(line, e);
}

// The library's own comparison, for text files when no program is named.
void ClientUser::BuiltInDiff(FileSys* f1, FileSys* f2, FileSys* output, const char* flags, Error* e)
{
    DiffMode mode;
    mode.Parse(flags ? flags : "");
    ::Diff diff;
    diff.CompareFiles(f1, f2, &mode, e);
    if (output)
        diff.OpenOutput(output->Path()->Text(), e);
    else
        diff.SetOutputFile(stdout);
    // A unified comparison bound for stdout still shows f1 as a deleted file if it can be read.
    // The separate Error keeps the first failure in e for the caller.
    if (e->Test()) {
        if (mode.outputType == DOT_UNIFIED && !output) {
            Error ignored;
            f1->Open(FOM_READ, &ignored);
            if (!ignored.Test()) {
                diff.WriteDeletedFile(f1, &ignored);
                f1->Close(&ignored);
            }
        }
        return;
    }
    diff.WriteByMode(mode);
    diff.CloseOutput(e);
}

// Looks for a Unicode merge program first when the result has a charset, then TARNMERGE and MERGE
// for the extension of yours, then the same two without it. Finding none is an error.
void ClientUser::Merge(FileSys* base, FileSys* theirs, FileSys* yours, FileSys* result, Error* e)
{
    const StrBuf ext = Extension(*yours->Path());
    const char* program = nullptr;
    // Zero stands for "no charset" here and skips the Unicode settings altogether.
    const int charset = IsUnicodeType(result) ? result->contentCharSet : 0;

    if (charset) {
        if (ext.Length())
            program = Setting("TARNMERGEUNICODE", ext);
        if (!program)
            program = Setting("TARNMERGEUNICODE");
        // This program takes the charset as its first argument, ahead of the four paths, and its
        // setting is not tried as a template.
        if (program) {
            RunCommand(ProgramLine(program, {CharsetName(charset), base->Path()->Text(), theirs->Path()->Text(),
                                             yours->Path()->Text(), result->Path()->Text()}),
                       e);
            return;
        }
    }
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
    if (ClientCommand::IsTemplate(program)) {
        StrBufDict values;
        values.SetVar("basePath", *base->Path());
        values.SetVar("theirPath", *theirs->Path());
        values.SetVar("yourPath", *yours->Path());
        values.SetVar("resultPath", *result->Path());
        if (charset)
            values.SetVar("charset", CharsetName(charset));
        // The display names exist only when a variable list is present; the paths above are set
        // regardless.
        if (varList) {
            values.SetVar("baseName", varList->GetVar("baseName"));
            values.SetVar("yourName", varList->GetVar("yourName"));
            values.SetVar("theirName", varList->GetVar("theirName"));
        }
        ClientCommand::ExpandTemplate(line, program, &values);
    } else {
        // The order base, theirs, yours, result is what a configured merge program relies on, so
        // it must not change.
        line = ProgramLine(program, {base->Path()->Text(), theirs->Path()->Text(), yours->Path()->Text(),
                                     result->Path()->Text()});
    }
    RunCommand(line, e);
}
