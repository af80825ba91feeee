// PluginHost: what the command object and the dialogs know of the host
// application; PhotoshopHost is the adaptor for Adobe Photoshop.
#pragma once

#include "plugin/host/pluginui.h"
#include "support/base/strbuf.h"

// A pure interface: callers reach the application through it without depending on the concrete
// adaptor.
class PluginHost {
public:
    virtual const WCHAR* GetApplicationName() = 0;
    virtual const WCHAR* GetPluginVersion() = 0;
    virtual const WCHAR* GetTitle() = 0;
    virtual const WCHAR* GetHostVersion() = 0;
    virtual int HasOpenDocument() = 0;
    virtual bool GetCurrentDocumentPath(StrBuf& wide) = 0;
    virtual bool IsDocumentDirty() = 0;
    virtual int SaveDocument() = 0;
    virtual int ReloadDocument() = 0;
    virtual void OpenDocument(const StrBuf& wide) = 0;
    virtual bool SupportsFileReferences() = 0;
    virtual bool SupportsMultipleDocuments() = 0;
    // The plug-in window that owns every dialog, and the module they load from.
    virtual HWND Window() = 0;
    virtual HINSTANCE ModuleInstance() = 0;

protected:
    // Protected and non-virtual: nobody can delete an adaptor through this interface, so its owner
    // must hold the concrete type.
    ~PluginHost() = default;
};

// Holds its window and module handles as plain values and does not release them when destroyed.
class PhotoshopHost final : public PluginHost {
public:
    PhotoshopHost(HWND window, HINSTANCE instance) : window(window), instance(instance) {}
    ~PhotoshopHost() = default;

    const WCHAR* GetApplicationName() override;
    const WCHAR* GetPluginVersion() override;
    const WCHAR* GetTitle() override;
    const WCHAR* GetHostVersion() override;
    int HasOpenDocument() override;
    bool GetCurrentDocumentPath(StrBuf& wide) override;
    bool IsDocumentDirty() override;
    int SaveDocument() override;
    int ReloadDocument() override;
    void OpenDocument(const StrBuf& wide) override;
    // Fixed answers for this host, independent of the current document.
    bool SupportsFileReferences() override { return false; }
    bool SupportsMultipleDocuments() override { return true; }
    HWND Window() override { return window; }
    HINSTANCE ModuleInstance() override { return instance; }

    // Stores the path as the UTF-8 bytes it receives, and CurrentDocumentPath returns them
    // unconverted. GetCurrentDocumentPath fills a wide buffer instead, so the two results are not
    // interchangeable.
    void SetCurrentDocumentPath(const char* utf8) { currentDocumentPath.Set(utf8); }
    const StrBuf& CurrentDocumentPath() const { return currentDocumentPath; }
    // False until SetWindowClosed changes it; the class does not derive it from the window handle.
    bool WindowClosed() const { return windowClosed; }
    void SetWindowClosed(bool closed) { windowClosed = closed; }

private:
    HWND window;
    HINSTANCE instance;
    StrBuf currentDocumentPath;
    bool windowClosed = false;
};
