// Reconcile matching: which local candidate holds the content of a server
// file, by digest ("client-ExactMatch") or by most lines in common (the
// close step of "client-CloseMatch", answered by "client-AckMatch").
#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <thread>

#include "client/connection/clientprogress.h"
#include "client/connection/client.h"
#include "client/connection/clientuser.h"
#include "client/connection/clientdispatch.h"
#include "client/transfer/clientfile.h"
#include "client/connection/clientfiletype.h"
#include "client/reconcile/clientreconcile.h"
#include "support/diff/diffanalysis.h"
#include "support/diff/diffmode.h"
#include "support/diff/diffsequence.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "support/base/msgs_support.h"
#include "support/base/strbufdict.h"

namespace {

// Upper limit on the number of comparisons running at once, whatever the server asks for: a
// request for 100 threads gives 32. Each comparison holds a thread and two file objects, so the
// limit also bounds those.
constexpr int kMaxThreads = 32;

// Milliseconds on a monotonic clock, for the statistics.
int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A candidate's file object, checked like every path a server names, so
// that no name, size or digest from outside the permitted places can reach
// the server. Failures are silent: the candidate is simply no match.
std::unique_ptr<FileSys> OpenCandidate(ClientServices* client, const StrPtr& path, FileSysType type, int charset)
{
    // The candidate belongs to the caller from here on, so each early return frees it. Null is
    // returned for a failed check as well as for a missing object, and callers treat both as a
    // candidate to pass over.
    std::unique_ptr<FileSys> file(client->call.CurrentUser()->File(type));
    if (!file)
        return nullptr;
    file->contentCharSet = charset;
    Error e;
    // The name is checked first, and the permitted-path check runs only on a name that passed.
    // Both must come before any look at the disk, which is why callers stat or read only what this
    // function returns.
    file->SetChecked(path, &e);
    if (!e.Test())
        client->workspace.CheckPermittedPath(file.get(), &e, 0);
    return e.Test() ? nullptr : std::move(file);
}

// The sum of the common runs of two sequences.
int64_t CommonLines(Sequence* a, Sequence* b)
{
    DiffAnalysis analysis(a, b, 0);
    int64_t total = 0;
    for (DiffSnake* s = analysis.GetHead(); s; s = s->next)
        total += s->endA - s->startA;
    return total;
}

}  // namespace

// --- client-ExactMatch ---

void clientExactMatch(ClientServices& client, Error* e)
{
    client.session.PrepareTranslation();
    const StrPtr* confirmVar = client.call.GetVar("confirm", e);
    if (e->Test())
        return;
    const StrBuf confirm(*confirmVar);
    ReconcileHandle* handle = ReconcileHandle::Get(&client, true, e);
    if (!handle)
        return;
    // The scope needs the handle, which owns the folder set, so it comes after the handle is
    // obtained. It stays in force for the whole loop, so candidates in the same folder share what
    // the path check learned.
    CleanFolderScope scope(client.workspace, handle->CleanFoldersFor(&client));
    handle->SetProgress(&client, "Matching digest", PROGRESS_RECONCILE);
    if (const StrPtr* count = client.call.GetVar("count"))
        handle->SetTotal(static_cast<int>(count->Atoi64()));

    const StrPtr* digestVar = client.call.GetVar("digest");
    const StrBuf wanted(digestVar ? *digestVar : StrView(""));
    // A type that does not parse raises no error for the user: its error object is separate from e
    // and is not looked at again.
    Error typeError;
    const FileSysType type = ParseServerFileType(client.call.GetVar("type"), &typeError);

    // Candidates are tried in the server's order and the first with the wanted digest ends the
    // loop, so later ones are neither opened nor read. A missing toFile entry marks the end of the
    // list.
    for (int i = 0;; ++i) {
        const StrPtr* toFile = client.session.PathDict()->GetVar(StrView("toFile"), i);
        if (!toFile)
            break;
        const StrBuf candidatePath(*toFile);
        const StrPtr* indexVar = client.call.GetVar(StrView("index"), i);
        // A candidate already given to an earlier server file is passed over, so that one local
        // file is not reported as the match of two. Without an index it cannot be recorded as
        // taken, and so is never skipped here.
        if (handle->IsMatched(indexVar))
            continue;
        std::unique_ptr<FileSys> file = OpenCandidate(&client, candidatePath, type, client.session.ContentCharset());
        if (!file || !digestVar)
            continue;
        const int stat = file->Stat();
        const bool isLink = stat & FSF_SYMLINK;
        // The candidate has to exist and be of the same kind as the server file: a link matches
        // only a link type. A link whose target is gone still counts, since the link itself is
        // what is compared.
        if ((!(stat & FSF_EXISTS) && !isLink) || isLink != LowBitsAreSymlink(file->type))
            continue;
        // The converter must be in place before the digest is taken, because the result depends on
        // the bytes after conversion.
        file->SetCharSetCvt(client.session.ContentConverter(ClientSession::TO_UTF8));
        StrBuf digest;
        // Digests are kept by path in the handle, so a candidate offered for several server files
        // is read once. Only successful digests are stored, and a file that could not be read is
        // tried again the next time.
        if (const StrPtr* cached = handle->digests.Find(candidatePath)) {
            digest.Set(*cached);
        } else {
            const int64_t start = NowMs();
            Error digestError;
            file->Md5Digest(&digest, &digestError);
            if (digestError.Test())
                continue;
            handle->digests.Put(candidatePath, digest, e);
            ++handle->digestCount;
            handle->digestMs += NowMs() - start;
        }
        if (digest == wanted) {
            // The winner goes into the reply under the plain names toFile and index, next to the
            // numbered ones of the request. Without a match these are not set here, though the
            // reply is still sent.
            client.call.SetVar("toFile", candidatePath);
            if (indexVar) {
                const StrBuf index(*indexVar);
                client.call.SetVar("index", index);
                handle->RecordMatch(index.Atoi64(), e);
            }
            handle->Advance(1);
            break;
        }
        handle->Refresh();
    }
    // The server waits for the confirm call whatever happened to single candidates, so an error
    // from storing a digest or recording a match is dropped here and does not stop the reply.
    e->Clear();
    client.call.SendReply(confirm.Text());
}

