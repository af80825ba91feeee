// The merge objects of a resolve. The server streams a merge in chunks; the
// object writes them into temporaries beside the workspace file, counts the
// kinds of change, digests what it wrote, decides automatically or asks the
// user, and moves the chosen file into place. ClientMerge2 takes their
// revision whole and decides by digests and contents; ClientMerge3 writes
// base, theirs and the result with conflict markers; ClientMerge32 is the
// three-way merge without a common base. The handle table keeps them by name
// between the server's calls.
#pragma once

#include <memory>
#include <string_view>

#include "support/files/digest.h"
#include "support/base/handles.h"
#include "support/base/strbuf.h"

class CharSetCvt;
class ClientUser;
class Error;
class FileSys;
struct ErrorId;

// What a decision chose; the order is the protocol's.
enum ResolveResult : int {
    RESOLVE_ABORTED = 0,  // the prompt failed
    RESOLVE_SKIP = 1,     // leave the workspace file alone
    RESOLVE_MERGED = 2,   // the merged result as written
    RESOLVE_EDIT = 3,     // the result file as edited, or with its markers
    RESOLVE_THEIRS = 4,   // their revision
    RESOLVE_YOURS = 5,    // the workspace file as it is
};

// How bold an automatic decision may be ("mergeAuto" auto, safe, force).
enum AutoResolveMode : int {
    MERGE_AUTO = 0,
    MERGE_SAFE = 1,
    MERGE_FORCE = 2,
};

// Where a three-way chunk's text belongs: the bits of its selector.
enum MergeSelector : int {
    SEL_BASE = 1,
    SEL_THEIRS = 2,
    SEL_YOURS = 4,
    SEL_RESULT = 8,
    SEL_CONFLICT = 16,

    SEL_THEIRS_ONLY = SEL_THEIRS | SEL_RESULT,                      // 10: a change only they made
    SEL_YOURS_ONLY = SEL_YOURS | SEL_RESULT,                        // 12: a change only you made
    SEL_BOTH = SEL_THEIRS | SEL_YOURS | SEL_RESULT,                 // 14: the same change on both sides
    SEL_COMMON = SEL_BASE | SEL_BOTH,                               // 15: common text
    SEL_CONFLICT_BASE = SEL_CONFLICT | SEL_BASE,                    // 17
    SEL_CONFLICT_THEIRS = SEL_CONFLICT | SEL_THEIRS | SEL_RESULT,   // 26
    SEL_CONFLICT_YOURS = SEL_CONFLICT | SEL_YOURS | SEL_RESULT,     // 28
};

class ClientMerge : public LastChance {
public:
    // kind 0: two-way over (yours, theirs); 2: three-way without a base;
    // any other: three-way. Every file comes from user->File.
    static ClientMerge* Create(ClientUser* user, int yourType, int resultType, int theirType, int baseType,
                               int kind);

    ~ClientMerge() override;

    virtual ResolveResult AutoResolve(AutoResolveMode mode) = 0;
    virtual ResolveResult Resolve(Error* e) = 0;
    virtual ResolveResult DetectResolve() = 0;
    virtual bool IsAcceptable() = 0;

    virtual FileSys* GetBaseFile() = 0;
    virtual FileSys* GetYourFile() = 0;
    virtual FileSys* GetTheirFile() = 0;
    virtual FileSys* GetResultFile() = 0;

    virtual int GetYourChunks() = 0;
    virtual int GetTheirChunks() = 0;
    virtual int GetBothChunks() = 0;
    virtual int GetConflictChunks() = 0;

    virtual const StrPtr* GetMergeDigest() { return nullptr; }
    virtual const StrPtr* GetYourDigest() { return nullptr; }
    virtual const StrPtr* GetTheirDigest() { return nullptr; }

    virtual void SetNames(const StrPtr*, const StrPtr*, const StrPtr*) {}
    virtual void SetDigest(const StrPtr*) {}
    virtual void SetShowAll() {}
    virtual void SetDiffFlags(const StrPtr*) {}

