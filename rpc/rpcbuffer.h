// Message bodies: RpcSendBuffer builds one, RpcRecvBuffer parses one.
// A body is a run of variables, each: name, 0x00, value length (4 bytes,
// little-endian), value, 0x00. Unnamed variables are positional arguments.
#pragma once

#include <cstdint>
#include <vector>

#include "net/netiopointers.h"

#include "support/base/strarray.h"
#include "support/base/strbuf.h"
#include "support/base/strptrdict.h"

class Error;

class RpcSendBuffer {
public:
    // Bytes kept free in front of the body for the frame's header, so that
    // header and body leave as one piece without the body being copied.
    static constexpr int HeaderRoom = 5;

    RpcSendBuffer() { Clear(); }

    void SetVar(const StrPtr& name, const StrPtr& value);
    void SetVarByName(const char* name, const StrPtr& value) { SetVar(StrView(name), value); }
    // Opens a variable whose value the caller appends to GetBuffer().
    void StartVar(const StrPtr& name);
    void EndVar();
    // Every variable of the dictionary except "data" and "func".
    void CopyVars(StrDict* dict);
    // A variable whose value stays in the caller's memory and leaves from
    // there: the bytes must stay as they are until the message is sent or
    // cleared.
    void LendVar(const StrPtr& name, const StrPtr& value);

    void Clear()
    {
        buffer.Clear();
        buffer.Alloc(HeaderRoom);
        valueStart = 0;
        lent.clear();
        lentBytes = 0;
    }
    void ClearAndFree()
    {
        buffer = StrBuf();
        Clear();
    }

    // Where variables are appended: the body follows the header room.
    StrBuf* GetBuffer() { return &buffer; }
    // The finished body: closes an open variable first.
    StrPtr GetBody()
    {
        const StrPtr frame = GetFrame();
        return StrPtr(frame.Text() + HeaderRoom, frame.Length() - HeaderRoom);
    }
    // The header room and the finished body after it, in one piece (lent
    // values are copied in); the header is the caller's to write.
    StrPtr GetFrame()
    {
        if (valueStart)
            EndVar();
        if (!lent.empty())
            TakeInLent();
        return StrPtr(buffer.Text(), buffer.Length());
    }
    // The header room and the finished body, lent values included.
    int64_t FrameLength()
    {
        if (valueStart)
            EndVar();
        return buffer.Length() + lentBytes;
    }
    // The frame as a gather list in wire order: the header room and the
    // body, each lent value a piece of its own. The header room is the
    // first piece's start.
    void GetFramePieces(std::vector<NetIoPiece>& pieces);

private:
    // A lent value, to be sent in front of the buffer's byte at.
    struct Lent {
        int at;
        StrPtr value;
    };

    void AppendHeader(const StrPtr& name, int valueLength);
    // Copies the lent values into the buffer where they belong.
    void TakeInLent();

    StrBuf buffer;
    int valueStart = 0;
    std::vector<Lent> lent;
    int64_t lentBytes = 0;
};

class RpcRecvBuffer {
public:
    // Parses the body now held in the buffer.
    void Parse(Error* e);
    // The trace of every variable parsed (rpc debug level 3 and up).
    void TraceParsed();
    void Clear()
    {
        buffer.Clear();
        vars.DoClear();
        args.Clear();
    }

    StrBuf* GetBuffer() { return &buffer; }
    StrPtrDict* GetVars() { return &vars; }
    StrPtr* GetVar(const char* name) { return vars.GetVar(name); }
    int GetArgc() const { return args.Count(); }
    const StrPtr* GetArgi(int i) const { return args.Get(i); }
    StrPtrArray* GetArgs() { return &args; }

private:
    StrBuf buffer;
    StrPtrDict vars;
    StrPtrArray args;
};

// Trace of one variable at the rpc debug levels; secret values are redacted.
void RpcTraceVar(bool sending, const StrPtr& name, const StrPtr& value);
