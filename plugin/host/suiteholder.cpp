/*
 * Caches the host's suites, each acquired on the first call of its accessor and served from its
 * holder afterwards. SetBasicSuite must come before the first such call, since acquiring and
 * releasing both go through the shared basic suite pointer. ReleaseSuites empties the holders, so
 * their destructors then have nothing left to return.
 */
#include "plugin/host/suiteholder.h"

#include <initializer_list>

namespace {

SPBasicSuite* basicSuite = nullptr;

// Released by their destructors when the module unloads.
SuiteHolder descriptorHolder(kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion);
SuiteHolder controlHolder(kPSActionControlSuite, kPSActionControlSuiteVersion);
SuiteHolder referenceHolder(kPSActionReferenceSuite, kPSActionReferenceSuiteVersion);
SuiteHolder handleHolder(kPSHandleSuite, kPSHandleSuiteVersion);

}  // namespace

SPBasicSuite* BasicSuite()
{
    return basicSuite;
}

void SetBasicSuite(SPBasicSuite* basic)
{
    basicSuite = basic;
}

void ReleaseSuites()
{
    for (SuiteHolder* holder : {&descriptorHolder, &controlHolder, &referenceHolder, &handleHolder})
        holder->Release();
    // Cleared last, because Release skips the call to the host once this pointer is null.
    basicSuite = nullptr;
}

const void* SuiteHolder::Get()
{
    if (suite)
        return suite;
    if (!basicSuite) {
        lastError = kSPBadParameterError;
        throw SuiteError{static_cast<std::uint32_t>(lastError)};
    }
    lastError = basicSuite->AcquireSuite(name, version, &suite);
    if (lastError != kSPNoError) {
        // A failed call may have written to the pointer; null makes the next Get ask the host
        // again.
        suite = nullptr;
        throw SuiteError{static_cast<std::uint32_t>(lastError)};
    }
    return suite;
}

void SuiteHolder::Release()
{
    if (suite && name && basicSuite) {
        basicSuite->ReleaseSuite(name, version);
        suite = nullptr;
    }
}

const PSActionDescriptorProcs& DescriptorSuite()
{
    return *static_cast<const PSActionDescriptorProcs*>(descriptorHolder.Get());
}

const PSActionControlProcs& ControlSuite()
{
    return *static_cast<const PSActionControlProcs*>(controlHolder.Get());
}

const PSActionReferenceProcs& ReferenceSuite()
{
    return *static_cast<const PSActionReferenceProcs*>(referenceHolder.Get());
}

const PSHandleSuite2& HandleSuite()
{
    return *static_cast<const PSHandleSuite2*>(handleHolder.Get());
}
