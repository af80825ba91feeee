// A ClientUser for the client targets: takes everything the handlers pass
// on, reads it whole, and keeps the process quiet (no console, no editor,
// no browser).
#pragma once

#include <string>

#include "client/connection/clientprogress.h"
#include "client/connection/clientuser.h"
#include "support/base/error.h"

namespace fuzz {

// Each override is empty, so a progress report prints nothing and adds nothing to
// SilentUser::seen.
class SilentProgress : public ClientProgress {
public:
    void Description(const StrPtr&, int) override {}
    void Total(int) override {}
    void Update(int) override {}
    void Done(int) override {}
};

class SilentUser : public ClientUser {
public:
    void InputData(StrBuf* buffer, Error*) override { buffer->Set("fuzz input\n"); }
    void HandleError(Error* err) override { Format(err); }
    void Message(Error* err) override { Format(err); }
    // The text is measured up to its zero byte, so it must be terminated; OutputText and
    // OutputBinary take a length instead and may carry zero bytes.
    void OutputError(const char* text) override { Touch(text, std::char_traits<char>::length(text)); }
    void OutputInfo(char, const char* text) override { Touch(text, std::char_traits<char>::length(text)); }
    void OutputText(const char* data, int length) override { Touch(data, static_cast<size_t>(length)); }
    void OutputBinary(const char* data, int length) override { Touch(data, static_cast<size_t>(length)); }
    void OutputStat(StrDict* dict) override { Walk(dict); }
    int OutputStatPartial(StrDict* dict) override
    {
        Walk(dict);
        return 0;
    }
    using ClientUser::Prompt;
    // Answers at once with a fixed word, so a handler that asks a question never waits for a
    // console.
    void Prompt(const StrPtr&, StrBuf& response, int, int, Error*) override { response.Set("fuzz"); }
    void ErrorPause(const char* text, Error*) override { Touch(text, std::char_traits<char>::length(text)); }
    void OpenUrl(const StrPtr& url) override { Touch(url.Text(), static_cast<size_t>(url.Length())); }
    void Edit(FileSys*, Error*) override {}
    // A new object for each call; no pointer to it is kept here, so it belongs to the caller.
    ClientProgress* CreateProgress(int) override { return new SilentProgress; }

    // The sum of the byte values read, not their count: "ab" adds 97 + 98 = 195.
    size_t seen = 0;

private:
    // Expands the error into text first, so the formatter runs over the message's parameters as
    // well.
    void Format(Error* err)
    {
        StrBuf text;
        err->Fmt(text);
        Touch(text.Text(), static_cast<size_t>(text.Length()));
    }
    void Walk(StrDict* dict)
    {
        StrPtr name, value;
        // Indexes run from 0 until DoGetVarAt reports no further variable; only the values are
        // read, not the names.
        for (int i = 0; dict->DoGetVarAt(i, name, value); ++i)
            Touch(value.Text(), static_cast<size_t>(value.Length()));
    }
    // Reading every byte lets the sanitizer see a text that runs past its end.
    void Touch(const char* data, size_t length)
    {
        for (size_t i = 0; i < length; ++i)
            seen += static_cast<unsigned char>(data[i]);
    }
};

}  // namespace fuzz
