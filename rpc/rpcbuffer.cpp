/*
 * Builds message bodies on one side and takes them apart on the other. While sending, at most one
 * variable is open, and EndVar fills in its length later; lent values stay outside the buffer
 * until GetFramePieces lists them or TakeInLent copies them in. Receiving checks the body one
 * variable at a time and traces it only once the whole has parsed.
 */
#include "rpc/rpcbuffer.h"

#include <algorithm>
#include <cstring>

#include "support/base/debug.h"
#include "support/base/error.h"
#include "support/base/strutil.h"
#include "net/msgs_net.h"

namespace {

const int BigValue = 110;
const int TruncatedShown = 40;

void PutLength(char* at, uint32_t v)
{
    at[0] = static_cast<char>(v);
    at[1] = static_cast<char>(v >> 8);
    at[2] = static_cast<char>(v >> 16);
    at[3] = static_cast<char>(v >> 24);
}

uint32_t GetLength(const char* at)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(at);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void RpcTraceVar(bool sending, const StrPtr& name, const StrPtr& value)
{
    int level = DebugLevel(DT_RPC);
    if (level < 3)
        return;
    const char* who = sending ? "RpcSendBuffer" : "RpcRecvBuffer";
    if (DebugOutput::IsSecretName(name)) {
        DebugOutput::Printf("%s %s = ***\n", who, name.Text());
        return;
    }
    // A value under 110 bytes is shown in full. From 110 on it is "<big>" below level 9, and at
    // level 9 its first 40 bytes, percent-encoded.
    if (value.Length() < BigValue || level < 9) {
        DebugOutput::Printf("%s %s = %s\n", who, name.Text(), value.Length() < BigValue ? value.Text() : "<big>");
        return;
    }
    StrBuf head;
    head.Set(value.Text(), TruncatedShown);
    StrBuf encoded;
    StrUtil::PercentEncode(head.Text(), encoded, false, false);
    StrBuf shown("<truncated> ");
    shown << encoded;
    DebugOutput::Printf(sending ? "%s %s = %s\n" : "%s %s %s\n", who, name.Text(), shown.Text());
}

void RpcSendBuffer::AppendHeader(const StrPtr& name, int valueLength)
{
    // An open variable is closed first, or the new name would become part of its value. The name,
    // its NUL and the length take name.Length() + 5 bytes, 9 for "func".
    if (valueStart)
        EndVar();
    char* at = buffer.Alloc(name.Length() + 5);
    if (name.Length())
        std::memcpy(at, name.Text(), name.Length());
    at[name.Length()] = 0;
    PutLength(at + name.Length() + 1, static_cast<uint32_t>(valueLength));
}

void RpcSendBuffer::SetVar(const StrPtr& name, const StrPtr& value)
{
    AppendHeader(name, value.Length());
    char* at = buffer.Alloc(value.Length() + 1);
    if (value.Length())
        std::memcpy(at, value.Text(), value.Length());
    at[value.Length()] = 0;
    RpcTraceVar(true, name, value);
}

void RpcSendBuffer::StartVar(const StrPtr& name)
{
    AppendHeader(name, 0);
    // Zero can mean that no variable is open, since the header room in front keeps a real start
    // above zero.
    valueStart = buffer.Length();
}

void RpcSendBuffer::EndVar()
{
    if (!valueStart)
        return;
    // The four length bytes lie right before the value and are overwritten now that its end is
    // known. The NUL is added after measuring, so it is not counted.
    PutLength(buffer.Text() + valueStart - 4, static_cast<uint32_t>(buffer.Length() - valueStart));
    buffer.AppendChar(0);
    valueStart = 0;
}

void RpcSendBuffer::LendVar(const StrPtr& name, const StrPtr& value)
{
    AppendHeader(name, value.Length());
    if (value.Length()) {
        // The position is that of the closing NUL, so the value goes out just in front of it. An
        // empty value needs no entry.
        lent.push_back({buffer.Length(), value});
        lentBytes += value.Length();
    }
    buffer.AppendChar(0);
    RpcTraceVar(true, name, value);
}

void RpcSendBuffer::GetFramePieces(std::vector<NetIoPiece>& pieces)
{
    if (valueStart)
        EndVar();
    pieces.clear();
    int from = 0;
    for (const Lent& l : lent) {
        pieces.push_back({buffer.Text() + from, buffer.Text() + l.at});
        pieces.push_back({l.value.Text(), l.value.Text() + l.value.Length()});
        from = l.at;
    }
    pieces.push_back({buffer.Text() + from, buffer.End()});
}

void RpcSendBuffer::TakeInLent()
{
    std::vector<NetIoPiece> pieces;
    GetFramePieces(pieces);
    StrBuf whole;
    char* to = whole.Alloc(static_cast<unsigned>(FrameLength()));
    for (const NetIoPiece& p : pieces)
        to = std::copy(p.begin, p.end, to);
    // The pieces point into the old buffer, so it is replaced only after they have been copied.
    buffer = std::move(whole);
    lent.clear();
    lentBytes = 0;
}

void RpcSendBuffer::CopyVars(StrDict* dict)
{
    StrPtr name, value;
    for (int i = 0; dict->DoGetVarAt(i, name, value); ++i) {
        if (name == "data" || name == "func")
            continue;
        SetVar(name, value);
    }
}

void RpcRecvBuffer::Parse(Error* e)
{
    vars.DoClear();
    args.Clear();
    char* body = buffer.Text();
    int length = buffer.Length();
    int pos = 0;
    while (pos < length) {
        char* name = body + pos;
        const char* nul = static_cast<const char*>(std::memchr(name, 0, length - pos));
        // The name, its NUL and the four length bytes must all lie in the body.
        int64_t end;
        uint32_t v = 0;
        if (!nul || (nul - body) + 5 > length) {
            end = nul ? (nul - body) + 5 : int64_t(length) + 1;
        } else {
            v = GetLength(nul + 1);
            // Added in 64 bits, so a huge length cannot wrap back into the body. For a first
            // variable arg=hi the NUL is at 3 and end is 3 + 5 + 2 + 1 = 11.
            end = (nul - body) + 5 + int64_t(v) + 1;
        }
        // The order matters: body[end - 1] is read only once end is known to lie in the body. A
        // length with the top bit set is refused, so v fits an int below.
        if (!nul || v & 0x80000000u || end > length || body[end - 1] != 0) {
            if (DebugLevel(DT_RPC) >= 3)
                DebugOutput::Printf("Rpc Buffer parse failure %.*s %d!\n",
                                    nul ? static_cast<int>(nul - name) : 0, name,
                                    static_cast<int>(end - length));
            e->Set(MsgNet::RpcNotPartner);
            return;
        }
        StrPtr nameText(name, static_cast<int>(nul - name));
        StrPtr value(nul + 5, static_cast<int>(v));
        if (nameText.Length())
            vars.DoSetVar(nameText, value);
        else
            args.Put(value, e);
        pos = static_cast<int>(end);
    }
    TraceParsed();
}

// After the whole message, since "func" comes last and a secret call hides
// every value it carries.
void RpcRecvBuffer::TraceParsed()
{
    if (DebugLevel(DT_RPC) < 3)
        return;
    const StrPtr* func = vars.GetVar("func");
    const bool secretCall = func && DebugOutput::IsSecretName(*func);
    StrPtr name, value;
    // The name of a secret call itself stays readable.
    for (int i = 0; vars.DoGetVarAt(i, name, value); ++i)
        RpcTraceVar(false, name, secretCall && name != StrView("func") ? StrView("***") : value);
    for (int i = 0; i < args.Count(); ++i)
        RpcTraceVar(false, StrView(""), secretCall ? StrView("***") : *args.Get(i));
}
