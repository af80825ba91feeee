// The server's calls of a resolve: a merge streamed into a merge object
// ("client-OpenMerge2/3", "client-WriteMerge", "client-CloseMerge") and the
// choice between actions ("client-ActionResolve").
#include <memory>

#include "client/connection/client.h"
#include "client/connection/clientuser.h"
#include "client/connection/clientdispatch.h"
#include "client/connection/clientfiletype.h"
#include "client/merge/clientmerge.h"
#include "client/merge/clientresolveaction.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "support/base/msgs_os.h"
#include "support/base/msgs_support.h"
#include "support/base/strbufdict.h"

namespace {

// The merge kept under the message's "handle"; null with e set when there
// is none (or the name holds something else).
ClientMerge* FindMerge(ClientServices* client, Error* e)
{
    const StrPtr* handle = client->call.GetVar("handle", e);
    if (!handle)
        return nullptr;
    LastChance* found = client->transfers.Handles().Get(*handle, e);
    if (e->Test())
        return nullptr;
    // The handle table can hold other kinds of object, so the cast decides whether this one may be
    // used as a merge.
    auto* merge = dynamic_cast<ClientMerge*>(found);
    if (!merge)
        e->Set(MsgOs::NoSuchHandle) << *handle;
    return merge;
}

// Each type falls back to the one named after it, then to "type".
struct MergeTypes {
    FileSysType yours, result, theirs, base;
};

// With type and type2 sent alone, yours and base take type, while result and theirs take type2;
// base does not look at type2 or type3. Parse errors collect in e, and clientOpenMerge decides by
// server level whether they count.
MergeTypes ReadMergeTypes(ClientServices* client, Error* e)
{
    const StrPtr* type = client->call.GetVar("type");
    const StrPtr* type2 = client->call.GetVar("type2");
    const StrPtr* type3 = client->call.GetVar("type3");
    const StrPtr* type4 = client->call.GetVar("type4");
    MergeTypes t;
    t.yours = ParseServerFileType(type, e);
    t.result = ParseServerFileType(type2 ? type2 : type, e);
    t.theirs = ParseServerFileType(type3 ? type3 : type2 ? type2 : type, e);
    t.base = ParseServerFileType(type4 ? type4 : type, e);
    return t;
}

// The marker names: a unicode workspace file takes them as sent, others
// through the path translation.
void SetMergeNames(ClientServices* client, ClientMerge* merge, FileSysType yours)
{
    StrDict* names = (yours & 0xF) == FST_UNICODE ? static_cast<StrDict*>(&client->call) : client->session.PathDict();
    // Copies: a translated lookup may not outlive the next one.
    const StrPtr* found[3] = {names->GetVar("baseName"), nullptr, nullptr};
    const StrBuf base(found[0] ? *found[0] : StrView(""));
    found[1] = names->GetVar("theirName");
    const StrBuf theirs(found[1] ? *found[1] : StrView(""));
    found[2] = names->GetVar("yourName");
    const StrBuf mine(found[2] ? *found[2] : StrView(""));
    merge->SetNames(found[0] ? &base : nullptr, found[1] ? &theirs : nullptr, found[2] ? &mine : nullptr);
}

// Null means that the user is asked, both when the server sent no mode and when its word is
// unknown. Otherwise the pointer refers to the caller's storage, which must outlive it.
AutoResolveMode* AutoMode(const StrPtr* mergeAuto, AutoResolveMode& mode)
{
    if (!mergeAuto)
        return nullptr;
    if (*mergeAuto == "safe")
        mode = MERGE_SAFE;
    else if (*mergeAuto == "force")
        mode = MERGE_FORCE;
    else if (*mergeAuto == "auto")
        mode = MERGE_AUTO;
    else
        return nullptr;
    return &mode;
}

// The reply's variables for a decision; false when it declines.
bool DescribeDecision(ClientMerge* merge, ResolveResult result, StrBufDict& reply)
{
    auto digest = [&](const StrPtr* d) {
        if (d)
            reply.SetVar("digest", *d);
    };
    switch (result) {
    case RESOLVE_MERGED:
        digest(merge->GetMergeDigest());
        reply.SetVar("mergeHow", "merged");
        return true;
    case RESOLVE_EDIT: reply.SetVar("mergeHow", "edit"); return true;
    case RESOLVE_THEIRS:
        digest(merge->GetTheirDigest());
        reply.SetVar("mergeHow", "theirs");
        // Tells the server whether taking theirs overrides anything: yours 1 or conflicts 1 gives
        // "yes"; yours 0, conflicts 0, theirs 3 gives "theirs"; all at 0 gives "no".
        if (merge->GetYourChunks() || merge->GetConflictChunks())
            reply.SetVar("force", "yes");
        else
            reply.SetVar("force", merge->GetTheirChunks() ? "theirs" : "no");
        return true;
    case RESOLVE_YOURS:
        digest(merge->GetYourDigest());
        reply.SetVar("mergeHow", "yours");
        return true;
    default: return false;
    }
}

// Decides, selects and applies the permissions; the name of the function to
// answer (null: none). An interactive decision that fails is reported and
// asked again.
const StrPtr* Decide(ClientServices* client, ClientMerge* merge, Error* e)
{
    const StrPtr* confirm = client->call.GetVar("mergeConfirm");
    const StrPtr* decline = client->call.GetVar("mergeDecline");
    const StrPtr* perms = client->call.GetVar("mergePerms");
    AutoResolveMode storage;
    const AutoResolveMode* mode = AutoMode(client->call.GetVar("mergeAuto"), storage);
    // Without a function to confirm with, nothing is decided and the workspace file is not
    // touched.
    if (!confirm)
        return nullptr;

    for (;;) {
        // Yours has to be writable while it may be edited or replaced; the server's permissions
        // follow at the end, once everything has succeeded.
        if (perms)
            merge->Chmod("rw", e);
        ResolveResult result = mode ? merge->AutoResolve(*mode)
                                    : static_cast<ResolveResult>(client->call.CurrentUser()->Resolve(merge, e));
        // For servers below level 11 an edited result goes by the name merged. The change comes
        // before DescribeDecision, so the reply and Select both see it.
        if (client->call.GetServerLevel() < 11 && result == RESOLVE_EDIT)
            result = RESOLVE_MERGED;
        StrBufDict reply;
        const StrPtr* answer = DescribeDecision(merge, result, reply) ? confirm : decline;
        if (!e->Test())
            merge->Select(result, e);
        // What goes on to the report and a new round is an interactive acceptance that failed. An
        // automatic mode would just repeat its decision, so it leaves with the decline function
        // instead.
        if (!e->Test() || mode || answer == decline) {
            if (perms && !e->Test())
                merge->Chmod(*perms, e);
            if (e->Test())
                return decline;
            StrPtr name, value;
            // The variables accompany a confirmation alone; a decision that failed has returned
            // above, before any of them is set.
            for (int i = 0; answer == confirm && reply.DoGetVarAt(i, name, value); ++i)
                client->call.DoSetVar(name, value);
            return answer;
        }
        client->call.ReportHandlerError(e);
    }
}

}  // namespace