// --- client-OpenMatch's set-up ---

void ClientFile::SetupMatch(StrDict* message, Error* e, StrDict* paths)
{
    // The paths may come from another dictionary than the rest of the message; without one, both
    // are read from the message itself.
    if (!paths)
        paths = message;
    const StrPtr* fromFile = message->GetVar("fromFile", e);
    const StrPtr* key = message->GetVar("key", e);
    if (e->Test())
        return;
    // The request is built aside and handed to matchDict only when complete. It holds its own copy
    // because the comparison runs at the close step, in a later call than the one that brought
    // these variables.
    auto request = std::make_unique<StrBufDict>();
    request->SetVar("fromFile", *fromFile);
    request->SetVar("key", *key);
    if (const StrPtr* flags = message->GetVar("diffFlags")) {
        request->SetVar("diffFlags", *flags);
        diffFlags.Set(*flags);
    }
    // Index and toFile belong together by position, so the list ends at the first number where
    // either is missing. Later code can then count on an index for each toFile it finds.
    for (int i = 0;; ++i) {
        const StrPtr* index = message->GetVar(StrView("index"), i);
        const StrPtr* toFile = paths->GetVar(StrView("toFile"), i);
        if (!index || !toFile)
            break;
        request->SetVar(StrView("index"), i, *index);
        request->SetVar(StrView("toFile"), i, *toFile);
    }
    for (const char* name : {"matchlines", "threads", "count"})
        if (const StrPtr* value = message->GetVar(name))
            request->SetVar(name, *value);
    matchDict = std::move(request);
}

// --- The close step ---

namespace {

// One comparison running on its own thread. It reads "from" through its own
// file object and copy of the tokens, and the candidate's sequence that no
// other comparison of this step uses.
struct Comparison {
    int index = 0;  // the candidate's place in the request
    int64_t score = 0;
    std::thread thread;
};

// Finds the candidate sharing the most lines with one server file. Run splits that file into a
// sequence, passes each candidate through Candidate, waits for the threads still running and
// writes the winner into the request, where clientAckMatch picks it up. Scores and the best place
// are touched only by the calling thread; the worker threads write to nothing but their own
// Comparison and the objects handed to them.
class CloseMatchStep {
public:
    // Nothing here is owned: the client, the file and the handle must outlive the step. The
    // request points into from's matchDict, so that must be set and must not be replaced while the
    // step runs.
    CloseMatchStep(ClientServices* client, ClientFile* from, ReconcileHandle* handle)
        : client(client), from(from), handle(handle), request(from->matchDict.get())
    {
    }

