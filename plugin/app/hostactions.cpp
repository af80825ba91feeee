/*
 * Reads properties of the host and its active document, and plays open, close and save events
 * through the host's action suites. A read builds a reference to the target, gets a descriptor for
 * it and unpacks the value by its stored type; a file path arrives as an alias handle and is then
 * copied to text. Suites are acquired before a reference or handle is made, because acquiring can
 * throw and would leave the new object behind.
 */
#include "plugin/app/hostactions.h"

#include <cstdio>
#include <cstring>

#include "plugin/app/documentevents.h"
#include "plugin/host/suiteholder.h"

namespace {

// The host's codes.
constexpr std::uint32_t kClassApplication = PSCode("capp");
constexpr std::uint32_t kClassDocument = PSCode("Dcmn");
constexpr std::uint32_t kKeyDocumentCount = PSCode("NmbD");
constexpr std::uint32_t kKeyHostName = PSCode("HstN");
constexpr std::uint32_t kKeyHostVersion = PSCode("HstV");
constexpr std::uint32_t kKeyFileReference = PSCode("FilR");
constexpr std::uint32_t kKeyDirty = PSCode("IsDr");
constexpr std::uint32_t kKeyMajor = PSCode("VrsM");
constexpr std::uint32_t kKeyMinor = PSCode("VrsN");
constexpr std::uint32_t kKeyFix = PSCode("VrsF");
constexpr std::uint32_t kKeyProperty = PSCode("Prpr");
constexpr std::uint32_t kKeyNull = PSCode("null");
constexpr std::uint32_t kKeySaving = PSCode("Svng");
constexpr std::uint32_t kEnumOrdinal = PSCode("Ordn");
constexpr std::uint32_t kEnumTarget = PSCode("Trgt");
constexpr std::uint32_t kEnumYesNo = PSCode("YsN ");
constexpr std::uint32_t kYes = PSCode("Ys  ");
constexpr std::uint32_t kNo = PSCode("N   ");
constexpr std::uint32_t kEventOpen = PSCode("Opn ");
constexpr std::uint32_t kEventClose = PSCode("Cls ");
constexpr std::uint32_t kEventSave = PSCode("save");

// A descriptor freed when it goes out of scope (unless handed out).
class Descriptor {
public:
    // The suites a routine needs are acquired before it makes anything, so
    // freeing never meets an unacquired suite.
    ~Descriptor()
    {
        if (handle)
            DescriptorSuite().Free(handle);
    }
    // For calls that fill the handle. The holder must be empty, since a handle already held would
    // be overwritten without being freed.
    PIActionDescriptor* Out() { return &handle; }
    PIActionDescriptor Get() const { return handle; }
    PIActionDescriptor Release()
    {
        PIActionDescriptor d = handle;
        handle = nullptr;
        return d;
    }

private:
    PIActionDescriptor handle = nullptr;
};

// Plays an event on the active document with the given saving choice.
SPErr PlayWithSaving(DescriptorEventID event, DescriptorEnumID saving)
{
    const PSActionDescriptorProcs& descriptors = DescriptorSuite();
    const PSActionControlProcs& control = ControlSuite();
    Descriptor descriptor, result;
    SPErr error = descriptors.Make(descriptor.Out());
    if (!error)
        error = descriptors.PutEnumerated(descriptor.Get(), kKeySaving, kEnumYesNo, saving);
    if (!error)
        error = control.Play(result.Out(), event, descriptor.Get(), plugInDialogDontDisplay);
    return error;
}

}  // namespace

bool IsDrivePath(const char* path)
{
    // Each test guards the next, so a short text is not read past its terminator: "C:" stops at
    // the third byte. "C:\art.psd" passes, while "C:/art.psd" and "\\srv\art.psd" do not.
    return path[0] && path[1] == ':' && path[2] == '\\';
}

// With a key, out and extra are used as in GetDescriptorValue. With key 0 no property is named,
// and out receives the whole descriptor, which the caller must then free.
SPErr GetApplicationProperty(DescriptorClassID desiredClass, DescriptorKeyID key, void* out, void* extra)
{
    if (!out)
        return kSPBadParameterError;
    const PSActionReferenceProcs& references = ReferenceSuite();
    const PSActionControlProcs& control = ControlSuite();
    // Called only to have the suite acquired before the reference exists; Descriptor's destructor
    // needs it later.
    DescriptorSuite();
    PIActionReference reference = nullptr;
    SPErr error = references.Make(&reference);
    if (error)
        return error;
    Descriptor descriptor;
    // The reference is built from the inside outward: first the property, then the object holding
    // it, here the current one of its class.
    if (key)
        error = references.PutProperty(reference, kKeyProperty, key);
    if (!error)
        error = references.PutEnumerated(reference, desiredClass, kEnumOrdinal, kEnumTarget);
    if (!error)
        error = control.Get(descriptor.Out(), reference);
    if (!error) {
        if (key)
            error = GetDescriptorValue(descriptor.Get(), key, out, extra);
        else
            *static_cast<PIActionDescriptor*>(out) = descriptor.Release();
    }
    // Failures after Make fall through to here instead of returning, since the reference has no
    // holder to free it.
    references.Free(reference);
    return error;
}