    // Creates and opens the files beside the workspace file; cvt converts
    // from the message's character set (null: none), charset is a content
    // character set number or 0.
    virtual void Open(const StrPtr& path, Error* e, CharSetCvt* cvt, int charset) = 0;
    virtual void Write(const StrPtr& chunk, const StrPtr* selector, Error* e) = 0;
    virtual void Close(Error* e) = 0;
    // Moves the chosen file over the workspace file.
    virtual void Select(ResolveResult result, Error* e) = 0;
    // Read-write when perms is exactly "rw", else read-only.
    virtual int Chmod(const char* perms, Error* e);
    virtual void Chmod(const StrPtr& perms, Error* e) = 0;
    virtual void SetTheirModTime(const StrPtr* time) = 0;

    bool IsFailed() const { return errorFlag != 0; }

protected:
    explicit ClientMerge(ClientUser* user) : user(user) {}

    // A new file object of the type from the user's factory.
    FileSys* MakeFile(int type);
    // Creates f as a new temporary beside path, opened for writing. The
    // create is exclusive; later opens (an editor's, a merge program's) are not.
    static void CreateTemp(FileSys* f, const StrPtr& path, Error* e);
    // A report to the user (an informational catalog message).
    void Report(Error& message);
    // The user's editor on one of the merge's files. The merge, not the
    // user's pending-edit bookkeeping, decides what becomes of the file.
    void EditFile(FileSys* file, Error* e);
    // Asks the question until the answer begins with y or n; a failed
    // prompt refuses.
    bool Confirm(const ErrorId& question);
    // Asks the question with the default answer as its argument, in one
    // buffer with the answer; an empty answer becomes the default. False
    // when the prompt failed.
    bool Ask(const ErrorId& question, const char* defaultAnswer, StrBuf& answer, Error* e);
    // The answer's code: its first two characters when they are one of
    // codes2, its one character when it ends there and is one of codes1;
    // else empty.
    static std::string_view AnswerCode(const StrPtr& answer, const char* const* codes2, const char* codes1);
    // Moves moved over yours; on success moved takes yours's place.
    static void MoveOver(std::unique_ptr<FileSys>& moved, std::unique_ptr<FileSys>& yours, Error* e);

    ClientUser* user;
};

class ClientMerge2 : public ClientMerge {
public:
    ClientMerge2(ClientUser* user, int yourType, int theirType);
    ~ClientMerge2() override;

    ResolveResult AutoResolve(AutoResolveMode mode) override;
    ResolveResult Resolve(Error* e) override;
    ResolveResult DetectResolve() override { return RESOLVE_SKIP; }
    bool IsAcceptable() override { return true; }

    FileSys* GetBaseFile() override { return nullptr; }
    FileSys* GetYourFile() override { return yours.get(); }
    FileSys* GetTheirFile() override { return theirs.get(); }
    FileSys* GetResultFile() override { return nullptr; }

    int GetYourChunks() override { return yoursChanged; }
    int GetTheirChunks() override { return theirsChanged; }
    int GetBothChunks() override { return bothChanged; }
    int GetConflictChunks() override { return conflict; }

    const StrPtr* GetYourDigest() override { return &yourDigest; }
    const StrPtr* GetTheirDigest() override { return &theirDigest; }

    void SetDigest(const StrPtr* digest) override;

    void Open(const StrPtr& path, Error* e, CharSetCvt* cvt, int charset) override;
    void Write(const StrPtr& chunk, const StrPtr* selector, Error* e) override;
    void Close(Error* e) override;
    void Select(ResolveResult result, Error* e) override;
    using ClientMerge::Chmod;
    void Chmod(const StrPtr& perms, Error* e) override;
    void SetTheirModTime(const StrPtr* time) override;

private:
    void ReportFlags(const ErrorId& id, int y, int t, int b, int c);
    bool BothTextual() const;

