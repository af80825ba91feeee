/*
 * Sets up and takes down the layers through which a connection's variables are read. While nothing
 * is translated, both dictionary pointers are the connection itself, and the methods compare
 * against its address to know whether there is a dictionary to cast, clear or delete.
 * StartTranslation replaces the pointers, PrepareTranslation empties the cached texts before a new
 * message is read, and DropTranslation returns to the connection. The fstat tree has a separate
 * life: it grows with each GetFstatDict call until ClearFstatDict deletes it.
 */
#include "client/connection/clientsession.h"

#include <cassert>

#include "rpc/rpc.h"
#include "support/base/strtree.h"
#include "support/charset/charsetapi.h"
#include "support/charset/charsetcvt.h"
#include "support/charset/charsetcvtcache.h"
#include "support/charset/transdict.h"

ClientSession::ClientSession(Rpc& connection)
    : connection(connection),
      commandDict(&connection),
      pathDict(&connection),
      cvtCache(std::make_unique<CharSetCvtCache>())
{
}

ClientSession::~ClientSession()
{
    DropTranslation();
    ClearFstatDict();
}

void ClientSession::ReadProtocol()
{
    if (const StrPtr* v = connection.GetVar("xfiles"))
        xfiles = static_cast<int>(v->Atoi64());
    const StrPtr* level = connection.GetVar("server2");
    // "server2" wins over "server" when both are sent; with neither, the level set earlier stays.
    if (!level)
        level = connection.GetVar("server");
    if (level)
        connection.SetServerLevel(static_cast<int>(level->Atoi64()));
    if (const StrPtr* v = connection.GetVar("security"))
        security = static_cast<int>(v->Atoi64());
    // Presence alone decides for these two, so a nocase of "0" still gives 1.
    nocase = connection.GetVar("nocase") ? 1 : 0;
    unicode = connection.GetVar("unicode") ? 1 : 0;
    const StrPtr* ext = connection.GetVar("extensionsEnabled");
    // A server that does not mention extensions leaves them enabled, although the field itself
    // starts at 0.
    extensionsEnabled = ext ? static_cast<int>(ext->Atoi64()) : 1;
    if (const StrPtr* stats = connection.GetVar("clientStatsFunc"))
        statsFunc.Set(*stats);
    else
        statsFunc.Clear();
}

void ClientSession::StartTranslation(int output, int content, int fnames, int dialog)
{
    translated = 1;
    contentCharset = content;
    outputCharset = output;
    if (output) {
        if (CharSetCvt* cvt = CharSetCvt::Create(1, output)) {
            commandDict = new TransDict(&connection, cvt, &translationError);
            // Equal character sets share one dictionary, so command texts and file names use the
            // same cache. This is why DropTranslation and PrepareTranslation compare the two
            // pointers before touching the second; without that check the shared one would be
            // deleted twice.
            if (fnames == output)
                pathDict = commandDict;
        }
    }
    if (fnames && fnames != output) {
        if (CharSetCvt* cvt = CharSetCvt::Create(1, fnames))
            pathDict = new TransDict(&connection, cvt, &translationError);
    }
    if (dialog) {
        dialogCvt = CharSetCvt::Create(1, dialog);
        if (dialogCvt)
            dialogCvtBack = dialogCvt->Reversed();
    }
}

void ClientSession::DropTranslation()
{
    if (commandDict != &connection)
        delete commandDict;
    if (pathDict != &connection && pathDict != commandDict)
        delete pathDict;
    commandDict = pathDict = &connection;
    delete dialogCvt;
    delete dialogCvtBack;
    dialogCvt = dialogCvtBack = nullptr;
    translated = 0;
    contentCharset = outputCharset = 0;
}

void ClientSession::PrepareTranslation()
{
    if (commandDict != &connection)
        commandDict->DoClear();
    if (pathDict != &connection && pathDict != commandDict)
        pathDict->DoClear();
}

TransDict* ClientSession::CommandTrans() const
{
    // The cast holds because StartTranslation assigns nothing but a TransDict in place of the
    // connection.
    return commandDict != &connection ? static_cast<TransDict*>(commandDict) : nullptr;
}

TransDict* ClientSession::PathTrans() const
{
    return pathDict != &connection ? static_cast<TransDict*>(pathDict) : nullptr;
}

TransDictQues* ClientSession::MakeTransDictQues()
{
    assert(CommandTrans() && "a lossy view is asked for only while commands are translated");
    return new TransDictQues(&connection, CommandTrans()->ToClient());
}

int ClientSession::GetCharsetNum()
{
    if (const StrPtr* set = connection.GetVar("charset"))
        return static_cast<int>(set->Atoi64());
    return contentCharset;
}

CharSetCvt* ClientSession::ContentConverter(int direction)
{
    const int set = GetCharsetNum();
    switch (direction) {
    case FROM_UTF8: return cvtCache->Get(CharSetApi::UTF8, set);
    case TO_UTF8: return cvtCache->Get(set, CharSetApi::UTF8);
    default: return nullptr;
    }
}

StrDict* ClientSession::GetFstatDict(StrDict* message)
{
    if (!fstatDict)
        fstatDict = new StrBufTreeIdx;
    StrPtr name;
    StrPtr value;
    for (int i = 0; message->DoGetVarAt(i, name, value); ++i)
        fstatDict->DoSetVar(name, value);
    return fstatDict;
}

void ClientSession::ClearFstatDict()
{
    delete fstatDict;
    fstatDict = nullptr;
}
