// Debug categories and the debug writer. A category's level is a tunable
// (support/base/tunables.h); callers compare DebugLevel(category) with the
// threshold of each trace and print through DebugOutput::Printf.
#pragma once

#include <cstdarg>

class StrBuf;
class StrPtr;

// Positions of the debug categories in the tunables table.
enum DebugCategory {
    DT_DB, DT_DIFF, DT_DM, DT_DMC, DT_FTP, DT_HANDLE, DT_LBR, DT_MAP, DT_NET, DT_OPTIONS,
    DT_PEEK, DT_RCS, DT_RECORDS, DT_RPC, DT_SERVER, DT_SPEC, DT_TRACK, DT_OB, DT_VIEWGEN, DT_RPL,
    DT_SSL, DT_TIME, DT_CLUSTER, DT_ZK, DT_LDAP, DT_DVCS, DT_GRAPH, DT_GCONN, DT_FOVR, DT_SCRIPT,
    DT_STG, DT_THREAD, DT_EXTS, DT_PROTECT, DT_HEARTBEAT, DT_SHELVE, DT_SQW, DT_STM, DT_PCHECK, DT_TOPOLOGY,
    DT_RESOURCE, DT_S3, DT_SUPTOOL, DT_ELOG, DT_DLTXFER, DT_PERF, DT_WEBSERVER,
    DT_LAST
};
static_assert(DT_LAST == 47);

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