    void Run(Error* e)
    {
        const StrPtr* flags = request->GetVar("diffFlags");
        mode.Parse(flags ? flags->Text() : "");
        const StrPtr* matchlines = request->GetVar("matchlines");
        // A share of lines in percent; the server's number kept to that
        // range, so that the products below cannot overflow.
        const int64_t m = std::clamp<int64_t>(matchlines ? matchlines->Atoi64() : 0, 0, 100);
        handle->SetProgress(client, "Matching content", PROGRESS_RECONCILE);
        if (const StrPtr* count = request->GetVar("count"))
            handle->SetTotal(static_cast<int>(count->Atoi64()));

        const int64_t start = NowMs();
        Error seqError;
        // The server file is split once and its sequence serves all comparisons. If it cannot be
        // read there is nothing to compare, and the request is left without a winner, which is
        // reported as no match.
        fromSeq = std::make_unique<Sequence>(from->file.get(), &mode, &seqError);
        ++handle->sequenceCount;
        handle->sequenceMs += NowMs() - start;
        if (seqError.Test()) {
            fromSeq.reset();
            handle->Advance(1);
            return;
        }
        const int64_t lines = fromSeq->Length();
        // Bounds on the candidate's length, used to reject it before the costly comparison. With
        // 200 lines and 50 percent, lower is 100 and upper 400: a file of 90 or 500 lines could
        // not share half of the longer side. A percentage of 0 leaves both at 0, which turns the
        // filter off and avoids a division by zero.
        lower = lines * m / 100;
        upper = m ? lines * 100 / m : 0;

        const StrPtr* threadsVar = request->GetVar("threads");
        threads = threadsVar ? static_cast<int>(std::min<int64_t>(threadsVar->Atoi64(), kMaxThreads)) : 1;

        for (int i = 0;; ++i) {
            const StrPtr* toFile = request->GetVar(StrView("toFile"), i);
            if (!toFile)
                break;
            Candidate(i, StrBuf(*toFile), e);
        }
        // All threads must be joined before the result is read and before fromSeq and mode go
        // away, since the threads hold plain pointers to both.
        while (!running.empty())
            TakeOldest();
        fromSeq->CloseInput();
        handle->Advance(1);
        // A score of 0 means no common line, so no winner is written and best may still be -1.
        // From here on, lower and upper in the request are not the length bounds but the common
        // lines and the total lines of the server file.
        if (bestScore > 0) {
            const StrBuf index(*request->GetVar(StrView("index"), best));
            const StrBuf toFile(*request->GetVar(StrView("toFile"), best));
            request->SetVar("index", index);
            request->SetVar("toFile", toFile);
            StrBuf low, up;
            low << bestScore;
            up << lines;
            request->SetVar("lower", low);
            request->SetVar("upper", up);
        }
    }

private:
    void Candidate(int i, const StrBuf& path, Error* e)
    {
        // Besides candidates already taken, a path listed twice is compared once; the repeat could
        // not beat its own equal score. The path is marked before it is opened, so one that fails
        // is not tried again in this step.
        if (handle->IsMatched(request->GetVar(StrView("index"), i)) || seen.Contains(path))
            return;
        seen.Add(path, e);
        std::unique_ptr<FileSys> file = OpenCandidate(client, path, static_cast<FileSysType>(from->file->type),
                                                      from->file->contentCharSet);
        if (!file)
            return;
        Sequence* seq = CandidateSequence(path, file.get());
        if (!seq)
            return;
        const int64_t length = seq->Length();
        // The input must be closed before returning, because the sequence stays in the cache while
        // the file object it reads through is destroyed at the end of this function.
        if (lower && upper && (length < lower || length > upper)) {
            seq->CloseInput();
            return;
        }
        const int64_t start = NowMs();
        if (threads < 2) {
            Take(i, CommonLines(fromSeq.get(), seq));
            seq->CloseInput();
        } else {
            // The file object moves to the thread along with the sequence attached to it, as the
            // sequence still reads through it after this function has returned.
            Start(i, seq, std::move(file));
        }
        ++handle->diffCount;
        handle->diffMs += NowMs() - start;
        handle->Refresh();
    }

    // The cached sequence re-attached to the file, or a new one.
    Sequence* CandidateSequence(const StrPtr& path, FileSys* file)
    {
        Error err;
        // A cached sequence saves splitting the file again, but its earlier file object is gone,
        // so it needs the new one before its lines can be read.
        if (Sequence* cached = handle->sequences.Find(path)) {
            cached->OpenInput(file, &err);
            return err.Test() ? nullptr : cached;
        }
        const int64_t start = NowMs();
        auto seq = std::make_unique<Sequence>(file, &mode, &err);
        ++handle->sequenceCount;
        handle->sequenceMs += NowMs() - start;
        if (err.Test())
            return nullptr;
        Sequence* kept = seq.get();
        // Ownership passes to the tree, which deletes the sequence itself if it does not accept
        // it. That is why the pointer is released here and used afterwards only when no error was
        // set.
        handle->sequences.Put(path, seq.release(), &err);
        return err.Test() ? nullptr : kept;
    }

