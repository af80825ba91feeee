// The stand-in Photoshop host: loads a plug-in shared library by its entry
// point PluginMain, sends it the host's selectors, serves the basic, action
// descriptor, action reference, action control and handle suites over a
// model of open documents, and fires the document-event notifiers when the
// (scripted) user opens, closes, selects or saves a document.
//
// One Host is current at a time: the suites are plain C function tables, so
// they reach the model through the current Host. Everything runs on the
// calling thread, as the real host's user-interface thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/pssuites.h"
#include "platform/ui/uiwindow.h"

namespace pshost {

// The host's own error codes for what a played event cannot do.
inline constexpr SPErr kNoDocumentError = -25920;    // no document is open
inline constexpr SPErr kFileNotFoundError = -43;     // 'Opn ' of a path that does not exist
inline constexpr SPErr kWriteProtectedError = -61;   // saving a read-only file

struct Document {
    std::string path;  // Windows form, UTF-8 ("C:\work\a.psd")
    bool dirty = false;
};

// One event a plug-in played, as the host understood it.
struct PlayedEvent {
    DescriptorEventID event;
    PIDialogPlayOptions options;
    std::string path;           // 'Opn ': the alias under 'null'
    DescriptorEnumID saving;    // 'Cls ' and 'save': the 'Svng' value, 0 when absent
    SPErr result;
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The Host whose suites are being served, or null.
    static Host* Current();

    // Loads the shared library, calls its DllMain (when it exports one, with
    // C linkage) with DLL_PROCESS_ATTACH and finds PluginMain. False with a
    // reason when the library or its entry point is missing.
    bool Load(const std::string& libraryPath, std::string* error);
    // Uses an entry point linked into the caller instead of a library.
    void UseEntry(SPPluginMainProc entry, HINSTANCE instance = nullptr);
    // DllMain with DLL_PROCESS_DETACH, then unloads the library; the basic
    // suite stays served until the library is gone, so its exit-time
    // releases reach the host.
    void Unload();
    bool Loaded() const;
    HINSTANCE Instance() const;

    // Selectors; each returns PluginMain's result.
    SPErr Startup();   // ("SP Interface", "Startup")
    SPErr About();     // ("SP Interface", "About")
    SPErr Shutdown();  // ("SP Interface", "Shutdown")
    SPErr DoIt();      // ("PS Photoshop", "Do It")
    SPErr Send(const char* caller, const char* selector);

    // The host's main window: the active window the plug-in's windows hang
    // from. Hidden while the host quits.
    HWND MainWindow() const;
    void SetMainWindowVisible(bool visible);

    // What 'capp' reports: 'HstN' and 'HstV' ('VrsM', 'VrsN', 'VrsF').
    void SetHostName(std::string name);
    void SetHostVersion(int major, int minor, int fix);

    // The user's actions; each fires the notifiers registered for its event.
    // Events a plug-in plays fire none: it handles its own. Opening a path
    // that is open already only selects it, as the real host does.
    SPErr UserOpen(const std::string& path);
    SPErr UserClose();  // the active document, without saving
    SPErr UserSelect(const std::string& path);
    SPErr UserSave();  // the active document
    void UserEdit();   // marks the active document dirty
    // Hides the main window and closes every document, as quitting does.
    void Quit();

    const std::vector<Document>& Documents() const;
    const Document* ActiveDocument() const;  // null when none is open

    // Failure injection: AcquireSuite of that suite name answers code.
    void FailSuite(const std::string& name, SPErr code = kSPSuiteNotFoundError);
    void ClearSuiteFailures();

    // Recordings.
    const std::vector<PlayedEvent>& PlayedEvents() const;
    int NotifierCount(DescriptorEventID event) const;
    // Suites acquired and not released, and suite objects (descriptors,
    // references, handles) made and not freed.
    int AcquiredSuites() const;
    int LiveObjects() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace pshost
