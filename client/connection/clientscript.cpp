/*
 * Turns a comma-separated list of path prefixes into the script files they match, and supplies
 * plain default steps for loading and running them that a derived class can replace. The
 * constructor fills the list from the environment. LoadScripts then has FindScripts split each
 * entry into a folder and a name prefix, AddScriptFiles collects the matching files of that
 * folder, and LoadScript takes them one by one until one fails. LoginSSO follows the same path on
 * a second, short-lived object, so the scripts of this one take no part in it.
 */
#include "client/connection/clientscript.h"

#include <cstring>
#include <memory>

#include "client/connection/client.h"
#include "support/env/enviro.h"
#include "support/base/error.h"
#include "support/env/errorlog.h"
#include "support/files/filehelpers.h"
#include "support/files/filesys.h"
#include "client/connection/msgs_client.h"
#include "support/files/pathsys.h"

ClientScript::ClientScript(Client* c) : client(c)
{
    if (const char* paths = client->GetEnviro()->Get("TARNEXTENSIONS"))
        SetSearchPath(paths);
}

ClientScript::~ClientScript()
{
}

void ClientScript::SetSearchPath(const char* text)
{
    for (const char* p = text;;) {
        const char* end = std::strchr(p, ',');
        const char* stop = end ? end : p + std::strlen(p);
        const char* first = p;
        while (first < stop && *first == ' ')
            ++first;
        const char* last = stop;
        while (last > first && last[-1] == ' ')
            --last;
        // Blank entries are dropped, so " /a/x , ,/b/y" adds "/a/x" and "/b/y". FindScripts relies
        // on this when it reads the last character of an entry without checking its length.
        if (last > first)
            searchPaths.Put(StrPtr(first, static_cast<int>(last - first)));
        if (!end)
            break;
        p = end + 1;
    }
}

int ClientScript::ScriptTypeOf(const StrPtr& path)
{
    const char* text = path.Text();
    const char* last = std::strrchr(text, '.');
    if (!last || last == text)
        return 0;
    // Looks for the dot before the last one, so that both parts can be compared exactly:
    // "/x/sync.53.lua" gives "53" and "lua" and so type 1, while "sync.lua" has no second dot and
    // gives 0.
    const char* second = last - 1;
    while (second >= text && *second != '.')
        --second;
    if (second < text)
        return 0;
    const StrPtr middle(second + 1, static_cast<int>(last - second - 1));
    const StrPtr tail(last + 1, static_cast<int>(path.End() - last - 1));
    return middle == StrView("53") && tail == StrView("lua") ? 1 : 0;
}

void ClientScript::FindScripts(const StrPtr& /*baseDir*/, int, VarArray& found, Error* e)
{
    if (!HasSearchPaths())
        return;
    std::unique_ptr<PathSys> dir = PathSys::CreatePtr();
    if (const int set = client->GetEnviro()->GetCharSet())
        dir->SetCharSet(set);
    StrBuf ignored;
    for (int i = 0; i < searchPaths.Count(); ++i) {
        const StrBuf& entry = *searchPaths.Get(i);
        const char lastChar = entry[entry.Length() - 1];
        // An entry needs a name prefix after its folder: "/ext/my" stands for the files in /ext
        // whose names start with "my", while "/ext/" has no prefix and is skipped.
        if (lastChar == '/' || lastChar == '\\')
            continue;
        if (IsRelativePath(entry)) {
            // It would name files of the current directory, the workspace,
            // whose files come from the depot.
            if (ignored.Length())
                ignored << ", ";
            ignored << entry;
            continue;
        }
        dir->Set(entry);
        StrBuf name;
        if (!dir->UpOne(&name))
            continue;
        AddScriptFiles(*dir, name, found);
    }
    e->Clear();
    // The warning is reported on its own and not through e, so ignored entries do not keep
    // LoadScripts from loading the others.
    if (ignored.Length()) {
        Error warning;
        warning.Set(MsgClient::ExtensionRelativeIgnored) << ignored;
        ErrorLogger::Report(warning);
    }
}

void ClientScript::AddScriptFiles(const StrPtr& dir, const StrPtr& prefix, VarArray& found)
{
    std::unique_ptr<PathSys> candidate = PathSys::CreatePtr();
    std::unique_ptr<FileSys> lister = FileSys::CreatePtr(FST_DIRECTORY);
    lister->Set(dir);
    std::unique_ptr<StrArray> names(lister->ListDir());
    if (!names)
        return;
    // The sorted names settle the load order within one folder; between folders the order of the
    // entries decides.
    names->Sort(CaseMode == CASE_EXACT);
    for (int i = 0; i < names->Count(); ++i) {
        const StrBuf& name = *names->Get(i);
        if (!name.StartsWith(prefix.Text(), prefix.Length()))
            continue;
        candidate->JoinCanonical(dir, name);
        std::unique_ptr<FileSys> file = FileSys::CreatePtr(FST_BINARY);
        file->Set(*candidate);
        Error openError;
        file->Open(FOM_READ, &openError);
        if (openError.Test())
            continue;
        const int type = ScriptTypeOf(*candidate);
        file->Close(&openError);
        if (openError.Test())
            return;
        // The array holds bare pointers, so whoever calls FindScripts has to delete the entries.
        if (type)
            found.Put(new Entry{type, StrBuf(*candidate)});
    }
}

void ClientScript::LoadScripts(int mode, Error* e)
{
    VarArray found;
    FindScripts(client->GetCwd(), mode, found, e);
    bool loading = !e->Test();
    // The loop goes on after a failure, because each remaining entry still has to be taken over
    // and freed.
    for (int i = 0; i < found.Count(); ++i) {
        std::unique_ptr<Entry> entry(static_cast<Entry*>(found.Get(i)));
        if (loading)
            loading = LoadScript(*entry, e);  // a failure stops the loading
    }
}

bool ClientScript::LoadScript(const Entry& entry, Error* e)
{
    e->Set(MsgClient::ExtensionsUnavailable) << entry.path;
    return false;
}

ClientScript::Result ClientScript::Run(const char*, const char*, ClientUser*, bool, Error*)
{
    // With a count of 0, PASS and no error set, Client::RunTag goes on with the command as if
    // there were no hook.
    return Result{0, PASS};
}

std::unique_ptr<ClientScript> ClientScript::NewEmpty()
{
    auto fresh = std::make_unique<ClientScript>(client);
    // The constructor has just read TARNEXTENSIONS again, so its entries have to be removed here.
    fresh->searchPaths.Clear();
    return fresh;
}

ClientScript::SignOn ClientScript::LoginSSO(const StrPtr& entry, const StrPtr& data, StrBuf& result, int count,
                                            const std::vector<std::string>& words,
                                            const std::map<std::string, std::string>& variables, Error* e)
{
    // Only the extension named for sign-on, not those of TARNEXTENSIONS.
    std::unique_ptr<ClientScript> signOn = NewEmpty();
    signOn->SetSearchPath(entry.Text());
    signOn->LoadScripts(LOAD_NO_ASCENT, e);
    if (e->Test() || !signOn->LoadedCount())
        return SSO_NO_EXTENSION;
    return signOn->RunLoginSSO(data, result, count, words, variables, e);
}

ClientScript::SignOn ClientScript::RunLoginSSO(const StrPtr&, StrBuf&, int, const std::vector<std::string>&,
                                               const std::map<std::string, std::string>&, Error*)
{
    return SSO_NO_EXTENSION;
}
