// The three-way merge: the server's chunks go to the base, their and result
// temporaries by their selector bits, with a marker line wherever the kind
// of text changes and a conflict (or show-all) wants it seen; the counts and
// digests decide automatically, and the chosen file moves into place.
#include "client/merge/clientmerge.h"
#include "client/connection/clientuser.h"
#include "support/charset/charsetcvt.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "client/connection/msgs_client.h"

// Builds the merged text while it arrives, and keeps the counts and digests needed to judge it
// later. Open creates the temporaries and clears the counts; yours is the workspace file itself,
// digested from the chunks rather than written. Write counts regions and adds marker lines, Close
// fixes the digests, and these calls have to come in that order before AutoResolve reads the
// counts. After an edit, Reexamine uses DetectResolve and HasMarkers to judge the result afresh.
// Select finally moves the result or theirs over yours.
ClientMerge3::ClientMerge3(ClientUser* user, int yourType, int resultType, int theirType, int baseType)
    : ClientMerge(user),
      yours(MakeFile(yourType)),
      base(MakeFile(baseType)),
      theirs(MakeFile(theirType)),
      result(MakeFile(resultType)),
      yourMd5(new MD5),
      theirMd5(new MD5),
      mergedMd5(new MD5)
{
    base->MarkDeleteOnClose();
    theirs->MarkDeleteOnClose();
    result->MarkDeleteOnClose();
}

// The files go before the converters they may still point to.
ClientMerge3::~ClientMerge3()
{
    result.reset();
    theirs.reset();
    base.reset();
    yours.reset();
}

void ClientMerge3::SetNames(const StrPtr* baseName, const StrPtr* theirName, const StrPtr* yourName)
{
    // A null name leaves just the fixed prefix. HasMarkers later compares whole lines with these
    // strings, so they must not change between Write and that check.
    const StrView empty("");
    const StrPtr& b = baseName ? *baseName : empty;
    const StrPtr& t = theirName ? *theirName : empty;
    const StrPtr& y = yourName ? *yourName : empty;
    markers[MARK_ORIGINAL].Set(">>>> ORIGINAL ");
    markers[MARK_ORIGINAL] << b;
    markers[MARK_THEIRS].Set("==== THEIRS ");
    markers[MARK_THEIRS] << t;
    markers[MARK_YOURS].Set("==== YOURS ");
    markers[MARK_YOURS] << y;
    markers[MARK_BOTH].Set("==== BOTH ");
    markers[MARK_BOTH] << t << " " << y;
    markers[MARK_END].Set("<<<<");
}

void ClientMerge3::SetDiffFlags(const StrPtr* flags)
{
    if (flags)
        diffFlags.Set(*flags);
}

void ClientMerge3::SetTheirModTime(const StrPtr* time)
{
    if (time)
        theirs->modTime = time->Atoi64();
}

void ClientMerge3::Open(const StrPtr& path, Error* e, CharSetCvt* cvt, int charset)
{
    if (!markers[MARK_ORIGINAL].Length())
        SetNames(nullptr, nullptr, nullptr);

    yours->Set(path);
    if (charset) {
        for (FileSys* f : {base.get(), theirs.get(), yours.get(), result.get()})
            f->contentCharSet = charset;
    }

    // A name that is taken, by a planted link or anything else, is passed
    // over for a new one.
    CreateTemp(base.get(), path, e);
    if (e->Test())
        return;
    result->perms = FPM_RW;
    CreateTemp(theirs.get(), path, e);
    CreateTemp(result.get(), path, e);

    if (cvt) {
        // Writes to the three files alternate, so each has a converter of its own: base uses the
        // caller's, theirs and result use duplicates owned by this object.
        theirCvt.reset(cvt->Duplicate());
        resultCvt.reset(cvt->Duplicate());
        base->SetCharSetCvt(cvt);
        theirs->SetCharSetCvt(theirCvt.get());
        result->SetCharSetCvt(resultCvt.get());
    }

    yourChunks = theirChunks = conflictChunks = bothChunks = 0;
    previous = markerCount = pendingNewline = 0;
}

