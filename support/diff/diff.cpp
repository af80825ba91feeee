/*
 * Compares two files as sequences of tokens and writes what differs to one stdio stream.
 * CompareFiles builds both sequences and a DiffAnalysis over them, which yields a linked chain of
 * snakes: half-open, zero-based runs common to both sides. A change is the gap between one snake's
 * end and the next one's start, so the writers walk neighbouring pairs, and the text of a range
 * goes out through WriteRange. Without an analysis those writers return at once; an output must be
 * set before anything is written.
 */
#include "support/diff/diff.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/win32/crtio.h"
#include "support/charset/charsetapi.h"
#include "support/charset/charsetcvtutf.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "support/base/widetext.h"

namespace {

// Not inherited by child processes ('N').
FILE* OpenWide(const WCHAR* name) { return _wfopen(name, WIDE("wbN")); }

FILE* OpenNarrow(const char* name)
{
    WideString wide;
    if (!ToWide(name, wide)) {
        // No open call has run yet to set the last error, so a name that cannot be converted sets
        // it here.
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    return OpenWide(wide.c_str());
}

int Gap(int from, int to) { return to - from; }

}  // namespace

Diff::~Diff()
{
    // The analysis was built on raw pointers to both sequences, so it goes before them.
    analysis.reset();
    seqA.reset();
    seqB.reset();
    // Only OpenOutput sets outputOpened, so a stream that came through SetOutputFile alone is left
    // for the caller to close.
    if (outputOpened && output)
        std::fclose(output);
}

// A failure on either file leaves analysis null, which the writers that walk the chain take as
// nothing to write.
void Diff::CompareFiles(FileSys* fileA, FileSys* fileB, const DiffMode* m, Error* e)
{
    // A second comparison must not leave the snakes of the first behind.
    analysis.reset();
    seqB.reset();
    seqA = std::make_unique<Sequence>(fileA, m, e);
    mode = m;
    if (e->Test())
        return;
    seqB = std::make_unique<Sequence>(fileB, m, e);
    if (e->Test())
        return;
    analysis = std::make_unique<DiffAnalysis>(seqA.get(), seqB.get(), quick);
}

void Diff::SetOutputFile(FILE* out)
{
    output = out;
    newline = "\n";
    lineEndMode = LEM_CRLF;
}

void Diff::OpenOutput(const char* name, Error* e)
{
    if (outputOpened && output)
        std::fclose(output);
    // Cleared before the new open is tried, so that a failure here cannot lead CloseOutput or the
    // destructor to close the old stream again.
    outputOpened = 0;
    FILE* f = nullptr;
    if (CharSetApi::IsUnicode(ProcessCharSet::Get())) {
        CharSetCvtUTF816 cvt(-1, 0);
        int length = 0;
        const char* wide = cvt.ConvertToOwn(name, static_cast<int>(std::strlen(name)), &length);
        // The length is in bytes, so the limit of 520 lets through names of up to 260 two-byte
        // units.
        if (wide && length > 520) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            e->SetSystemError("write", name);
            return;
        }
        if (wide) {
            WideString units(reinterpret_cast<const WCHAR*>(wide), static_cast<size_t>(length / 2));
            f = OpenWide(units.c_str());
        }
    }
    // Reached with no file when the charset is not Unicode, the conversion failed or the wide open
    // failed; the narrow name is then tried, and its failure is the one reported.
    if (!f) {
        f = OpenNarrow(name);
        if (!f) {
            e->SetSystemError("write", name);
            return;
        }
    }
    output = f;
    outputOpened = 1;
}

void Diff::CloseOutput(Error* e)
{
    if (!outputOpened)
        return;
    // Buffered text may reach the disk only at this flush, while ferror remembers a write that
    // failed earlier. An error already in e is kept.
    if ((std::fflush(output) != 0 || std::ferror(output)) && !e->Test()) {
        SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
        e->SetSystemError("write", "diff");
    }
    std::fclose(output);
    output = nullptr;
    outputOpened = 0;
}

void Diff::WriteByMode(const DiffMode& m)
{
    switch (m.outputType) {
    case DOT_NORMAL: WriteNormal(); break;
    case DOT_CONTEXT: WriteContext(m.context); break;
    case DOT_UNIFIED: WriteUnified(m.context); break;
    case DOT_RCS: WriteRcs(); break;
    case DOT_HTML: WriteHtml(); break;
    case DOT_SUMMARY: WriteSummary(); break;
    default: break;
    }
}

void Diff::WriteRange(const char* prefix, Sequence* seq, int from, int to)
{
    if (from >= to)
        return;
    // One seek is enough: the tokens are then copied in order, one at a time so that each gets its
    // prefix.
    seq->SeekToken(from);
    bool endsInLf = true;
    for (int i = from; i < to; ++i) {
        std::fputs(prefix, output);
        endsInLf = seq->CopyLines(output, i, i + 1, lineEndMode);
    }
    if (endsInLf)
        return;
    // The leading LF ends the unfinished line before the marker. RCS and HTML output get nothing
    // added, so the text stays as it is in the file. The test relies on the calling writer having
    // set `writing`.
    if (writing == DOT_UNIFIED)
        std::fputs("\n\\ No newline at end of file\n", output);
    else if (writing == DOT_NORMAL || writing == DOT_CONTEXT)
        std::fputs("\n", output);  // keeps the next line from joining it
}

