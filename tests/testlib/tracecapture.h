// What the calling thread prints through the debug output, collected while
// the capture lives.
#pragma once

#include <cstddef>
#include <string>

#include "support/base/debug.h"

namespace testlib {

class TraceCapture : public DebugSink {
public:
    TraceCapture() { DebugOutput::SetThreadSink(this); }
    ~TraceCapture() override { DebugOutput::SetThreadSink(nullptr); }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    void Flush(const StrPtr& text) override { lines.append(text.Text(), static_cast<std::size_t>(text.Length())); }

    std::string lines;
};

}  // namespace testlib