ClientMerge3::Marker ClientMerge3::ChooseMarker(int selector)
{
    // A conflict is counted at its base part alone; its other parts just name their marker. The
    // sequence common, conflict base, conflict theirs, conflict yours, common thus adds 1 to
    // conflictChunks and nothing to the other counts.
    switch (selector) {
    case SEL_THEIRS_ONLY: ++theirChunks; return MARK_THEIRS;
    case SEL_CONFLICT_THEIRS: return MARK_THEIRS;
    case SEL_YOURS_ONLY: ++yourChunks; return MARK_YOURS;
    case SEL_CONFLICT_YOURS: return MARK_YOURS;
    case SEL_BOTH: ++bothChunks; return MARK_BOTH;
    case SEL_COMMON: return MARK_END;
    case SEL_CONFLICT_BASE: ++conflictChunks; return MARK_ORIGINAL;
    default: return MARK_ORIGINAL;
    }
}

void ClientMerge3::WriteMarker(Marker m, Error* e)
{
    // A marker always starts a line of its own; once it has, the text
    // before it no longer lacks its newline.
    if (pendingNewline)
        result->Write("\n", 1, e);
    pendingNewline = 0;
    result->Write(markers[m].Text(), markers[m].Length(), e);
    result->Write("\n", 1, e);
    ++markerCount;
}

void ClientMerge3::Write(const StrPtr& chunk, const StrPtr* selector, Error* e)
{
    const int bits = selector ? static_cast<int>(selector->Atoi64()) : 0;

    // Chunks with the same selector continue one region, so only a change is counted or marked.
    // ChooseMarker runs even when no marker is written, because it also does the counting.
    if (previous && previous != bits) {
        const Marker m = ChooseMarker(bits);
        const bool closesConflict = bits == SEL_COMMON && (previous & SEL_CONFLICT);
        if (showAll || (bits & SEL_CONFLICT) || closesConflict)
            WriteMarker(m, e);
    }
    // Set before the return for an empty chunk: such a chunk can still switch the region, but has
    // no last character for the newline test below.
    previous = bits;
    if (!chunk.Length())
        return;

    const char* text = chunk.Text();
    const int length = chunk.Length();
    if (bits & SEL_BASE)
        base->Write(text, length, e);
    if (bits & SEL_THEIRS) {
        theirs->Write(text, length, e);
        theirMd5->Update(chunk);
    }
    if (bits & SEL_YOURS)
        yourMd5->Update(chunk);
    // Marker lines, and text written here without SEL_RESULT, reach the result file but not
    // mergedMd5, so that digest describes the plain merged text.
    if (bits & SEL_RESULT) {
        mergedMd5->Update(chunk);
        result->Write(text, length, e);
    } else if (showAll || bits == SEL_CONFLICT_BASE) {
        result->Write(text, length, e);
    }
    pendingNewline = chunk[length - 1] != '\n';
}

void ClientMerge3::Close(Error* e)
{
    base->Close(e);
    theirs->Close(e);
    result->Close(e);
    theirMd5->Final(theirDigest);
    yourMd5->Final(yourDigest);
    mergedMd5->Final(mergedDigest);
}

const StrPtr* ClientMerge3::GetMergeDigest()
{
    // With markers or conflicts the digest does not describe the result file; on null the reply
    // goes out without a digest.
    return markerCount || conflictChunks ? nullptr : &mergedDigest;
}

ResolveResult ClientMerge3::AutoResolve(AutoResolveMode mode)
{
    Error msg;
    msg.Set(MsgClient::MergeChunks) << yourChunks << theirChunks << bothChunks << conflictChunks;
    Report(msg);

    const bool force = mode == MERGE_FORCE;
    if (showAll && force)
        return RESOLVE_EDIT;
    // The order of these tests matters. With no markers, yours 0, theirs 2, conflicts 0 gives
    // theirs; yours 1, theirs 2, conflicts 0 gives merged under auto or force and skip under safe.
    // Equal changes on both sides are reported but decide nothing.
    if (conflictChunks)
        return force ? RESOLVE_EDIT : RESOLVE_SKIP;
    if (!yourChunks)
        return RESOLVE_THEIRS;
    if (!theirChunks)
        return RESOLVE_YOURS;
    if (markerCount)
        return force ? RESOLVE_EDIT : RESOLVE_SKIP;
    return mode == MERGE_AUTO || force ? RESOLVE_MERGED : RESOLVE_SKIP;
}

