// Helpers shared by the mapping and ignore tests.
#pragma once

#include <string>

#include "support/base/debug.h"
#include "support/base/strbuf.h"
#include "testlib/testlib.h"

namespace maptest {

// Collects this thread's debug output while it lives.
class CaptureDebug : public DebugSink {
public:
    CaptureDebug() { DebugOutput::SetThreadSink(this); }
    ~CaptureDebug() override { DebugOutput::SetThreadSink(nullptr); }
    void Flush(const StrPtr& t) override { text.append(t.Text(), t.Length()); }
    const std::string& Text() const { return text; }

private:
    std::string text;
};

// Sets the process-wide case mode and puts it back.
class CaseModeScope {
public:
    explicit CaseModeScope(int mode) : saved(CaseMode) { CaseMode = mode; }
    ~CaseModeScope() { CaseMode = saved; }

private:
    int saved;
};

// Raises the "map" debug category for this thread.
class MapDebugLevel {
public:
    explicit MapDebugLevel(int level) { DebugOutput::SetThreadLevel(DT_MAP, level); }
    ~MapDebugLevel() { DebugOutput::SetThreadLevel(DT_MAP, -1); }
};

// Runs a python3 script (given as text) over the input.
inline testlib::ToolResult RunPython(const std::string& script, const std::string& input)
{
    testlib::TempDir dir;
    testlib::WriteHostFile(dir.HostPath("oracle.py"), script);
    return testlib::RunTool("python3 " + dir.HostPath("oracle.py"), input);
}

}  // namespace maptest
