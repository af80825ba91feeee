// The stand-in host: loading, selectors, the basic and action control
// suites, the document model and the notifiers.
#include "tools/pshost/pshost.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/win32/fileapi.h"
#include "platform/win32/unicode.h"
#include "tools/pshost/hostsystem.h"
#include "tools/pshost/suites.h"

namespace pshost {

namespace {

// The file of an open event sits under this key in both directions: Perform reads the alias from
// it when the plug-in plays "Opn ", and UserOpen puts the path there for the notifiers.
constexpr DescriptorKeyID kNull = PSCode("null");

// One registration made through AddNotify. Fire matches on the event alone; self matters only for
// removal. Nothing rejects a duplicate, so a proc registered twice for an event is called twice.
struct Notifier {
    SPPluginRef self;
    DescriptorEventID event;
    PIActionNotifyProc proc;
    void* data;
};

// The message every selector carries: the common head, then room for the
// action parameters of "Do It", which this host never fills.
struct Message {
    SPMessageData head;
    void* actionParameters;
};

// The array reference admits only literals of four characters plus the terminator, so a short code
// must be padded with spaces, as in "Ttl ", or it does not compile.
Value Typed(const char (&type)[5]) {
    Value v;
    v.type = PSCode(type);
    return v;
}

Value Integer(std::int32_t n) {
    Value v = Typed("long");
    v.integer = n;
    return v;
}

// Strings and file paths share the text field; only the type tells them apart, "TEXT" by default
// and "alis" for a path.
Value Text(std::string text, const char (&type)[5] = "TEXT") {
    Value v = Typed(type);
    v.text = std::move(text);
    return v;
}

Value Boolean(bool b) {
    Value v = Typed("bool");
    v.boolean = b;
    return v;
}

Host* gCurrent = nullptr;
// The suite procs are plain functions with no context argument, so this is how they find the
// host's state. It is null outside a Host's lifetime, and the procs that need it then return
// kSPBadParameterError.
Host::Impl* gServed = nullptr;

// A path the host can read and write: a file that exists, and whether it is writable.
bool FileState(const std::string& windowsPath, bool* writable) {
    // The first call only measures, the second converts. Because the length is passed explicitly,
    // n does not count a terminator; the string supplies its own for the attribute query.
    int n = MultiByteToWideChar(CP_UTF8, 0, windowsPath.data(), static_cast<int>(windowsPath.size()), nullptr, 0);
    std::basic_string<WCHAR> wide(static_cast<std::size_t>(n), 0);
    MultiByteToWideChar(CP_UTF8, 0, windowsPath.data(), static_cast<int>(windowsPath.size()), wide.data(), n);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    // A directory counts as no file. On this path the writable flag is left untouched, so callers
    // must not read it after false.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    *writable = !(attributes & FILE_ATTRIBUTE_READONLY);
    return true;
}

}  // namespace

struct Host::Impl {
    Library* library = nullptr;
    HINSTANCE instance = nullptr;
    SPPluginMainProc entry = nullptr;
    // Only the address is used: it gives the plug-in a non-null reference to itself, which the
    // host never looks behind.
    int selfToken = 0;
    SPPluginRef self = reinterpret_cast<SPPluginRef>(&selfToken);
    HWND mainWindow = nullptr;
    std::string hostName = "Adobe Photoshop";
    int major = 24, minor = 1, fix = 0;
    std::vector<Document> documents;  // the last is the active one
    std::map<std::string, SPErr> suiteFailures;
    // Acquisitions not yet released, by suite name; the version plays no part in the count.
    std::map<std::string, int> acquired;
    std::vector<Notifier> notifiers;
    // Holds failed events too, with their result codes. Events the user causes are not recorded
    // here.
    std::vector<PlayedEvent> played;
    SPBasicSuite basic{};

    // The pointer lasts only until the document list changes; opening, closing or activating a
    // document can invalidate it.
    Document* Active() { return documents.empty() ? nullptr : &documents.back(); }

