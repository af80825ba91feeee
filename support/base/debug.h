// Debug categories and the debug writer. A category's level is a tunable
// (support/base/tunables.h); callers compare DebugLevel(category) with the
// threshold of each trace and print through DebugOutput::Printf.
#pragma once

#include <cstdarg>

#include "support/base/debugcategory.h"

class StrBuf;
class StrPtr;

// The level of a category for the calling thread: the larger of the tunable
// and the thread's override. For any other position, the tunable's value.
int DebugLevel(int category);

// Takes the debug text of one thread instead of standard output. Printf
// collects into Buffer() and hands every text that ends a line to Flush.
class DebugSink {
public:
    virtual ~DebugSink();
    virtual void Flush(const StrPtr& text) = 0;
    StrBuf& Buffer();

private:
    StrBuf* buffer = nullptr;
};

class DebugOutput {
public:
    // "name=value,..." goes to Tunables::SetList; a bare number sets every
    // category (unclamped). Either way standard output becomes unbuffered.
    static void Set(const char* text);
    // Sets a category's level, as a bare number would for all of them.
    static void SetLevel(int category, int level);

    // Per-thread hooks: an override level per category (-1 unset), a sink.
    static void SetThreadLevel(int category, int level);
    static void SetThreadSink(DebugSink* sink);
    static DebugSink* GetThreadSink();
    // While standard output carries a link, text without a sink goes to
    // standard error instead, so that it cannot corrupt the link.
    static void SetStandardOutputTaken(bool taken);

    // Leaves the thread's last error untouched. The format is always the
    // caller's own literal: text from elsewhere goes in through "%s".
    static void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void VPrintf(const char* format, va_list args);
    // "<local time> pid <thread id>: "
    static void FormatPrefix(StrBuf& out);
    static void PrintPrefix();

    // Traces must not show secrets: values of these variable names (and of
    // names added with AddSecretName) are shown as "***".
    static bool IsSecretName(const StrPtr& name);
    static void AddSecretName(const char* name);
    // The value as a trace may show it: the value itself, or "***".
    static const char* Shown(const StrPtr& name, const StrPtr& value);
};

// While it lives, traces made on this thread also hide the values of one more
// variable name: for a message whose ordinary variable (a reply's "data")
// carries a password digest or a ticket.
class DebugSecretScope {
public:
    explicit DebugSecretScope(const char* name);
    ~DebugSecretScope();
    DebugSecretScope(const DebugSecretScope&) = delete;
    DebugSecretScope& operator=(const DebugSecretScope&) = delete;
};