// The type stored under the key decides what out must point to: a 32-bit integer for 'long', a
// double for 'doub', a handle for 'alis'. The caller's variable must match it. In two-part values
// extra takes the second part, such as an object's class or a number's unit.
SPErr GetDescriptorValue(PIActionDescriptor descriptor, DescriptorKeyID key, void* out, void* extra)
{
    if (!out)
        return kSPBadParameterError;
    const PSActionDescriptorProcs& d = DescriptorSuite();
    SPBoolean has = 0;
    SPErr error = d.HasKey(descriptor, key, &has);
    // A missing key returns success and leaves out untouched, so callers set a default beforehand,
    // as GetOpenDocumentCount does with 0.
    if (error || !has)
        return error;
    DescriptorTypeID type = 0;
    if ((error = d.GetType(descriptor, key, &type)))
        return error;
    switch (type) {
    case PSCode("GlbC"):
    case PSCode("type"):
        return d.GetClass(descriptor, key, static_cast<DescriptorClassID*>(out));
    case PSCode("GlbO"):
        if (!extra)
            return kSPBadParameterError;
        return d.GetGlobalObject(descriptor, key, static_cast<DescriptorClassID*>(extra),
                                 static_cast<PIActionDescriptor*>(out));
    case PSCode("Objc"):
        if (!extra)
            return kSPBadParameterError;
        return d.GetObject(descriptor, key, static_cast<DescriptorClassID*>(extra),
                           static_cast<PIActionDescriptor*>(out));
    case PSCode("Pth "):
    case PSCode("alis"):
        return d.GetAlias(descriptor, key, static_cast<PSHandle*>(out));
    case PSCode("TEXT"): {
        if (!extra)
            return kSPBadParameterError;
        // Goes in as the buffer size and comes back as the text length without the terminator: a
        // 5-byte text needs at least 6 and returns 5.
        auto* capacity = static_cast<std::uint32_t*>(extra);
        std::uint32_t length = 0;
        if ((error = d.GetStringLength(descriptor, key, &length)))
            return error;
        if (length + 1 > *capacity)
            return kSPBadParameterError;
        error = d.GetString(descriptor, key, static_cast<char*>(out), length + 1);
        *capacity = length;
        return error;
    }
    case PSCode("UntF"):
        if (!extra)
            return kSPBadParameterError;
        return d.GetUnitFloat(descriptor, key, static_cast<DescriptorUnitID*>(extra), static_cast<double*>(out));
    case PSCode("VlLs"):
        return d.GetList(descriptor, key, static_cast<PIActionList*>(out));
    case PSCode("bool"):
        return d.GetBoolean(descriptor, key, static_cast<SPBoolean*>(out));
    case PSCode("doub"):
        return d.GetFloat(descriptor, key, static_cast<double*>(out));
    case PSCode("enum"):
        if (!extra)
            return kSPBadParameterError;
        return d.GetEnumerated(descriptor, key, static_cast<DescriptorEnumTypeID*>(extra),
                               static_cast<DescriptorEnumID*>(out));
    case PSCode("long"):
        return d.GetInteger(descriptor, key, static_cast<std::int32_t*>(out));
    case PSCode("obj "):
        return d.GetReference(descriptor, key, static_cast<PIActionReference*>(out));
    default:
        return kSPUnimplementedError;
    }
}

SPErr AliasToPath(PSHandle alias, char* out, std::uint32_t size)
{
    out[0] = 0;
    const PSHandleSuite2& handles = HandleSuite();
    char* data = nullptr;
    SPBoolean wasLocked = 0;
    handles.SetLock(alias, 1, &data, &wasLocked);
    SPErr error = kSPNoError;
    // A lock that yields no data ends in success with out empty, so a caller must look at the text
    // as well as the code.
    if (data) {
        // The handle's size bounds the text as much as the buffer does.
        std::int32_t held = handles.GetSize(alias);
        std::size_t limit = held > 0 ? static_cast<std::size_t>(held) : 0;
        // The terminator is sought within the handle only. "C:\art.psd" in an 11-byte handle gives
        // length 10 and copies 11 bytes; a buffer of 10 is refused, and so is a handle without a
        // terminator.
        const void* end = std::memchr(data, 0, limit);
        std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - data) : limit;
        if (end && length < size)
            std::memcpy(out, data, length + 1);
        else
            error = kSPBadParameterError;
    }
    // The former lock state is put back, so a handle that came in locked stays locked.
    handles.SetLock(alias, wasLocked, &data, &wasLocked);
    return error;
}