ResolveResult ClientMerge32::AutoResolve(AutoResolveMode mode)
{
    Error msg;
    msg.Set(MsgClient::MergeChunksNoBase) << theirChunks;
    Report(msg);

    if (showAll && mode == MERGE_FORCE)
        return RESOLVE_EDIT;
    if (!theirChunks)
        return RESOLVE_THEIRS;
    return mode == MERGE_FORCE ? RESOLVE_THEIRS : RESOLVE_SKIP;
}

ResolveResult ClientMerge3::DetectResolve()
{
    if (!result)
        return RESOLVE_EDIT;  // already moved into place
    // The result is read back into the message's character set, so that
    // its digest compares with the digests of what was written.
    if (resultCvt) {
        readCvt.reset(resultCvt->Reversed());
        result->SetCharSetCvt(readCvt.get());
    }
    StrBuf digest;
    Error e;
    result->Md5Digest(&digest, &e);
    if (e.Test())
        return RESOLVE_EDIT;
    // If several digests are equal the first match wins, so a result equal to both theirs and the
    // merged text is reported as theirs.
    if (digest == theirDigest)
        return RESOLVE_THEIRS;
    if (digest == yourDigest)
        return RESOLVE_YOURS;
    if (digest == mergedDigest)
        return RESOLVE_MERGED;
    return RESOLVE_EDIT;
}

bool ClientMerge3::HasMarkers(Error* e)
{
    if (!result)
        return false;
    if (readCvt)
        result->SetCharSetCvt(readCvt.get());
    result->Open(FOM_READ, e);
    if (e->Test())
        return false;
    bool found = false;
    StrBuf line;
    while (!found && result->ReadLine(&line, e) != 0 && !e->Test()) {
        // The first character rules out ordinary lines cheaply. What remains has to equal a whole
        // marker, so a marker line the user altered no longer counts.
        if (!line.Length() || (line[0] != '<' && line[0] != '>' && line[0] != '='))
            continue;
        for (const StrBuf& marker : markers)
            found = found || line == marker;
    }
    Error closing;
    result->Close(&closing);
    return found;
}

bool ClientMerge3::IsAcceptable()
{
    if (!markerCount)
        return true;
    Error e;
    return !HasMarkers(&e);
}

ResolveResult ClientMerge3::Reexamine(bool hadMarkers)
{
    ResolveResult now = DetectResolve();
    Error e;
    // From here on markerCount is a flag rather than a count: 1 while a marker line is left, 0
    // otherwise. The prompt picks its default answer by it.
    if (hadMarkers && now == RESOLVE_EDIT && HasMarkers(&e)) {
        markerCount = 1;
        return now;
    }
    markerCount = 0;
    return now == RESOLVE_YOURS ? RESOLVE_EDIT : now;
}

void ClientMerge3::Select(ResolveResult chosen, Error* e)
{
    switch (chosen) {
    case RESOLVE_MERGED:
    case RESOLVE_EDIT: MoveOver(result, yours, e); return;
    case RESOLVE_THEIRS:
        if (!theirs)
            return;
        // Open gave write permission to the result alone, so theirs gets it here; if Chmod fails,
        // yours is not replaced.
        theirs->perms = FPM_RW;
        theirs->Chmod(FPM_RW, e);
        if (!e->Test())
            MoveOver(theirs, yours, e);
        return;
    default: return;
    }
}

void ClientMerge3::Chmod(const StrPtr& perms, Error* e)
{
    yours->ChmodOrCopy(perms == "rw" ? FPM_RW : FPM_RO, e);
}
