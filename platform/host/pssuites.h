// The Photoshop host's plug-in interface as the plug-in uses it: the entry
// point's message record, the basic suite that hands out the other suites,
// and the action descriptor, action reference, action control and handle
// suites. These declarations are our own, written from what the plug-in
// calls; the same header serves the Windows build and the stand-in host
// (tools/pshost), so both sides agree on every table's layout.
#pragma once

#include <cstdint>

#include "platform/win32/win32.h"  // keeps the SDK's GetObject macro off the suite's member

extern "C" {

using SPErr = std::int32_t;
using SPBoolean = std::uint8_t;  // 0 false, 1 true
using DescriptorKeyID = std::uint32_t;
using DescriptorTypeID = std::uint32_t;
using DescriptorClassID = std::uint32_t;
using DescriptorEventID = std::uint32_t;
using DescriptorEnumTypeID = std::uint32_t;
using DescriptorEnumID = std::uint32_t;
using DescriptorUnitID = std::uint32_t;
using PIDialogPlayOptions = std::int32_t;

struct SPPlugin;
using SPPluginRef = SPPlugin*;
struct PSActionDescriptorOpaque;
using PIActionDescriptor = PSActionDescriptorOpaque*;
struct PSActionReferenceOpaque;
using PIActionReference = PSActionReferenceOpaque*;
struct PSActionListOpaque;
using PIActionList = PSActionListOpaque*;
struct PSHandleOpaque;
using PSHandle = PSHandleOpaque*;  // a host memory handle

// A four-character code: 'abcd' as the host spells it.
constexpr std::uint32_t PSCode(const char (&c)[5]) {
    return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
           (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

inline constexpr SPErr kSPNoError = 0;
inline constexpr SPErr kSPBadParameterError = static_cast<SPErr>(PSCode("Parm"));
inline constexpr SPErr kSPUnimplementedError = static_cast<SPErr>(PSCode("!IMP"));
inline constexpr SPErr kSPSuiteNotFoundError = static_cast<SPErr>(PSCode("S!Fd"));
inline constexpr SPErr kSPOutOfMemoryError = static_cast<SPErr>(PSCode("!MEM"));

// Play options: 2 is "never show the event's dialog".
inline constexpr PIDialogPlayOptions plugInDialogDontDisplay = 2;

// The basic suite: acquires and releases the other suites by name and
// version, and compares the host's caller and selector strings.
struct SPBasicSuite {
    SPErr (*AcquireSuite)(const char* name, std::int32_t version, const void** suite);
    SPErr (*ReleaseSuite)(const char* name, std::int32_t version);
    SPBoolean (*IsEqual)(const char* token1, const char* token2);
};

// The head of every message the host sends to PluginMain.
struct SPMessageData {
    std::int32_t check;  // kSPValidMessage
    SPPluginRef self;    // the plug-in reference that notifier calls name
    void* globals;
    SPBasicSuite* basic;
};
inline constexpr std::int32_t kSPValidMessage = static_cast<std::int32_t>(PSCode("SPCk"));

// The entry point every plug-in exports: PluginMain(caller, selector, message).
using SPPluginMainProc = SPErr (*)(const char* caller, const char* selector, void* message);

// Called with the event, its descriptor (the plug-in must not free it) and the registration's data.
using PIActionNotifyProc = void (*)(DescriptorEventID event, PIActionDescriptor descriptor,
                                    PIDialogPlayOptions options, void* data);

inline constexpr const char kPSActionDescriptorSuite[] = "df135115-c769-11d0-8079-00c04fd7ec47";
inline constexpr std::int32_t kPSActionDescriptorSuiteVersion = 5;
inline constexpr const char kPSActionControlSuite[] = "bc1e4d70-f953-11d0-8d9f-00c04fd5f7ee";
inline constexpr std::int32_t kPSActionControlSuiteVersion = 2;
inline constexpr const char kPSActionReferenceSuite[] = "df135117-c769-11d0-8079-00c04fd7ec47";
inline constexpr std::int32_t kPSActionReferenceSuiteVersion = 3;
inline constexpr const char kPSHandleSuite[] = "Photoshop Handle Suite for Plug-ins";
inline constexpr std::int32_t kPSHandleSuiteVersion = 2;

// Action descriptors: key-value records. Objects and lists handed out by a
// Get call belong to the caller, who frees them.
struct PSActionDescriptorProcs {
    SPErr (*Make)(PIActionDescriptor* descriptor);
    SPErr (*Free)(PIActionDescriptor descriptor);
    SPErr (*HasKey)(PIActionDescriptor descriptor, DescriptorKeyID key, SPBoolean* has);
    SPErr (*GetType)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID* type);
    SPErr (*PutInteger)(PIActionDescriptor descriptor, DescriptorKeyID key, std::int32_t value);
    SPErr (*PutFloat)(PIActionDescriptor descriptor, DescriptorKeyID key, double value);
    SPErr (*PutBoolean)(PIActionDescriptor descriptor, DescriptorKeyID key, SPBoolean value);
    SPErr (*PutString)(PIActionDescriptor descriptor, DescriptorKeyID key, const char* text);
    SPErr (*PutEnumerated)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorEnumTypeID type,
                           DescriptorEnumID value);
    SPErr (*PutClass)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorClassID value);
    SPErr (*PutObject)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorClassID type,
                       PIActionDescriptor value);
    SPErr (*PutAlias)(PIActionDescriptor descriptor, DescriptorKeyID key, PSHandle alias);
    SPErr (*GetInteger)(PIActionDescriptor descriptor, DescriptorKeyID key, std::int32_t* value);
    SPErr (*GetFloat)(PIActionDescriptor descriptor, DescriptorKeyID key, double* value);
    SPErr (*GetUnitFloat)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorUnitID* unit,
                          double* value);
    SPErr (*GetBoolean)(PIActionDescriptor descriptor, DescriptorKeyID key, SPBoolean* value);
    SPErr (*GetStringLength)(PIActionDescriptor descriptor, DescriptorKeyID key, std::uint32_t* length);
    // Copies at most maxLength bytes including the terminator.
    SPErr (*GetString)(PIActionDescriptor descriptor, DescriptorKeyID key, char* text, std::uint32_t maxLength);
    SPErr (*GetEnumerated)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorEnumTypeID* type,
                           DescriptorEnumID* value);
    SPErr (*GetClass)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorClassID* value);
    SPErr (*GetGlobalObject)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorClassID* type,
                             PIActionDescriptor* value);
    SPErr (*GetObject)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorClassID* type,
                       PIActionDescriptor* value);
    SPErr (*GetList)(PIActionDescriptor descriptor, DescriptorKeyID key, PIActionList* value);
    SPErr (*GetReference)(PIActionDescriptor descriptor, DescriptorKeyID key, PIActionReference* value);
    // The alias is a new host handle holding the path's text; the caller disposes of it.
    SPErr (*GetAlias)(PIActionDescriptor descriptor, DescriptorKeyID key, PSHandle* alias);
};

