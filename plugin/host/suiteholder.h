// SuiteHolder: one host suite, acquired through the basic suite on first use
// and released when the plug-in module is unloaded.
#pragma once

#include <cstdint>

#include "platform/host/pssuites.h"

// A suite that could not be acquired: the host's error code.
struct SuiteError {
    std::uint32_t code;
};

class SuiteHolder {
public:
    SuiteHolder(const char* name, std::int32_t version) : name(name), version(version) {}
    ~SuiteHolder() { Release(); }
    SuiteHolder(const SuiteHolder&) = delete;
    SuiteHolder& operator=(const SuiteHolder&) = delete;

    // The suite, acquired first when needed; throws SuiteError when it cannot be.
    const void* Get();
    void Release();
    SPErr LastError() const { return lastError; }

private:
    const void* suite = nullptr;
    const char* name;
    std::int32_t version;
    SPErr lastError = kSPNoError;
};

// The host's basic suite, as the last message from the host gave it.
SPBasicSuite* BasicSuite();
void SetBasicSuite(SPBasicSuite* basic);

// Returns every acquired suite to the host and forgets the basic suite: the
// module is being unloaded.
void ReleaseSuites();

// The four suites the plug-in uses.
const PSActionDescriptorProcs& DescriptorSuite();
const PSActionControlProcs& ControlSuite();
const PSActionReferenceProcs& ReferenceSuite();
const PSHandleSuite2& HandleSuite();