    std::unique_ptr<FileSys> yours;
    std::unique_ptr<FileSys> theirs;
    std::unique_ptr<MD5> theirMd5;
    StrBuf baseDigest;
    StrBuf yourDigest;
    StrBuf theirDigest;
    int yoursChanged = 0;
    int theirsChanged = 0;
    int conflict = 0;
    int bothChanged = 0;
    int hasDigest = 0;
};

class ClientMerge3 : public ClientMerge {
public:
    ClientMerge3(ClientUser* user, int yourType, int resultType, int theirType, int baseType);
    ~ClientMerge3() override;

    ResolveResult AutoResolve(AutoResolveMode mode) override;
    ResolveResult Resolve(Error* e) override;
    ResolveResult DetectResolve() override;
    bool IsAcceptable() override;

    FileSys* GetBaseFile() override { return base.get(); }
    FileSys* GetYourFile() override { return yours.get(); }
    FileSys* GetTheirFile() override { return theirs.get(); }
    FileSys* GetResultFile() override { return result.get(); }

    int GetYourChunks() override { return yourChunks; }
    int GetTheirChunks() override { return theirChunks; }
    int GetBothChunks() override { return bothChunks; }
    int GetConflictChunks() override { return conflictChunks; }

    const StrPtr* GetMergeDigest() override;
    const StrPtr* GetYourDigest() override { return &yourDigest; }
    const StrPtr* GetTheirDigest() override { return &theirDigest; }

    void SetNames(const StrPtr* baseName, const StrPtr* theirName, const StrPtr* yourName) override;
    void SetShowAll() override { showAll = 1; }
    void SetDiffFlags(const StrPtr* flags) override;

    void Open(const StrPtr& path, Error* e, CharSetCvt* cvt, int charset) override;
    void Write(const StrPtr& chunk, const StrPtr* selector, Error* e) override;
    void Close(Error* e) override;
    void Select(ResolveResult result, Error* e) override;
    using ClientMerge::Chmod;
    void Chmod(const StrPtr& perms, Error* e) override;
    void SetTheirModTime(const StrPtr* time) override;

    // Whether the result file still holds one of the five marker lines.
    bool HasMarkers(Error* e);

protected:
    enum Marker { MARK_ORIGINAL, MARK_THEIRS, MARK_YOURS, MARK_BOTH, MARK_END, MARK_COUNT };

    // The diff flags for the diff answers, or null when none were set.
    const char* DiffFlags() const { return diffFlags.Length() ? diffFlags.Text() : nullptr; }
    // The marker a change of selector leads to, counting the change.
    Marker ChooseMarker(int selector);
    void WriteMarker(Marker m, Error* e);
    // After the user edited or merged: what the result file now is.
    ResolveResult Reexamine(bool hadMarkers);

    StrBuf markers[MARK_COUNT];
    std::unique_ptr<FileSys> yours;
    std::unique_ptr<FileSys> base;
    std::unique_ptr<FileSys> theirs;
    std::unique_ptr<FileSys> result;
    std::unique_ptr<MD5> yourMd5;
    std::unique_ptr<MD5> theirMd5;
    std::unique_ptr<MD5> mergedMd5;
    StrBuf yourDigest;
    StrBuf theirDigest;
    StrBuf mergedDigest;
    int yourChunks = 0;
    int theirChunks = 0;
    int conflictChunks = 0;
    int bothChunks = 0;
    int previous = 0;
    int markerCount = 0;
    int showAll = 0;
    int pendingNewline = 0;
    StrBuf diffFlags;
    std::unique_ptr<CharSetCvt> theirCvt;
    std::unique_ptr<CharSetCvt> resultCvt;
    std::unique_ptr<CharSetCvt> readCvt;
};

class ClientMerge32 : public ClientMerge3 {
public:
    using ClientMerge3::ClientMerge3;

    ResolveResult AutoResolve(AutoResolveMode mode) override;
};