    // The comparison is exact, so paths that differ only in case or in the kind of slash are
    // different documents.
    int IndexOf(const std::string& path) const {
        for (std::size_t i = 0; i < documents.size(); ++i) {
            if (documents[i].path == path) return static_cast<int>(i);
        }
        return -1;
    }

    // The index must be valid. The others keep their order: activating index 0 of A, B, C gives B,
    // C, A.
    void Activate(std::size_t index) {
        Document d = documents[index];
        documents.erase(documents.begin() + static_cast<std::ptrdiff_t>(index));
        documents.push_back(std::move(d));
    }

    void Fire(DescriptorEventID event, std::vector<std::pair<DescriptorKeyID, Value>> keys) {
        // Callbacks may add or remove notifiers, which would upset a walk over the live list, so
        // the matches are copied first. A notifier removed by an earlier callback of the same
        // event is therefore still called, and one added is not.
        std::vector<Notifier> matching;
        for (const Notifier& n : notifiers) {
            if (n.event == event) matching.push_back(n);
        }
        for (const Notifier& n : matching) {
            // Each callback gets a descriptor of its own, so changes made by one do not reach the
            // next.
            auto* d = new Descriptor;
            d->keys = keys;
            PIActionDescriptor handle = Objects().Add(d);
            n.proc(event, handle, plugInDialogDontDisplay, n.data);
            // The callback may already have freed its descriptor. The handle is looked up again,
            // and d is deleted only if it is still registered, which avoids freeing it twice.
            if (Objects().Get(handle)) {
                Objects().live.erase(d);
                delete d;
            }
        }
    }

    std::vector<std::pair<DescriptorKeyID, Value>> ApplicationKeys() const {
        // The version is a nested object rather than a string; with the default fields it holds
        // 24, 1 and 0.
        Value version = Typed("Objc");
        version.classId = PSCode("null");
        version.object = {{PSCode("VrsM"), Integer(major)}, {PSCode("VrsN"), Integer(minor)}, {PSCode("VrsF"), Integer(fix)}};
        return {{PSCode("NmbD"), Integer(static_cast<std::int32_t>(documents.size()))},
                {PSCode("HstN"), Text(hostName)},
                {PSCode("HstV"), version}};
    }

    std::vector<std::pair<DescriptorKeyID, Value>> DocumentKeys(const Document& d) const {
        // Either slash ends the folder part: "W:\art\a.psd" has the title "a.psd", and a path
        // without a slash is its own title.
        std::size_t slash = d.path.find_last_of("\\/");
        return {{PSCode("FilR"), Text(d.path, "alis")},
                {PSCode("IsDr"), Boolean(d.dirty)},
                {PSCode("Ttl "), Text(slash == std::string::npos ? d.path : d.path.substr(slash + 1))}};
    }

    // Answers a query about the application or the active document. An enumerated "Ordn"/"Trgt"
    // part chooses which, and a property part narrows the answer to one key. Errors leave *result
    // as it was, unlike Play, which clears it first.
    SPErr Get(PIActionDescriptor* result, PIActionReference reference) {
        Reference* r = Objects().Get(reference);
        if (!r || !result) return kSPBadParameterError;
        DescriptorKeyID property = 0;
        DescriptorClassID target = 0;
        for (const ReferencePart& part : r->parts) {
            if (part.isProperty) {
                property = part.property;
            } else if (part.enumerated.type == PSCode("Ordn") && part.enumerated.value == PSCode("Trgt")) {
                target = part.desiredClass;
            }
        }
        std::vector<std::pair<DescriptorKeyID, Value>> keys;
        if (target == PSCode("capp")) {
            keys = ApplicationKeys();
        } else if (target == PSCode("Dcmn")) {
            if (!Active()) return kNoDocumentError;
            keys = DocumentKeys(*Active());
        } else {
            return kSPUnimplementedError;
        }
        if (property) {
            // A property the target does not have leaves an empty descriptor and still reports
            // success.
            std::erase_if(keys, [&](const auto& k) { return k.first != property; });
        }
        auto* d = new Descriptor;
        d->keys = std::move(keys);
        *result = Objects().Add(d);
        return kSPNoError;
    }

