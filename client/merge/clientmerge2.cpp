// The two-way merge: their revision arrives whole into a temporary beside
// the workspace file; the decision rests on the digests of base, yours and
// theirs when the server knows the base, else on comparing the contents.
#include <string_view>

#include "client/merge/clientmerge.h"
#include "client/connection/clientuser.h"
#include "support/charset/charsetcvt.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "client/connection/msgs_client.h"

namespace {

// Decides between two whole files: yours stays in the workspace while theirs is streamed into
// place beside it. SetDigest has to come before Open, because Open, Write and Close work with
// digests only once it has been called. Close turns the three digests into at most one flag among
// yours changed, theirs changed, both changed and conflict. AutoResolve reads those flags, or
// compares contents when there is no digest, and Resolve uses its result as the default answer of
// the prompt loop. Select then moves theirs over yours or leaves the workspace file alone.
const char* const kHelp2[] = {
    "Two-way merge options:",
    "",
    "    Accept:",
    "            at              Keep only changes to their file.",
    "            ay              Keep only changes to your file.",
    "",
    "    Diff:",
    "            d               Diff their file against yours->",
    "",
    "    Edit:",
    "            et              Edit their file (read/write).",
    "            ey              Edit your file (read/write).",
    "",
    "    Misc:",
    "            s               Skip this file.",
    "            h               Print this help message.",
    "            ^C              Quit the resolve operation.",
    "",
    nullptr,
};

bool IsTextual(const FileSys* f)
{
    // The low four bits are compared, so any other bits set in type do not change the answer.
    switch (f->type & 0x0F) {
    case FST_TEXT:
    case FST_UNICODE:
    case FST_UTF16:
    case FST_UTF8: return true;
    default: return false;
    }
}

}  // namespace

ClientMerge2::ClientMerge2(ClientUser* user, int yourType, int theirType)
    : ClientMerge(user), yours(MakeFile(yourType)), theirs(MakeFile(theirType)), theirMd5(new MD5)
{
    theirs->MarkDeleteOnClose();
}

ClientMerge2::~ClientMerge2() = default;

void ClientMerge2::SetDigest(const StrPtr* digest)
{
    if (!digest)
        return;
    baseDigest.Set(*digest);
    hasDigest = 1;
}

void ClientMerge2::SetTheirModTime(const StrPtr* time)
{
    if (time)
        theirs->modTime = time->Atoi64();
}

void ClientMerge2::Open(const StrPtr& path, Error* e, CharSetCvt* cvt, int charset)
{
    yours->Set(path);
    if (hasDigest)
        yours->Md5Digest(&yourDigest, e);
    if (charset) {
        yours->contentCharSet = charset;
        theirs->contentCharSet = charset;
    }
    theirs->perms = FPM_RW;
    CreateTemp(theirs.get(), path, e);
    if (cvt)
        theirs->SetCharSetCvt(cvt);
}

void ClientMerge2::Write(const StrPtr& chunk, const StrPtr*, Error* e)
{
    // The selector is ignored because every chunk belongs to theirs. The digest covers the chunk
    // as received, before any conversion set on the file.
    theirs->Write(chunk.Text(), chunk.Length(), e);
    if (hasDigest)
        theirMd5->Update(chunk);
}

void ClientMerge2::Close(Error* e)
{
    theirs->Close(e);
    if (!hasDigest)
        return;
    theirMd5->Final(theirDigest);
    // With base A, yours A and theirs B, theirsChanged is set; A, B, A sets yoursChanged; A, B, B
    // sets bothChanged; A, B, C sets conflict. When all three are equal no flag is set, and
    // AutoResolve answers theirs.
    const bool baseIsYours = baseDigest == yourDigest;
    const bool baseIsTheirs = baseDigest == theirDigest;
    if (baseIsYours && baseIsTheirs)
        return;
    if (baseIsYours)
        theirsChanged = 1;
    else if (baseIsTheirs)
        yoursChanged = 1;
    else if (yourDigest == theirDigest)
        bothChanged = 1;
    else
        conflict = 1;
}

void ClientMerge2::ReportFlags(const ErrorId& id, int y, int t, int b, int c)
{
    Error msg;
    msg.Set(id) << y << t << b << c;
    Report(msg);
}

ResolveResult ClientMerge2::AutoResolve(AutoResolveMode mode)
{
    // With digests the mode plays no part: a conflict is skipped even under MERGE_FORCE.
    // Everything else but a change of yours alone takes theirs, including the same change made on
    // both sides.
    if (hasDigest) {
        ReportFlags(MsgClient::MergeNonText, yoursChanged, theirsChanged, bothChanged, conflict);
        if (conflict)
            return RESOLVE_SKIP;
        return yoursChanged ? RESOLVE_YOURS : RESOLVE_THEIRS;
    }
    // A file that cannot be read counts as different: nothing is replaced
    // on the strength of a comparison that never happened.
    Error compare;
    const bool differs = yours->ContentDiffers(theirs.get(), &compare) || compare.Test();
    if (differs) {
        Error msg;
        msg.Set(mode == MERGE_FORCE ? MsgClient::MergeNonTextFile : MsgClient::MergeManually);
        Report(msg);
        return RESOLVE_SKIP;
    }
    ReportFlags(MsgClient::MergeNonText, 0, 0, 1, 0);
    return RESOLVE_THEIRS;
}

bool ClientMerge2::BothTextual() const
{
    return IsTextual(yours.get()) && IsTextual(theirs.get());
}

ResolveResult ClientMerge2::Resolve(Error* e)
{
    static const char* const codes2[] = {"at", "ay", "et", "ey", nullptr};
    const ResolveResult suggestion = AutoResolve(MERGE_FORCE);
    // A conflict gives RESOLVE_SKIP and so an empty default. The suggestion is worked out once, so
    // editing either file in the loop does not change it.
    const char* defaultAnswer = suggestion == RESOLVE_THEIRS ? "at" : suggestion == RESOLVE_YOURS ? "ay" : "";
    const ErrorId& question = BothTextual() ? MsgClient::MergePromptText : MsgClient::MergePromptBinary;

    for (;;) {
        e->Clear();
        StrBuf answer;
        if (!Ask(question, defaultAnswer, answer, e))
            return RESOLVE_ABORTED;
        const std::string_view code = AnswerCode(answer, codes2, "?hds");
        if (code == "?" || code == "h")
            user->TryHelp(kHelp2);
        else if (code == "at")
            return RESOLVE_THEIRS;
        else if (code == "ay")
            return RESOLVE_YOURS;
        else if (code == "d")
            user->Diff(theirs.get(), yours.get(), 1, nullptr, e);
        else if (code == "et")
            EditFile(theirs.get(), e);
        else if (code == "ey")
            EditFile(yours.get(), e);
        else if (code == "s")
            return RESOLVE_SKIP;
        else
            e->Set(MsgClient::MergeUnknownFlag);

        // A failed diff or edit, like an unknown answer, is shown and the question comes again; it
        // does not end the resolve.
        if (e->Test()) {
            Report(*e);
            e->Clear();
        }
    }
}

void ClientMerge2::Select(ResolveResult result, Error* e)
{
    // The pointer is null once MoveOver has put theirs in place, so a second call does nothing.
    if (result != RESOLVE_THEIRS || !theirs)
        return;
    theirs->perms = FPM_RW;
    theirs->Chmod(FPM_RW, e);
    if (!e->Test())
        MoveOver(theirs, yours, e);
}

void ClientMerge2::Chmod(const StrPtr& perms, Error* e)
{
    yours->ChmodOrCopy(perms == "rw" ? FPM_RW : FPM_RO, e);
}
