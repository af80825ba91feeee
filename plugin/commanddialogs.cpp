#include "plugin/commanddialogs.h"

#include "plugin/plugincommands.h"
#include "plugin/widetext.h"

namespace {

// The plug-in's dialogs for these questions live in their own files; until
// one is part of the build its question is answered with Cancel, after
// saying so, so that no command goes on as if the user had agreed.
class PluginDialogs final : public CommandDialogs {
public:
    INT_PTR AskPassword(PluginCommands& owner, const WCHAR*, const WCHAR*, StrBuf&) override
    {
        return Missing(owner, WIDE("password"));
    }
    INT_PTR AskResolve(PluginCommands& owner, int&) override { return Missing(owner, WIDE("resolve")); }
    INT_PTR AskAddCheckIn(PluginCommands& owner) override { return Missing(owner, WIDE("add and check in")); }
    INT_PTR AskNewerRevision(PluginCommands& owner, const WCHAR*, const WCHAR*, const WCHAR*, int&) override
    {
        return Missing(owner, WIDE("newer revision"));
    }
    INT_PTR AskCheckIn(PluginCommands& owner, TarnwickConnection&, ResultList&, const WCHAR*, int,
                       CheckInAnswers&) override
    {
        return Missing(owner, WIDE("Check In"));
    }
    INT_PTR BrowseDepot(PluginCommands& owner, FileTypeFilterList&, StrBuf&) override
    {
        return Missing(owner, WIDE("Open From"));
    }
    INT_PTR ShowHistory(PluginCommands& owner, ResultList&, int&, StrBuf&) override
    {
        return Missing(owner, WIDE("File History"));
    }

private:
    static INT_PTR Missing(PluginCommands& owner, const WCHAR* name)
    {
        StrBuf text;
        SetWide(text, WIDE("The "));
        AppendWide(text, name);
        AppendWide(text, WIDE(" dialog is not part of this build; the command stops here."));
        owner.Message(WideText(text), WIDE("Tarnlink - Error"), MB_OK | MB_ICONERROR);
        return 0;
    }
};

}  // namespace

CommandDialogs& PluginCommandDialogs()
{
    static PluginDialogs dialogs;
    return dialogs;
}