    void Start(int i, Sequence* candidate, std::unique_ptr<FileSys> candidateFile)
    {
        // With the limit reached, the oldest comparison is waited for, even if a later one is done
        // sooner. Taking results in starting order keeps the choice among equal scores independent
        // of thread timing.
        if (static_cast<int>(running.size()) >= threads)
            TakeOldest();
        std::unique_ptr<FileSys> fromCopy =
            OpenCandidate(client, *from->file->Path(), static_cast<FileSysType>(from->file->type),
                          from->file->contentCharSet);
        running.push_back(std::make_unique<Comparison>());
        Comparison* slot = running.back().get();
        slot->index = i;
        const Sequence* first = fromSeq.get();
        const DiffMode* diffMode = &mode;
        // The slot lives on the heap, so its address holds while the deque grows and shrinks. If
        // the server file cannot be opened a second time, the score stays 0 and the candidate
        // cannot win.
        slot->thread = std::thread([slot, first, diffMode, candidate, file = std::move(candidateFile),
                                    fromFile = std::move(fromCopy)]() mutable {
            if (fromFile) {
                Sequence copy(first->Tokens(), first->Length(), first->Capacity(), diffMode);
                Error err;
                copy.OpenInput(fromFile.get(), &err);
                if (!err.Test())
                    slot->score = CommonLines(&copy, candidate);
            }
            // The order matters: the sequence lets go of the file before the file object is
            // destroyed, and it is left closed for its next use from the cache.
            candidate->CloseInput();
            file.reset();
        });
    }

    void TakeOldest()
    {
        std::unique_ptr<Comparison> oldest = std::move(running.front());
        running.pop_front();
        // After the join the thread's write to score is complete and visible, so no lock is needed
        // to read it.
        oldest->thread.join();
        Take(oldest->index, oldest->score);
    }

    // Among equal scores the candidate taken first (listed first) stays.
    void Take(int i, int64_t score)
    {
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }

    ClientServices* client;
    ClientFile* from;
    ReconcileHandle* handle;
    StrDict* request;
    DiffMode mode;
    std::unique_ptr<Sequence> fromSeq;
    int64_t lower = 0;
    int64_t upper = 0;
    int threads = 1;
    std::deque<std::unique_ptr<Comparison>> running;
    PathSetTree seen;
    int64_t bestScore = 0;
    int best = -1;
};

}  // namespace

void CloseMatch(ClientServices& client, ClientFile* from, Error* e)
{
    if (!from->matchDict) {
        e->Set(MsgSupport::ParamMissing) << "clientCloseMatch";
        return;
    }
    ReconcileHandle* handle = ReconcileHandle::Get(&client, true, e);
    if (!handle)
        return;
    // The step only fills in the request. The handle keeps the digests, sequences and matches from
    // one file to the next, while the set of seen paths and the best score start afresh here.
    CloseMatchStep step(&client, from, handle);
    step.Run(e);
}

// --- client-AckMatch ---

void clientAckMatch(ClientServices& client, Error* e)
{
    const StrPtr* name = client.call.GetVar("handle", e);
    const StrPtr* confirmVar = client.call.GetVar("confirm", e);
    if (e->Test())
        return;
    const StrBuf handleName(*name);
    const StrBuf confirm(*confirmVar);
    LastChance* found = client.transfers.Handles().Get(handleName, e);
    if (!found)
        return;
    // A handle of another kind, or a file without a match request, gives null here and ends in the
    // same error as a missing fromFile or key.
    auto* file = dynamic_cast<ClientFile*>(found);
    StrDict* request = file ? file->matchDict.get() : nullptr;
    const StrPtr* fromFile = request ? request->GetVar("fromFile") : nullptr;
    const StrPtr* key = request ? request->GetVar("key") : nullptr;
    if (!fromFile || !key) {
        e->Set(MsgSupport::ParamMissing) << "fromFile/key";
        return;
    }
    client.call.SetVar("fromFile", *fromFile);
    client.call.SetVar("key", *key);
    const StrPtr* toFile = request->GetVar("toFile");
    const StrPtr* index = request->GetVar("index");
    const StrPtr* lower = request->GetVar("lower");
    const StrPtr* upper = request->GetVar("upper");
    // These four are written together by the close step and only when it found a winner. Without
    // them the reply carries just fromFile and key.
    if (toFile && index && lower && upper) {
        client.call.SetVar("toFile", *toFile);
        client.call.SetVar("index", *index);
        client.call.SetVar("lower", *lower);
        client.call.SetVar("upper", *upper);
        Error ignored;
        ReconcileHandle* handle = ReconcileHandle::Get(&client, false, &ignored);
        const StrPtr* matchlines = request->GetVar("matchlines");
        const int64_t up = upper->Atoi64();
        // The candidate is marked as taken only if the share of common lines reaches the wanted
        // percentage: 150 of 200 lines gives 75, enough for 50 but not for 80. Below that it is
        // still reported, but remains open to other files.
        if (handle && matchlines && up > 0 && lower->Atoi64() * 100 / up >= matchlines->Atoi64())
            handle->RecordMatch(index->Atoi64(), e);
    }
    client.call.SendReply(confirm.Text());
    // The request belongs to the file object, so this must stay after the last use of its
    // variables. It also ends the object that the close step had left in the handle table for this
    // call.
    delete file;
}
