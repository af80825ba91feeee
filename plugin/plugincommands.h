// PluginCommands: the command object behind the plug-in's menu and the
// host's document events. It keeps what the plug-in knows between commands:
// the last result, the document's file status, the settings, the password
// for old servers and what it learned of the server.
#pragma once

#include <exception>

#include "plugin/filestatus.h"
#include "plugin/menustate.h"
#include "plugin/pluginsettings.h"
#include "plugin/pluginui.h"
#include "plugin/resultlist.h"
#include "support/strbuf.h"

class FileTypeFilterList;
class PluginHost;

class PluginCommands {
public:
    explicit PluginCommands(PluginHost* host);
    ~PluginCommands();
    PluginCommands(const PluginCommands&) = delete;
    PluginCommands& operator=(const PluginCommands&) = delete;

    // Shows a failure in the plug-in's error box; a connection failure
    // switches the plug-in off-line.
    void ShowError(const std::exception& failure);
    // Makes the document's folder current, keeping the former one; false when
    // the folder does not fit the folder buffer (nothing changed then).
    bool EnterDocumentDirectory();
    void RestoreDirectory();

    MenuState* GetMenuState();
    void SetPassword(const WCHAR* text);

    void ShowLastResult();
    void ShowOptions();
    void ShowAbout();
    void ShowHelp();
    void ToggleServerOnline();

    void OnDocumentOpened();
    void OnDocumentClosed();

    int ServerOnline() const { return serverOnline; }
    PluginHost* Host() const { return host; }
    PluginSettings& Settings() { return *settings; }
    ResultList& Results() { return results; }
    FileStatus& Status() { return fileStatus; }

    // A message box owned by the plug-in window.
    int Message(const WCHAR* text, const WCHAR* caption, UINT type);

private:
    static constexpr int kFolderUnits = 260;

    ResultList results;
    PluginHost* host;
    FileStatus fileStatus;
    PluginSettings* settings;
    StrBuf password;
    bool loginMode = false;
    StrBuf currentFile;
    WCHAR savedFolder[kFolderUnits] = {0};
    int serverOnline;
    bool submitFMode = false;
};