    // Writes nothing to disk; saving only clears the dirty flag. A read-only file refuses, while a
    // path with no file behind it counts as saved.
    SPErr Save(Document& d) {
        bool writable = true;
        if (FileState(d.path, &writable) && !writable) return kWriteProtectedError;
        d.dirty = false;
        return kSPNoError;
    }

    // Applies an event the plug-in plays to the document model, filling in the record's path and
    // saving choice along the way so that they are kept even when the event fails.
    SPErr Perform(DescriptorEventID event, const Descriptor* in, PlayedEvent& record) {
        if (event == PSCode("Opn ")) {
            const Value* alias = in ? in->Find(kNull) : nullptr;
            if (!alias || alias->type != PSCode("alis")) return kSPBadParameterError;
            record.path = alias->text;
            int at = IndexOf(alias->text);
            // A document that is already open is just brought to the front, without looking at the
            // disk.
            if (at >= 0) {
                Activate(static_cast<std::size_t>(at));
                return kSPNoError;
            }
            bool writable = true;
            if (!FileState(alias->text, &writable)) return kFileNotFoundError;
            documents.push_back({alias->text, false});
            return kSPNoError;
        }
        if (event == PSCode("Cls ") || event == PSCode("save")) {
            const Value* saving = in ? in->Find(PSCode("Svng")) : nullptr;
            // Zero stands for a missing choice or one that is not an enumeration.
            record.saving = saving && saving->type == PSCode("enum") ? saving->enumerated.value : 0;
            Document* active = Active();
            if (!active) return kNoDocumentError;
            record.path = active->path;
            bool save = event == PSCode("save") || record.saving == PSCode("Ys  ");
            if (save) {
                // Returning here keeps the document open when closing with "Ys  " meets a
                // read-only file. Any other choice closes it and drops unsaved changes.
                if (SPErr e = Save(*active)) return e;
            }
            if (event == PSCode("Cls ")) documents.pop_back();
            return kSPNoError;
        }
        return kSPUnimplementedError;
    }