void clientOpenMerge(ClientServices& client, Error* e)
{
    client.session.PrepareTranslation();
    const StrPtr* pathVar = client.session.PathDict()->GetVar("path", e);
    const StrPtr* handle = client.call.GetVar("handle", e);
    const StrPtr* func = client.call.GetVar("func", e);
    if (e->Test()) {
        if (!e->IsFatal())
            client.call.ReportHandlerError(e);
        return;
    }
    // Copied because the name comes from the translating dictionary, where SetMergeNames may look
    // up three more names before Open uses the path.
    const StrBuf path(*pathVar);
    // The file object made here serves as a check and is dropped at once; the merge creates its
    // own.
    if (!std::unique_ptr<FileSys>(client.workspace.OpenFile(path, client.call.GetVar("type"), e)))
        return;  // reported, or left set when fatal
    const StrPtr* theirTime = client.call.GetVar("theirTime");
    int64_t theirSeconds = 0;
    // Parsed here so that a bad time stops the call before a merge exists. The number itself is
    // not kept, since SetTheirModTime reads the text again.
    if (theirTime && !ServerFileTime(*theirTime, path, theirSeconds, e)) {
        client.call.ReportHandlerError(e);
        return;
    }

    // The noBase variable matters just for names other than client-OpenMerge2: client-OpenMerge3
    // gives 1, and with noBase 2.
    const int kind = *func == "client-OpenMerge2" ? 0 : client.call.GetVar("noBase") ? 2 : 1;
    const MergeTypes types = ReadMergeTypes(&client, e);
    // A type that cannot be parsed ends the call for servers above level 53; for the others the
    // error is dropped and the merge goes on.
    if (e->Test()) {
        if (client.call.GetServerLevel() > 53)
            return;
        e->Clear();
    }

    ClientMerge* merge =
        ClientMerge::Create(client.call.CurrentUser(), types.yours, types.result, types.theirs, types.base, kind);
    // These settings come before Open, since a two-way merge digests the workspace file there only
    // if it already has the base digest.
    if (client.call.GetVar("showAll"))
        merge->SetShowAll();
    if (const StrPtr* flags = client.call.GetVar("diffFlags"))
        merge->SetDiffFlags(flags);
    if (client.call.GetServerLevel() > 15)
        if (const StrPtr* digest = client.call.GetVar("digest"))
            merge->SetDigest(digest);
    if (theirTime)
        merge->SetTheirModTime(theirTime);

    client.transfers.Handles().Install(*handle, merge, e);
    // A merge that was not installed has no other owner and is deleted here. Once installed it
    // stays under its handle until clientCloseMerge deletes it.
    if (e->Test()) {
        delete merge;
        return;
    }
    SetMergeNames(&client, merge, types.yours);
    merge->Open(path, e, client.session.ContentConverter(ClientSession::FROM_UTF8), client.session.GetCharsetNum());
    // The failed merge stays installed: later chunks still find their handle and are dropped, and
    // the close call deletes it.
    if (e->Test()) {
        merge->SetError();
        client.call.ReportHandlerError(e);
    }
}

