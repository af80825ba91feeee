/*
 * Keeps the host adaptor's current document path in step with the host's open, close and select
 * events. An open takes the path from the event's descriptor, while a close or a select asks the
 * host for the active document. Only paths in drive form are recorded, and each notifier runs its
 * body inside Guarded.
 */
#include "plugin/app/documentevents.h"

#include "plugin/app/hostactions.h"
#include "plugin/commands/plugincommands.h"
#include "plugin/host/pluginhost.h"
#include "plugin/host/pluginstate.h"
#include "plugin/host/suiteholder.h"
#include "plugin/dialogs/uglydialog.h"

namespace {

// The host's event is over when a notifier returns: nothing may escape it.
template <class Body>
void Guarded(Body body)
{
    try {
        body();
    } catch (...) {
    }
}

// A failed query or a path without a drive form leaves the recorded path unchanged.
void RecordActiveDocument(PhotoshopHost& host)
{
    char path[kHostPathBytes];
    if (GetActiveDocumentPath(path) == kSPNoError && IsDrivePath(path))
        host.SetCurrentDocumentPath(path);
}

// The host's main window: the floating window's parent.
bool HostWindowVisible()
{
    UglyDialog* window = Plugin().window;
    return window && window->Parent() && IsWindowVisible(window->Parent());
}

}  // namespace

void HandleOpenedDocument(PIActionDescriptor descriptor)
{
    PluginState& plugin = Plugin();
    char path[kHostPathBytes];
    if (!plugin.host || !GetNotifiedFilePath(descriptor, path) || !IsDrivePath(path))
        return;
    plugin.host->SetCurrentDocumentPath(path);
    if (plugin.commands)
        plugin.commands->OnDocumentOpened();
}

void OnOpenNotify(DescriptorEventID, PIActionDescriptor descriptor, PIDialogPlayOptions, void*)
{
    Guarded([&] { HandleOpenedDocument(descriptor); });
}

void OnCloseNotify(DescriptorEventID, PIActionDescriptor, PIDialogPlayOptions, void*)
{
    Guarded([] {
        PluginState& plugin = Plugin();
        if (!plugin.host || !HostWindowVisible())
            return;
        // The close checks run before the path is recorded again, so they still find the path
        // recorded before this event.
        if (plugin.commands)
            plugin.commands->OnDocumentClosed();
        RecordActiveDocument(*plugin.host);
    });
}

void OnSelectNotify(DescriptorEventID, PIActionDescriptor, PIDialogPlayOptions, void*)
{
    Guarded([] {
        if (PhotoshopHost* host = Plugin().host)
            RecordActiveDocument(*host);
    });
}