    // Runs an event for the plug-in and logs it. No notifier fires for it; only the User methods
    // call Fire.
    SPErr Play(PIActionDescriptor* result, DescriptorEventID event, PIActionDescriptor descriptor,
               PIDialogPlayOptions options) {
        if (result) *result = nullptr;
        const Descriptor* in = descriptor ? Objects().Get(descriptor) : nullptr;
        // A stale or foreign handle is refused before anything is recorded, so such calls do not
        // appear in PlayedEvents.
        if (descriptor && !in) return kSPBadParameterError;
        PlayedEvent record{event, options, {}, 0, 0};
        record.result = Perform(event, in, record);
        played.push_back(record);
        if (record.result == kSPNoError && result) {
            // The result repeats the input's keys, or is empty when the event came without a
            // descriptor.
            auto* out = new Descriptor;
            if (in) out->keys = in->keys;
            *result = Objects().Add(out);
        }
        return record.result;
    }
};

namespace {

const PSActionControlProcs kControl = {
    /*Play*/ [](PIActionDescriptor* result, DescriptorEventID event, PIActionDescriptor descriptor,
                PIDialogPlayOptions options) -> SPErr {
        return gServed ? gServed->Play(result, event, descriptor, options) : kSPBadParameterError;
    },
    /*Get*/ [](PIActionDescriptor* result, PIActionReference reference) -> SPErr {
        return gServed ? gServed->Get(result, reference) : kSPBadParameterError;
    },
    /*AddNotify*/ [](SPPluginRef self, DescriptorEventID event, PIActionNotifyProc proc, void* data) -> SPErr {
        if (!gServed || !proc) return kSPBadParameterError;
        gServed->notifiers.push_back({self, event, proc, data});
        return kSPNoError;
    },
    /*RemoveNotify*/ [](SPPluginRef self, DescriptorEventID event) -> SPErr {
        if (!gServed) return kSPBadParameterError;
        // Removes every matching registration at once, and succeeds even when there was none.
        std::erase_if(gServed->notifiers, [&](const Notifier& n) { return n.self == self && n.event == event; });
        return kSPNoError;
    },
};

struct SuiteEntry {
    const char* name;
    std::int32_t version;
    const void* table;
};

const SuiteEntry kSuites[] = {
    {kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion, &DescriptorSuite()},
    {kPSActionControlSuite, kPSActionControlSuiteVersion, &kControl},
    {kPSActionReferenceSuite, kPSActionReferenceSuiteVersion, &ReferenceSuite()},
    {kPSHandleSuite, kPSHandleSuiteVersion, &HandleSuite()},
};

// Name and version must both match an entry. A failure set by FailSuite is looked up first, so it
// wins for any version of that name.
SPErr AcquireSuite(const char* name, std::int32_t version, const void** suite) {
    if (!gServed || !name || !suite) return kSPBadParameterError;
    auto failure = gServed->suiteFailures.find(name);
    if (failure != gServed->suiteFailures.end()) return failure->second;
    for (const SuiteEntry& s : kSuites) {
        if (std::strcmp(s.name, name) == 0 && s.version == version) {
            *suite = s.table;
            ++gServed->acquired[name];
            return kSPNoError;
        }
    }
    return kSPSuiteNotFoundError;
}

SPErr ReleaseSuite(const char* name, std::int32_t) {
    if (!gServed || !name) return kSPBadParameterError;
    auto it = gServed->acquired.find(name);
    // Releasing more often than acquiring is an error, which keeps the count from going below
    // zero.
    if (it == gServed->acquired.end() || it->second == 0) return kSPBadParameterError;
    --it->second;
    return kSPNoError;
}

SPBoolean IsEqual(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0 ? 1 : 0; }

}  // namespace

Host::Host() : impl_(std::make_unique<Impl>()) {
    // The suite procs reach the host through one pair of globals, so a second Host would take over
    // the first one's calls.
    assert(!gCurrent && "one Host at a time");
    gCurrent = this;
    gServed = impl_.get();
    impl_->basic = {AcquireSuite, ReleaseSuite, IsEqual};
    impl_->mainWindow = CreateHostWindow();
    SetActiveWindow(impl_->mainWindow);
}

Host::~Host() {
    // Must come first: code that runs as the library unloads may still call the suites, which need
    // gServed and the state behind it.
    Unload();
    DestroyWindow(impl_->mainWindow);
    gCurrent = nullptr;
    gServed = nullptr;
}

Host* Host::Current() { return gCurrent; }

// The previous plug-in is unloaded even if the new one then fails to load. The fields are set only
// once the entry point is found, so a failure leaves the host with nothing loaded.
bool Host::Load(const std::string& libraryPath, std::string* error) {
    Unload();
    Library* library = OpenLibrary(libraryPath, error);
    if (!library) return false;
    auto entry = reinterpret_cast<SPPluginMainProc>(LibrarySymbol(library, "PluginMain"));
    if (!entry) {
        if (error) *error = libraryPath + " does not export PluginMain";
        CloseLibrary(library);
        return false;
    }
    impl_->library = library;
    impl_->instance = LibraryInstance(library);
    impl_->entry = entry;
    return true;
}

// Takes an entry point already in the process. No library is stored, so Unload later just forgets
// it.
void Host::UseEntry(SPPluginMainProc entry, HINSTANCE instance) {
    Unload();
    impl_->entry = entry;
    impl_->instance = instance;
}

// Can be called repeatedly, and sends no shutdown selector. Documents, played events and suite
// counts stay, so they can be examined afterwards.
void Host::Unload() {
    if (impl_->library) {
        CloseLibrary(impl_->library);  // the plug-in's exit-time releases reach the basic suite here
    }
    impl_->library = nullptr;
    impl_->entry = nullptr;
    impl_->instance = nullptr;
}

bool Host::Loaded() const { return impl_->entry != nullptr; }
HINSTANCE Host::Instance() const { return impl_->instance; }

SPErr Host::Send(const char* caller, const char* selector) {
    if (!impl_->entry) return kSPBadParameterError;
    // The message lives on the stack and is valid only during this call.
    Message message{{kSPValidMessage, impl_->self, nullptr, &impl_->basic}, nullptr};
    return impl_->entry(caller, selector, &message);
}

SPErr Host::Startup() { return Send("SP Interface", "Startup"); }
SPErr Host::About() { return Send("SP Interface", "About"); }
SPErr Host::Shutdown() { return Send("SP Interface", "Shutdown"); }
SPErr Host::DoIt() { return Send("PS Photoshop", "Do It"); }

HWND Host::MainWindow() const { return impl_->mainWindow; }
void Host::SetMainWindowVisible(bool visible) { ShowWindow(impl_->mainWindow, visible ? SW_SHOW : SW_HIDE); }

void Host::SetHostName(std::string name) { impl_->hostName = std::move(name); }
void Host::SetHostVersion(int major, int minor, int fix) {
    impl_->major = major;
    impl_->minor = minor;
    impl_->fix = fix;
}

// Unlike an open played by the plug-in, this does not check that the file exists. The model
// changes before the event fires, so a notifier that asks for the active document gets this one.
SPErr Host::UserOpen(const std::string& path) {
    int at = impl_->IndexOf(path);
    if (at >= 0) {
        impl_->Activate(static_cast<std::size_t>(at));
    } else {
        impl_->documents.push_back({path, false});
    }
    impl_->Fire(PSCode("Opn "), {{kNull, Text(path, "alis")}});
    return kSPNoError;
}

SPErr Host::UserClose() {
    if (!impl_->Active()) return kNoDocumentError;
    // Closes without saving, even when the document is dirty.
    impl_->documents.pop_back();
    impl_->Fire(PSCode("Cls "), {});
    return kSPNoError;
}

SPErr Host::UserSelect(const std::string& path) {
    int at = impl_->IndexOf(path);
    if (at < 0) return kNoDocumentError;
    impl_->Activate(static_cast<std::size_t>(at));
    // Fires even when the document was already the active one.
    impl_->Fire(PSCode("slct"), {});
    return kSPNoError;
}

SPErr Host::UserSave() {
    Document* active = impl_->Active();
    if (!active) return kNoDocumentError;
    // A refused save fires no event, so notifiers hear only of saves that succeeded.
    if (SPErr e = impl_->Save(*active)) return e;
    impl_->Fire(PSCode("save"), {{PSCode("In  "), Text(active->path, "alis")}});
    return kSPNoError;
}

void Host::UserEdit() {
    if (Document* active = impl_->Active()) active->dirty = true;
}

// Hides the window, then closes from the active document backwards with one "Cls " event each. It
// neither sends the shutdown selector nor unloads the plug-in.
void Host::Quit() {
    SetMainWindowVisible(false);
    while (impl_->Active()) UserClose();
}

const std::vector<Document>& Host::Documents() const { return impl_->documents; }
const Document* Host::ActiveDocument() const { return impl_->documents.empty() ? nullptr : &impl_->documents.back(); }

void Host::FailSuite(const std::string& name, SPErr code) { impl_->suiteFailures[name] = code; }
void Host::ClearSuiteFailures() { impl_->suiteFailures.clear(); }

const std::vector<PlayedEvent>& Host::PlayedEvents() const { return impl_->played; }

int Host::NotifierCount(DescriptorEventID event) const {
    return static_cast<int>(std::count_if(impl_->notifiers.begin(), impl_->notifiers.end(),
                                          [&](const Notifier& n) { return n.event == event; }));
}

// Sums what is still held over all names: a suite acquired twice and released once counts as 1.
int Host::AcquiredSuites() const {
    int total = 0;
    for (const auto& [name, count] : impl_->acquired) total += count;
    return total;
}

int Host::LiveObjects() const { return static_cast<int>(Objects().live.size()); }

}  // namespace pshost
