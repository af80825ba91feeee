// The plug-in's process-wide state: one instance per loaded module, touched
// only on the host's user-interface thread.
#pragma once

#include "platform/host/pssuites.h"
#include "plugin/host/pluginui.h"

class PhotoshopHost;
class PluginCommands;
class UglyDialog;

// Exists while the document-event notifiers are registered.
class NotifierRegistration {
public:
    explicit NotifierRegistration(SPPluginRef plugin);
    ~NotifierRegistration();
    NotifierRegistration(const NotifierRegistration&) = delete;
    NotifierRegistration& operator=(const NotifierRegistration&) = delete;

private:
    SPPluginRef plugin;
};

struct PluginState {
    HINSTANCE moduleInstance = nullptr;
    int attachCount = 0;
    SPPluginRef pluginRef = nullptr;
    bool started = false;
    UglyDialog* window = nullptr;
    PhotoshopHost* host = nullptr;
    PluginCommands* commands = nullptr;
    NotifierRegistration* notifiers = nullptr;
    HMENU popup = nullptr;
    WNDPROC previousWindowProc = nullptr;
};

PluginState& Plugin();

void RegisterNotifiers(SPPluginRef plugin);
void UnregisterNotifiers(SPPluginRef plugin);