void Diff::WriteNormal()
{
    if (!analysis)
        return;
    writing = DOT_NORMAL;
    // The chain begins with a snake at 0,0 and ends with one at both files' ends, empty if need
    // be, so changes on the first or last line are gaps too.
    for (const DiffSnake* s = analysis->GetHead(); s && s->next; s = s->next) {
        const DiffSnake* t = s->next;
        const int deleted = Gap(s->endA, t->startA);
        const int inserted = Gap(s->endB, t->startB);
        if (deleted && !inserted) {
            // Ends are zero-based and exclusive, hence +1 on the first line only: endA 4 and next
            // startA 6, with endB 4, give "5,6d4". The same gap in B alone gives "4a5,6".
            std::fprintf(output, "%d", s->endA + 1);
            if (deleted > 1)
                std::fprintf(output, ",%d", t->startA);
            std::fprintf(output, "%c%d%s", 'd', s->endB, newline);
            WriteRange("< ", seqA.get(), s->endA, t->startA);
        } else if (inserted && !deleted) {
            std::fprintf(output, "%d%c%d", s->endA, 'a', s->endB + 1);
            if (inserted > 1)
                std::fprintf(output, ",%d", t->startB);
            std::fputs(newline, output);
            WriteRange("> ", seqB.get(), s->endB, t->startB);
        } else if (deleted && inserted) {
            std::fprintf(output, "%d", s->endA + 1);
            if (deleted > 1)
                std::fprintf(output, ",%d", t->startA);
            std::fprintf(output, "%c%d", 'c', s->endB + 1);
            if (inserted > 1)
                std::fprintf(output, ",%d", t->startB);
            std::fputs(newline, output);
            WriteRange("< ", seqA.get(), s->endA, t->startA);
            std::fprintf(output, "---%s", newline);
            WriteRange("> ", seqB.get(), s->endB, t->startB);
        }
    }
}

void Diff::WriteContext(int context) { WriteHunks(context, DOT_CONTEXT); }

void Diff::WriteUnified(int context) { WriteHunks(context, DOT_UNIFIED); }

void Diff::WriteHunks(int context, int form)
{
    if (!analysis)
        return;
    writing = form;
    if (context < 0)
        context = 3;
    // A hunk runs on over common runs short enough to be shown whole.
    const DiffSnake* e;
    for (const DiffSnake* s = analysis->GetHead(); s && s->next; s = e) {
        e = s->next;
        // Two changes share a hunk when the trailing context of one and the leading context of the
        // next cover the run between them. With a context of 3, a run of 6 lines joins them and
        // one of 7 splits them. The product is 64-bit, so a huge context cannot overflow.
        while (e->next && e->endA - e->startA <= 2 * int64_t{context})
            e = e->next;
        WriteHunk(s, e, context, form == DOT_UNIFIED);
    }
}

// Here s is the common run before the hunk's first change and e the one after its last; changes
// lie between each pair from s to e.
void Diff::WriteHunk(const DiffSnake* s, const DiffSnake* e, int context, bool unified)
{
    Sequence* a = seqA.get();
    Sequence* b = seqB.get();
    // The clamps matter only at the ends of the files, since a run between two hunks is longer
    // than twice the context. There both sides are cut alike, so the context has the same length
    // in A and B.
    const int startA = static_cast<int>(std::max<int64_t>(int64_t{s->endA} - context, 0));
    const int endA = static_cast<int>(std::min<int64_t>(int64_t{e->startA} + context, a->Length()));
    const int startB = static_cast<int>(std::max<int64_t>(int64_t{s->endB} - context, 0));
    const int endB = static_cast<int>(std::min<int64_t>(int64_t{e->startB} + context, b->Length()));

    if (unified) {
        // An empty range names the line it follows, as patch reads it.
        std::fprintf(output, "@@ -%d,%d +%d,%d @@%s", startA + (endA > startA), endA - startA,
                     startB + (endB > startB), endB - startB, newline);
        // The next line of A not yet written. Common lines are taken from A alone, and B is read
        // only for added lines.
        int pos = startA;
        for (const DiffSnake* t = s; t != e; t = t->next) {
            const DiffSnake* n = t->next;
            WriteRange(" ", a, pos, t->endA);
            WriteRange("-", a, t->endA, n->startA);
            WriteRange("+", b, t->endB, n->startB);
            pos = n->startA;
        }
        WriteRange(" ", a, e->startA, endA);
        return;
    }

    std::fprintf(output, "***************%s", newline);
    // The first line becomes one-based and the exclusive end is already the last line's number: 1
    // and 8 print as "2,8".
    std::fprintf(output, "*** %d,%d ****%s", startA + 1, endA, newline);
    WriteContextSide(s, e, true, startA, endA);
    std::fprintf(output, "--- %d,%d ----%s", startB + 1, endB, newline);
    WriteContextSide(s, e, false, startB, endB);
}