// Action references: the chain naming the object a Get asks about.
struct PSActionReferenceProcs {
    SPErr (*Make)(PIActionReference* reference);
    SPErr (*Free)(PIActionReference reference);
    SPErr (*PutProperty)(PIActionReference reference, DescriptorClassID desiredClass, DescriptorKeyID key);
    SPErr (*PutEnumerated)(PIActionReference reference, DescriptorClassID desiredClass,
                           DescriptorEnumTypeID type, DescriptorEnumID value);
};

// Action control: playing events, reading properties and document-event notifiers.
struct PSActionControlProcs {
    // result receives a new descriptor (the caller frees it), or null.
    SPErr (*Play)(PIActionDescriptor* result, DescriptorEventID event, PIActionDescriptor descriptor,
                  PIDialogPlayOptions options);
    SPErr (*Get)(PIActionDescriptor* result, PIActionReference reference);
    SPErr (*AddNotify)(SPPluginRef self, DescriptorEventID event, PIActionNotifyProc proc, void* data);
    SPErr (*RemoveNotify)(SPPluginRef self, DescriptorEventID event);
};

// Host memory handles.
struct PSHandleSuite2 {
    PSHandle (*New)(std::int32_t size);
    void (*Dispose)(PSHandle handle);
    // Locks (lock true) or unlocks the handle; gives its data and its former lock state.
    void (*SetLock)(PSHandle handle, SPBoolean lock, char** address, SPBoolean* oldLock);
    std::int32_t (*GetSize)(PSHandle handle);
};

}  // extern "C"
