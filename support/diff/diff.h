// Diff: compares two files and writes the differences in one of six forms:
// normal, context, unified, RCS edit commands, HTML with colours, or a
// one-paragraph summary. Construct, DiffMode::Parse, CompareFiles, open the
// output (OpenOutput or SetOutputFile), WriteByMode, CloseOutput.
#pragma once

#include <cstdio>
#include <memory>

#include "support/diff/diffanalysis.h"
#include "support/diff/diffmode.h"
#include "support/diff/diffsequence.h"

class Error;
class FileSys;

class Diff {
public:
    Diff() = default;
    ~Diff();
    Diff(const Diff&) = delete;
    Diff& operator=(const Diff&) = delete;

    void CompareFiles(FileSys* fileA, FileSys* fileB, const DiffMode* mode, Error* e);

    // Writes to a stream of the caller's: header lines end in "\n" and
    // CR LF in the files' text is written as LF.
    void SetOutputFile(FILE* out);
    // Opens a file named in Windows form for writing, in binary mode.
    void OpenOutput(const char* name, Error* e);
    void CloseOutput(Error* e);

    void WriteByMode(const DiffMode& mode);
    void WriteNormal();
    void WriteContext(int context);
    void WriteUnified(int context);
    void WriteRcs();
    void WriteHtml();
    void WriteSummary();
    // The unified form of deleting every line of fileA (open for reading).
    void WriteDeletedFile(FileSys* fileA, Error* e);

    // Each token of [from, to) of seq, after prefix.
    void WriteRange(const char* prefix, Sequence* seq, int from, int to);

    const DiffAnalysis* Analysis() const { return analysis.get(); }
    int RcsCommandCount() const { return rcsCount; }

private:
    void WriteHunks(int context, int form);
    void WriteHunk(const DiffSnake* s, const DiffSnake* e, int context, bool unified);
    void WriteContextSide(const DiffSnake* s, const DiffSnake* e, bool old, int start, int end);

    std::unique_ptr<Sequence> seqA;
    std::unique_ptr<Sequence> seqB;
    FILE* output = nullptr;
    std::unique_ptr<DiffAnalysis> analysis;
    const DiffMode* mode = nullptr;
    int outputOpened = 0;
    int lineEndMode = 0;
    const char* newline = "\r\n";
    int quick = 0;
    int rcsCount = 0;
    // The form being written: WriteRange marks a missing final LF by it.
    int writing = DOT_NORMAL;
};
