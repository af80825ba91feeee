// Dictionaries that show a dictionary of UTF-8 names and values (the
// variables received from the server) in the user's character set,
// translating on access and caching what they translated.
#pragma once

#include <memory>

#include "support/charset/charsetcvt.h"
#include "support/base/strbufdict.h"

class Error;

// Translation failures become warnings on the error given at construction.
class TransDict : public StrBufDict {
public:
    // Takes ownership of toClient (UTF-8 to the user's set) and makes its reverse.
    TransDict(StrDict* source, CharSetCvt* toClient, Error* e = nullptr);
    ~TransDict() override;

    StrPtr* DoGetVar(const StrPtr& name) override;
    void DoSetVar(const StrPtr& name, const StrPtr& value) override;
    int DoGetVarAt(int index, StrPtr& name, StrPtr& value) override;
    void DoSetMissingError(const StrPtr& name, Error* e) override;

    CharSetCvt* ToClient() const { return toClient.get(); }
    CharSetCvt* FromClient() const { return fromClient.get(); }
    int LastTranslationError() const { return lastTransErr; }

private:
    // Notes the converter's error state and reports it against name.
    void NoteError(const CharSetCvt& cvt, const StrPtr& name);
    bool IsSecret(const StrPtr& name);

    StrDict* source;
    std::unique_ptr<CharSetCvt> toClient;
    std::unique_ptr<CharSetCvt> fromClient;
    int lastTransErr = 0;
    Error* error;
    StrBuf untranslatable;
};

// Values translated lossily for prompts and messages; names pass unchanged.
class TransDictQues : public StrBufDict {
public:
    // Neither the source nor the converter is owned.
    TransDictQues(StrDict* source, CharSetCvt* cvt) : source(source), cvt(cvt) {}

    StrPtr* DoGetVar(const StrPtr& name) override;
    int DoGetVarAt(int index, StrPtr& name, StrPtr& value) override;

private:
    StrDict* source;
    CharSetCvt* cvt;
};