void Diff::WriteContextSide(const DiffSnake* s, const DiffSnake* e, bool old, int start, int end)
{
    // One side of a context hunk: its changed lines among common ones, or
    // nothing when this side has no changed lines.
    Sequence* seq = old ? seqA.get() : seqB.get();
    const char* alone = old ? "- " : "+ ";
    int pos = start;
    bool any = false;
    for (const DiffSnake* t = s; t != e; t = t->next) {
        const DiffSnake* n = t->next;
        const int from = old ? t->endA : t->endB;
        const int to = old ? n->startA : n->startB;
        // A gap with lines on both sides is a change and is marked "! " in both halves; otherwise
        // the lines get this side's own mark.
        const bool otherSide = old ? n->startB > t->endB : n->startA > t->endA;
        // pos stays put when this side has no lines in the gap, so the common lines before and
        // after it go out together with the next range.
        if (from == to)
            continue;
        WriteRange("  ", seq, pos, from);
        WriteRange(otherSide ? "! " : alone, seq, from, to);
        pos = to;
        any = true;
    }
    if (any)
        WriteRange("  ", seq, pos, end);
}

void Diff::WriteRcs()
{
    if (!analysis)
        return;
    writing = DOT_RCS;
    for (const DiffSnake* s = analysis->GetHead(); s && s->next; s = s->next) {
        const DiffSnake* t = s->next;
        const int deleted = Gap(s->endA, t->startA);
        const int inserted = Gap(s->endB, t->startB);
        if (deleted) {
            std::fprintf(output, "d%d %d%s", s->endA + 1, deleted, newline);
            // Counts commands, not changes, so a replacement adds two; the count runs on over
            // repeated calls.
            ++rcsCount;
        }
        if (inserted) {
            std::fprintf(output, "a%d %d%s", t->startA, inserted, newline);
            WriteRange("", seqB.get(), s->endB, t->startB);
            ++rcsCount;
        }
    }
}

void Diff::WriteHtml()
{
    if (!analysis)
        return;
    writing = DOT_HTML;
    // Declared outside the loop because the last snake is needed after it.
    const DiffSnake* s = analysis->GetHead();
    for (; s && s->next; s = s->next) {
        const DiffSnake* t = s->next;
        WriteRange("", seqA.get(), s->startA, s->endA);
        std::fputs("<font color=red>", output);
        WriteRange("", seqA.get(), s->endA, t->startA);
        std::fputs("</font><font color=blue>", output);
        WriteRange("", seqB.get(), s->endB, t->startB);
        std::fputs("</font>", output);
    }
    // The common text after the last change too, so the page shows it all;
    // identical files write nothing.
    if (s && s != analysis->GetHead())
        WriteRange("", seqA.get(), s->startA, s->endA);
}

void Diff::WriteSummary()
{
    if (!analysis)
        return;
    writing = DOT_SUMMARY;
    int addChunks = 0, addLines = 0, delChunks = 0, delLines = 0, chgChunks = 0, chgA = 0, chgB = 0;
    for (const DiffSnake* s = analysis->GetHead(); s && s->next; s = s->next) {
        const DiffSnake* t = s->next;
        const int deleted = Gap(s->endA, t->startA);
        const int inserted = Gap(s->endB, t->startB);
        // A gap on both sides is one changed chunk with its lines counted per side: 2 lines
        // replaced by 3 add 1 chunk and "2 / 3" lines.
        if (deleted && inserted) {
            ++chgChunks;
            chgA += deleted;
            chgB += inserted;
        } else if (deleted) {
            ++delChunks;
            delLines += deleted;
        } else if (inserted) {
            ++addChunks;
            addLines += inserted;
        }
    }
    std::fprintf(output, "add %d chunks %d lines\ndeleted %d chunks %d lines\nchanged %d chunks %d / %d lines\n",
                 addChunks, addLines, delChunks, delLines, chgChunks, chgA, chgB);
}

// Needs an output but no CompareFiles. The file is read twice, because the header gives the line
// count ahead of the lines.
void Diff::WriteDeletedFile(FileSys* fileA, Error* e)
{
    StrBuf line;
    int count = 0;
    while (!e->Test() && fileA->ReadLine(&line, e))
        ++count;
    if (e->Test()) {
        // A failed first read is dropped: nothing has been written yet, and the caller sees no
        // error.
        e->Clear();
        return;
    }
    fileA->Seek(0, e);
    std::fprintf(output, "@@ -1,%d +1,0 @@\n", count);
    while (!e->Test() && fileA->ReadLine(&line, e)) {
        std::fputc('-', output);
        std::fwrite(line.Text(), 1, line.Length(), output);
        std::fputc('\n', output);
    }
}
