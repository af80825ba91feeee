/*
 * Looks variables up by names in the user's character set, with the StrBufDict base holding the
 * values already translated. On a miss the name goes through fromClient to the UTF-8 source and
 * the value comes back through toClient; a value being set goes through fromClient into the
 * source. A failed conversion leaves its input in untranslatable and its code in lastTransErr, and
 * DoSetMissingError builds the message from both, so they must be filled in before it runs.
 */
#include "support/charset/transdict.h"

#include "support/base/debug.h"
#include "support/base/error.h"
#include "support/base/msgs_support.h"
#include "support/base/strutil.h"

namespace {

// Converts with the converter's own buffer; null on failure.
const char* Translate(CharSetCvt& cvt, const StrPtr& text, int* length)
{
    return cvt.ConvertToOwn(text.Text(), text.Length(), length);
}

}  // namespace

TransDict::TransDict(StrDict* source, CharSetCvt* toClient, Error* e)
    : source(source), toClient(toClient), fromClient(toClient->Reversed()), error(e)
{
}

TransDict::~TransDict() = default;

void TransDict::NoteError(const CharSetCvt& cvt, const StrPtr& name)
{
    // Called after a conversion that went well, this resets lastTransErr to 0 and leaves the error
    // empty; untranslatable must already hold the failed text otherwise.
    lastTransErr = cvt.LastError();
    if (error)
        error->Clear();
    if (lastTransErr)
        DoSetMissingError(name, error);
}

StrPtr* TransDict::DoGetVar(const StrPtr& name)
{
    toClient->ClearError();
    fromClient->ClearError();
    if (error)
        error->Clear();

    if (StrPtr* cached = StrBufDict::DoGetVar(name))
        return cached;

    int length = 0;
    const char* utf8Name = Translate(*fromClient, name, &length);
    if (!utf8Name) {
        untranslatable.Set(name);
        NoteError(*fromClient, name);
        return nullptr;
    }

    StrPtr* result = nullptr;
    if (StrPtr* value = source->GetVar(utf8Name)) {
        if (const char* text = Translate(*toClient, *value, &length)) {
            // Stored under the untranslated name, so the cache test above finds it next time, and
            // the pointer returned does not depend on the converter's buffer.
            StrBufDict::DoSetVar(name, StrPtr(text, length));
            result = StrBufDict::DoGetVar(name);
        } else {
            untranslatable.Set(*value);
        }
    }
    // This also runs when the source has no such variable: toClient then has no error, so
    // lastTransErr becomes 0 and a null result reads as plainly missing.
    NoteError(*toClient, name);
    return result;
}

void TransDict::DoSetVar(const StrPtr& name, const StrPtr& value)
{
    fromClient->ClearError();
    if (error)
        error->Clear();

    int length = 0;
    // Source and cache change together or not at all: after a failed conversion both keep their
    // older value.
    if (const char* text = Translate(*fromClient, value, &length)) {
        // Names are not translated.
        source->SetVar(name.Text(), StrPtr(text, length));
        StrBufDict::DoSetVar(name, value);
    } else {
        untranslatable.Set(value);
    }
    NoteError(*fromClient, name);
}

int TransDict::DoGetVarAt(int index, StrPtr& name, StrPtr& value)
{
    toClient->ClearError();
    if (error)
        error->Clear();

    StrPtr srcName, srcValue;
    if (!source->DoGetVarAt(index, srcName, srcValue))
        return 0;

    // The next conversion reuses the converter's buffer: keep a copy.
    StrBuf clientName;
    int length = 0;
    if (const char* text = Translate(*toClient, srcName, &length)) {
        clientName.Set(text, length);
    } else {
        untranslatable.Set(srcName);
        // A made-up name keeps the entry in the listing, since a return of 0 would look like the
        // end to a caller counting up.
        StrIndexedName numbered(StrView("variable"), index);
        clientName.Set(numbered);
        NoteError(*toClient, clientName);
    }

    if (const char* text = Translate(*toClient, srcValue, &length)) {
        StrBufDict::DoSetVar(clientName, StrPtr(text, length));
    } else {
        StrBufDict::DoSetVar(clientName, StrView("untranslatable"));
        untranslatable.Set(srcValue);
        NoteError(*toClient, clientName);
    }
    // Reading the last entry relies on StrBufDict::DoSetVar having appended the pair at the end.
    return StrBufDict::DoGetVarAt(DoGetVarCount() - 1, name, value);
}

bool TransDict::IsSecret(const StrPtr& name)
{
    if (DebugOutput::IsSecretName(name))
        return true;
    // The password or ticket the server hands over for storing.
    if (name == "data") {
        // The source is asked directly because a lookup through this dictionary would clear the
        // error state being reported.
        StrPtr* func = source->GetVar("func");
        return func && *func == "client-SetPassword";
    }
    return false;
}

void TransDict::DoSetMissingError(const StrPtr& name, Error* e)
{
    if (!e)
        return;
    // Without a translation error the variable is simply absent, and the base class words the
    // message.
    if (!lastTransErr) {
        StrDict::DoSetMissingError(name, e);
        return;
    }
    // Text that failed to convert is reported as hex digits; for a secret even those would give it
    // away, so asterisks stand in.
    StrBuf hex;
    if (IsSecret(name))
        hex.Set("***");
    else
        StrUtil::StrToHex(untranslatable, hex);
    e->Set(MsgSupport::NoTranslation) << name << hex;
}

StrPtr* TransDictQues::DoGetVar(const StrPtr& name)
{
    // The source is asked on every call, never the cache first, so a value changed there is
    // translated afresh.
    StrPtr* value = source->DoGetVar(name);
    if (!value)
        return nullptr;
    cvt->ClearError();
    int length = 0;
    const char* text = cvt->ConvertToOwnLossy(value->Text(), value->Length(), &length);
    if (!text)
        return nullptr;
    // Replace an older translation, which the lookup below would find first.
    StrBufDict::DoRemoveVar(name);
    StrBufDict::DoSetVar(name, StrPtr(text, length));
    return StrBufDict::DoGetVar(name);
}

int TransDictQues::DoGetVarAt(int index, StrPtr& name, StrPtr& value)
{
    StrPtr srcName, srcValue;
    if (!source->DoGetVarAt(index, srcName, srcValue))
        return 0;
    cvt->ClearError();
    int length = 0;
    const char* text = Translate(*cvt, srcValue, &length);
    if (!text)
        return 0;
    StrBufDict::DoSetVar(srcName, StrPtr(text, length));
    return StrBufDict::DoGetVarAt(DoGetVarCount() - 1, name, value);
}