SPErr GetOpenDocumentCount(int* count)
{
    std::int32_t n = 0;
    SPErr error = GetApplicationProperty(kClassApplication, kKeyDocumentCount, &n, nullptr);
    *count = error ? 0 : n;
    return error;
}

SPErr GetActiveDocumentPath(char (&path)[kHostPathBytes])
{
    path[0] = 0;
    const PSHandleSuite2& handles = HandleSuite();  // before the alias exists, so that it can go
    PSHandle alias = nullptr;
    SPErr error = GetApplicationProperty(kClassDocument, kKeyFileReference, &alias, nullptr);
    if (!error && alias)
        error = AliasToPath(alias, path, kHostPathBytes);
    if (alias)
        handles.Dispose(alias);
    return error;
}

SPErr IsActiveDocumentDirty(SPBoolean* dirty)
{
    *dirty = 0;
    return GetApplicationProperty(kClassDocument, kKeyDirty, dirty, nullptr);
}

bool GetNotifiedFilePath(PIActionDescriptor descriptor, char (&path)[kHostPathBytes])
{
    path[0] = 0;
    const PSHandleSuite2& handles = HandleSuite();  // before the alias exists, so that it can go
    PSHandle alias = nullptr;
    if (!descriptor || GetDescriptorValue(descriptor, kKeyNull, &alias, nullptr) || !alias)
        return false;
    SPErr error = AliasToPath(alias, path, kHostPathBytes);
    handles.Dispose(alias);
    return !error && path[0];
}

SPErr CloseDocumentWithoutSaving()
{
    return PlayWithSaving(kEventClose, kNo);
}

SPErr SaveActiveDocument()
{
    return PlayWithSaving(kEventSave, kYes);
}

SPErr OpenDocumentPath(const char* path)
{
    const PSHandleSuite2& handles = HandleSuite();
    const PSActionDescriptorProcs& descriptors = DescriptorSuite();
    const PSActionControlProcs& control = ControlSuite();
    // The terminator is stored too: HandleOpenedDocument reads the path back through AliasToPath,
    // which refuses text without one.
    std::size_t bytes = std::strlen(path) + 1;
    PSHandle alias = handles.New(static_cast<std::int32_t>(bytes));
    if (!alias)
        return kSPOutOfMemoryError;
    char* data = nullptr;
    SPBoolean wasLocked = 0;
    handles.SetLock(alias, 1, &data, &wasLocked);
    if (data)
        std::memcpy(data, path, bytes);
    handles.SetLock(alias, wasLocked, &data, &wasLocked);

    SPErr error;
    {
        Descriptor descriptor, result;
        error = descriptors.Make(descriptor.Out());
        if (!error)
            error = descriptors.PutAlias(descriptor.Get(), kKeyNull, alias);
        if (!error)
            error = control.Play(result.Out(), kEventOpen, descriptor.Get(), plugInDialogDontDisplay);
        if (!error) {
            try {
                // Records the path and runs the open checks through the same function as the open
                // notifier. It can throw, and the bare alias handle must then be disposed of by
                // hand; the descriptors free themselves.
                HandleOpenedDocument(descriptor.Get());
            } catch (...) {
                handles.Dispose(alias);
                throw;
            }
        }
    }
    handles.Dispose(alias);
    return error;
}

// Unsaved changes in the active document are dropped before the path is opened. The returned code
// is that of the opening.
SPErr ReloadDocumentPath(const char* path)
{
    CloseDocumentWithoutSaving();
    return OpenDocumentPath(path);
}

SPErr GetHostVersionText(char (&text)[kHostVersionBytes])
{
    char name[128] = "";
    std::uint32_t capacity = sizeof name;
    if (GetApplicationProperty(kClassApplication, kKeyHostName, name, &capacity))
        name[0] = 0;
    Descriptor version;
    DescriptorClassID versionClass = kKeyNull;
    std::int32_t major = 0, minor = 0, fix = 0;
    // The version arrives as a descriptor of its own, so its three numbers are read in a second
    // step. versionClass is passed because object values require extra.
    SPErr error = GetApplicationProperty(kClassApplication, kKeyHostVersion, version.Out(), &versionClass);
    if (!error && version.Get()) {
        GetDescriptorValue(version.Get(), kKeyMajor, &major, nullptr);
        GetDescriptorValue(version.Get(), kKeyMinor, &minor, nullptr);
        GetDescriptorValue(version.Get(), kKeyFix, &fix, nullptr);
    }
    // Written even after an error, with 0 for each number not read. IsOldHost searches this text
    // for " version: ", so the two must change together. The returned code covers the version, not
    // the name.
    std::snprintf(text, sizeof text, "%s version: %d.%d.%d", name, major, minor, fix);
    return error;
}
