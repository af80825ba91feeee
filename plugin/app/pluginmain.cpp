// The host's entry into the plug-in: PluginMain and the module entry, start-up,
// the About call and shut-down.
#include <cstring>

#include "plugin/app/documentevents.h"
#include "plugin/commands/plugincommands.h"
#include "plugin/host/pluginexport.h"
#include "plugin/host/pluginhost.h"
#include "plugin/host/pluginstate.h"
#include "plugin/app/pluginwindow.h"
#include "plugin/host/suiteholder.h"
#include "plugin/dialogs/uglydialog.h"

namespace {

constexpr DescriptorEventID kNotifiedEvents[] = {PSCode("Opn "), PSCode("Cls "), PSCode("slct"), PSCode("save")};

PIActionNotifyProc NotifierFor(DescriptorEventID event)
{
    if (event == PSCode("Opn "))
        return OnOpenNotify;
    if (event == PSCode("Cls "))
        return OnCloseNotify;
    return OnSelectNotify;
}

bool IsEqual(const char* a, const char* b)
{
    SPBasicSuite* basic = BasicSuite();
    return basic ? basic->IsEqual(a, b) != 0 : std::strcmp(a, b) == 0;
}

// Releases what a start-up made: the window (when it still exists), the host
// adaptor, the command object and the notifier registration.
void ReleaseRunningObjects()
{
    PluginState& plugin = Plugin();
    if (plugin.window) {
        HWND window = plugin.window->Window();
        if (window && IsWindow(window)) {
            RestoreWindowProc();
            DestroyWindow(window);
        }
        plugin.popup = nullptr;  // it went with the window's menu
    }
    delete plugin.host;
    plugin.host = nullptr;
    delete plugin.commands;
    plugin.commands = nullptr;
    delete plugin.notifiers;
    plugin.notifiers = nullptr;
    delete plugin.window;
    plugin.window = nullptr;
    plugin.started = false;
}

void PluginStartup()
{
    PluginState& plugin = Plugin();
    if (plugin.started && plugin.host && !plugin.host->WindowClosed())
        return;
    // A start after the window was closed begins afresh: the former objects
    // go and their notifiers are removed before new ones are added.
    ReleaseRunningObjects();
    try {
        plugin.window = new UglyDialog(GetActiveWindow());
        HWND window = CreatePluginWindow(*plugin.window);
        plugin.host = new PhotoshopHost(window, plugin.moduleInstance);
        plugin.commands = new PluginCommands(plugin.host);
        plugin.notifiers = new NotifierRegistration(plugin.pluginRef);
        InstallPluginMenu();
        plugin.started = true;
    } catch (...) {
        ReleaseRunningObjects();
        throw;
    }
}

// About before start-up: the dialog needs a window, an adaptor and a command
// object for the moment it is shown.
void ShowAboutUnstarted()
{
    UglyDialog window(GetActiveWindow());
    HWND handle = CreatePluginWindow(window);
    PhotoshopHost host(handle, Plugin().moduleInstance);
    PluginCommands commands(&host);
    try {
        commands.ShowAbout();
    } catch (...) {
        DestroyWindow(handle);
        throw;
    }
    DestroyWindow(handle);
}

void Shutdown()
{
    PluginState& plugin = Plugin();
    if (!plugin.started)
        return;
    if (plugin.window && plugin.window->Window() && IsWindow(plugin.window->Window()))
        DestroyWindow(plugin.window->Window());
    delete plugin.host;
    plugin.host = nullptr;
    delete plugin.commands;
    plugin.commands = nullptr;
    delete plugin.notifiers;  // removes the notifiers
    plugin.notifiers = nullptr;
    RestoreWindowProc();
    delete plugin.window;
    plugin.window = nullptr;
    plugin.popup = nullptr;
    plugin.started = false;
}

SPErr Dispatch(const char* caller, const char* selector, SPMessageData* message)
{
    PluginState& plugin = Plugin();
    if (IsEqual(caller, "SP Interface")) {
        if (IsEqual(selector, "About")) {
            if (plugin.window && plugin.commands && IsWindow(plugin.window->Window()))
                plugin.commands->ShowAbout();
            else
                ShowAboutUnstarted();
        } else if (IsEqual(selector, "Startup")) {
            PluginStartup();
        }
        // The host's suites go back at its last call, not only at the unload:
        // a Windows DLL whose thread-local objects the C++ run time must
        // destroy stays loaded after FreeLibrary until the thread ends, so its
        // detach comes when the host is gone. A later call acquires anew.
        if (IsEqual(selector, "Shutdown")) {
            Shutdown();
            ReleaseSuites();
        }
    }
    IsEqual(caller, "SP Access");
    if (IsEqual(caller, "PS Photoshop") && IsEqual(selector, "Do It"))
        PluginStartup();
    (void)message;
    return kSPNoError;
}

}  // namespace

PluginState& Plugin()
{
    static PluginState state;
    return state;
}

NotifierRegistration::NotifierRegistration(SPPluginRef plugin) : plugin(plugin)
{
    RegisterNotifiers(plugin);
}

NotifierRegistration::~NotifierRegistration()
{
    try {
        UnregisterNotifiers(plugin);
    } catch (...) {
        // A host without the control suite has no notifiers of ours to remove.
    }
}

void RegisterNotifiers(SPPluginRef plugin)
{
    for (DescriptorEventID event : kNotifiedEvents)
        ControlSuite().AddNotify(plugin, event, NotifierFor(event), nullptr);
}

void UnregisterNotifiers(SPPluginRef plugin)
{
    for (DescriptorEventID event : kNotifiedEvents)
        ControlSuite().RemoveNotify(plugin, event);
}

extern "C" PLUGIN_EXPORT SPErr PluginMain(const char* caller, const char* selector, void* data)
{
    auto* message = static_cast<SPMessageData*>(data);
    if (message) {
        SetBasicSuite(message->basic);
        Plugin().pluginRef = message->self;
    }
    if (!caller || !selector)
        return kSPNoError;
    // No failure crosses into the host: a suite that could not be acquired is
    // reported with the host's code, anything else as a bad parameter.
    try {
        return Dispatch(caller, selector, message);
    } catch (const SuiteError& failure) {
        return static_cast<SPErr>(failure.code);
    } catch (...) {
        return kSPBadParameterError;
    }
}

extern "C" PLUGIN_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    PluginState& plugin = Plugin();
    if (reason == DLL_PROCESS_ATTACH) {
        if (plugin.attachCount == 0)
            plugin.moduleInstance = instance;
        ++plugin.attachCount;
    } else if (reason == DLL_PROCESS_DETACH) {
        // The last detach is the unload: the host's suites go back while the
        // host still serves them.
        if (--plugin.attachCount == 0)
            ReleaseSuites();
    }
    return TRUE;
}