void clientWriteMerge(ClientServices& client, Error* e)
{
    const StrPtr* data = client.call.GetVar("data", e);
    ClientMerge* merge = data ? FindMerge(&client, e) : nullptr;
    if (!merge || merge->IsFailed())
        return;
    merge->Write(*data, client.call.GetVar("bits"), e);
    // Reported once: the flag makes later chunks return above without another message.
    if (e->Test()) {
        merge->SetError();
        client.call.ReportHandlerError(e);
    }
}

void clientCloseMerge(ClientServices& client, Error* e)
{
    ClientMerge* merge = FindMerge(&client, e);
    if (!merge)
        return;
    merge->Close(e);
    const StrPtr* answer = nullptr;
    // A merge whose open or a write failed holds part of the server's text:
    // nothing may be chosen from it.
    if (e->Test())
        merge->SetError();
    else if (!merge->IsFailed())
        answer = Decide(&client, merge, e);

    if (answer)
        client.call.SendReply(answer->Text());
    if (e->Test()) {
        merge->SetError();
        client.call.ReportHandlerError(e);
    }
    delete merge;
}

void clientActionResolve(ClientServices& client, Error* e)
{
    const StrPtr* actionType = client.call.GetVar("rActionType", e);
    const StrPtr* autoResult = client.call.GetVar("rAutoResult", e);
    const bool preview = client.call.GetVar("preview") != nullptr;
    const StrPtr* confirm = client.call.GetVar("confirm");
    const StrPtr* decline = client.call.GetVar("decline");
    // A preview sends no reply, so it can do without the reply functions.
    if (!preview && (!confirm || !decline))
        e->Set(MsgSupport::ParamMissing) << "confirm/decline";
    if (e->Test()) {
        client.call.CountError();
        client.call.CurrentUser()->HandleError(e);
        e->Clear();
        client.call.ForgetSecrets();
        return;
    }
    if (!actionType->Length())
        return;

    ClientUser* user = client.call.CurrentUser();
    ResolveAction action(user);
    // The same index selects the message and its variable name. Variables that were not sent are
    // passed over, and ResolveAction then leaves out the choices that depend on them.
    for (int m = 0; m < ResolveAction::MessageCount; ++m) {
        const auto message = static_cast<ResolveAction::Message>(m);
        if (const StrPtr* packed = client.call.GetVar(ResolveAction::VariableNames[m]))
            action.Get(message).UnpackBinary(*packed);
    }
    action.SetAutoResult(autoResult);

    int result = user->Resolve(&action, preview ? 1 : 0, e);
    // Turned into an abort, so that outside a preview the server still gets the decline reply
    // instead of no answer.
    if (e->Test()) {
        user->Message(e);
        e->Clear();
        result = RESOLVE_ABORTED;
    }
    if (preview)
        return;
    // Whatever is not merged, theirs or yours, an abort included, is answered as skip through the
    // decline function.
    switch (result) {
    case RESOLVE_MERGED: client.call.SetVar("rUserResult", "rOptMerge"); break;
    case RESOLVE_THEIRS: client.call.SetVar("rUserResult", "rOptTheirs"); break;
    case RESOLVE_YOURS: client.call.SetVar("rUserResult", "rOptYours"); break;
    default:
        client.call.SetVar("rUserResult", "rOptSkip");
        client.call.SendReply(decline->Text());
        return;
    }
    client.call.SendReply(confirm->Text());
}
