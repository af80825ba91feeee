// ClientSession: what one connection settled with its server and how its
// text is translated: the server's protocol values, the translating views
// of the message (command and path dictionaries), the converters and the
// per-command fstat tree. The Client owns one; handlers reach it through
// ClientServices::session.
#pragma once

#include <memory>

#include "support/base/error.h"
#include "support/base/strbuf.h"

class CharSetCvt;
class CharSetCvtCache;
class Rpc;
class StrBufTreeIdx;
class StrDict;
class TransDict;
class TransDictQues;

class ClientSession {
public:
    // Its dictionaries read and write the connection's variables.
    explicit ClientSession(Rpc& connection);
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    // --- The server's protocol values (the "protocol" message) ---
    void ReadProtocol();
    int xfiles = -1;
    int nocase = 0;
    int security = 0;
    int unicode = 0;
    int extensionsEnabled = 0;
    StrBuf statsFunc;  // empty when the server names no statistics call

    // --- Translation ---
    // Output, content, file-name and dialog character sets (0: none); all
    // four 0 leaves nothing translated.
    void StartTranslation(int output, int content, int fnames, int dialog);
    void DropTranslation();
    int IsUnicode() const { return translated; }
    int OutputCharset() const { return outputCharset; }
    int ContentCharset() const { return contentCharset; }
    // Before a handler reads a new message: drops the cached translations.
    void PrepareTranslation();
    // The views through which command texts and file names are read and
    // written: the connection itself while nothing is translated.
    StrDict* CommandDict() const { return commandDict; }
    StrDict* PathDict() const { return pathDict; }
    // Each dictionary's converter pair; null while it is the connection.
    TransDict* CommandTrans() const;
    TransDict* PathTrans() const;
    // Conversion failures of the dictionaries gather here.
    const Error& TranslationError() const { return translationError; }
    // A lossy translating view of the message; the caller deletes it.
    TransDictQues* MakeTransDictQues();
    CharSetCvt* DialogCvt() const { return dialogCvt; }
    CharSetCvt* DialogCvtBack() const { return dialogCvtBack; }
    // The message's "charset" number, else the content character set.
    int GetCharsetNum();
    // The client's converters, one per pair with UTF-8 on one side.
    CharSetCvtCache* ConverterCache() { return cvtCache.get(); }
    // From UTF-8 to the message's character set or back; null for other
    // directions or when no conversion applies.
    enum ContentDirection : int { FROM_UTF8 = 0, TO_UTF8 = 1 };
    CharSetCvt* ContentConverter(int direction);

    // --- The fstat tree of partial file-status messages ---
    // Copies the message's variables into the tree (made when missing).
    StrDict* GetFstatDict(StrDict* message);
    void ClearFstatDict();

private:
    Rpc& connection;
    StrDict* commandDict;
    StrDict* pathDict;
    CharSetCvt* dialogCvt = nullptr;
    CharSetCvt* dialogCvtBack = nullptr;
    std::unique_ptr<CharSetCvtCache> cvtCache;
    StrBufTreeIdx* fstatDict = nullptr;
    int translated = 0;
    int contentCharset = 0;
    int outputCharset = 0;
    Error translationError;
};
