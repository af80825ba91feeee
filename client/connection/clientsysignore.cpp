// The client's own control files, which no command may add: the settings
// files, the trust file and the ticket file.
#include <cstring>
#include <string_view>

#include "client/connection/client.h"
#include "client/connection/workspacefiles.h"
#include "client/mapping/mapendnames.h"
#include "client/mapping/maptable.h"
#include "support/base/debug.h"
#include "support/env/enviro.h"
#include "support/files/filehelpers.h"
#include "support/base/strutil.h"

namespace {

const char* const kDefaultPatterns[] = {".../.tarnenviro", ".../tarnenviro.txt", ".../.tarnconfig",
                                        ".../tarnconfig.txt"};

// Patterns and tested paths both go through here, so "C:\work\a" and "C:/work/a" compare as equal.
// The argument itself is left unchanged.
StrBuf Slashed(const StrPtr& path)
{
    StrBuf out(path);
    StrUtil::ReplaceChar(out.Text(), '\\', '/');
    return out;
}

// The last name of the path as the match reads it: up to a NUL, if any.
std::string_view LastName(const StrPtr& path)
{
    // The scan runs back from the end to the nearest separator of either kind:
    // "C:\work\.tarnconfig" gives ".tarnconfig", and a path ending in a separator gives an empty
    // name. The view points into path, so it must not outlive it.
    const char* text = path.Text();
    const void* nul = std::memchr(text, 0, static_cast<size_t>(path.Length()));
    const char* end = nul ? static_cast<const char*>(nul) : text + path.Length();
    const char* name = end;
    while (name > text && name[-1] != '/' && name[-1] != '\\')
        --name;
    return std::string_view(name, static_cast<size_t>(end - name));
}

// An empty pattern adds nothing. AddItem relies on this for words that have no pattern or have
// already added their entries themselves.
void Add(MapTable& list, const StrPtr& pattern, MapType type)
{
    if (pattern.Length())
        list.Insert(Slashed(pattern), StrView(""), type);
}

// Turns the words of the setting into entries of the list. It holds a pointer and a reference to
// objects of its caller, so both must outlive it; the home directory is read once, at
// construction.
class SystemIgnoreBuilder {
public:
    SystemIgnoreBuilder(Enviro* env, MapTable& list) : env(env), list(list) { env->HomeDir(&home); }

    void AddDefaults()
    {
        for (const char* p : kDefaultPatterns)
            Add(list, StrView(p), MapInclude);
        if (const StrPtr* file = env->EnviroFilePath())
            Add(list, *file, MapInclude);
        AddConfigFile();
    }

    void AddConfigFile()
    {
        const StrPtr config = env->ConfigFile();
        // The text "noconfig" is not a path and must not become a pattern.
        if (config != "noconfig")
            Add(list, config, MapInclude);
    }

    // One item of the port's system-ignore setting.
    void AddItem(const StrPtr& item)
    {
        // Reading the first character needs an item that is not empty, which the loop in
        // BuildSystemIgnoreList sees to.
        const bool exclude = item[0] == '!';
        const char* word = item.Text() + (exclude ? 1 : 0);
        const MapType type = exclude ? MapExclude : MapInclude;
        StrBuf pattern;
        if (!std::strncmp(word, "$home", 5)) {
            // Only the prefix is compared here, so the rest of the word follows the home
            // directory: "$home/x" becomes the home directory plus "/x". The other '$' words must
            // match in full.
            pattern << home << (word + 5);
        } else if (!std::strcmp(word, "$TARNENVIRO")) {
            if (const StrPtr* file = env->EnviroFilePath())
                pattern.Set(*file);
        } else if (!std::strcmp(word, "$TARNCONFIG")) {
            AddConfigFile();
        } else if (!std::strcmp(word, "$defaults")) {
            AddDefaults();
        } else if (!std::strcmp(word, "$none")) {
            // Drops what earlier items added, so the place of "$none" in the setting matters:
            // items after it still count.
            list.Clear();
        } else if (word[0] == '$') {
            // an unknown word adds nothing
        } else if (word[0] == '~') {
            pattern << home << (word + 1);
        } else if (word[0] == '*') {
            const char* sep = std::strpbrk(item.Text(), "/\\");
            if (sep)
                pattern << "..." << sep;
        } else {
            pattern.Set(word);
        }
        Add(list, pattern, type);
    }

private:
    Enviro* env;
    MapTable& list;
    StrBuf home;
};

}  // namespace

void WorkspaceFiles::BuildSystemIgnoreList()
{
    Enviro* enviro = client.GetEnviro();
    systemIgnore = std::make_unique<MapTable>();
    SystemIgnoreBuilder builder(enviro, *systemIgnore);

    StrBuf name("TARN_");
    const int start = name.Length();
    name << client.GetPort();
    StrUtil::ReplaceChar(name.Text() + start, '=', '@');
    name << "_SYSTEMIGNORE";
    // A setting for this port replaces the defaults, which then apply only if it contains
    // "$defaults". Even an empty setting counts, and the loop then adds nothing.
    if (const char* setting = enviro->GetNoRegistry(name.Text())) {
        for (const char* p = setting; *p;) {
            const char* end = std::strchr(p, ';');
            const int n = end ? static_cast<int>(end - p) : static_cast<int>(std::strlen(p));
            // Two semicolons in a row, or one at the start, give an empty item, which is skipped.
            if (n)
                builder.AddItem(StrBuf(StrPtr(p, n)));
            if (!end)
                break;
            p = end + 1;
        }
    } else {
        builder.AddDefaults();
    }

    // The trust and ticket files are added after the setting has been read, so a "$none" in it
    // can't drop them.
    Add(*systemIgnore, client.GetTrustFile(), MapInclude);
    const StrPtr& tickets = client.GetTicketFile();
    // A relative ticket path has no fixed directory, so only its last name is used, in any
    // directory: "conf/tickets.txt" gives ".../tickets.txt".
    if (IsRelativePath(tickets)) {
        const char* last = tickets.Text() + tickets.Length();
        while (last > tickets.Text() && last[-1] != '/' && last[-1] != '\\')
            --last;
        StrBuf pattern("...");
        pattern << "/" << last;
        Add(*systemIgnore, pattern, MapInclude);
    } else {
        Add(*systemIgnore, tickets, MapInclude);
    }
    if (DebugLevel(DT_MAP) > 4)
        systemIgnore->Dump("systemIgnore");
    // The end names are drawn from the list, so this must come after the last Add. The count
    // stored next tells IsSystemIgnored when the list is out of date.
    systemIgnoreNames = std::make_unique<MapEndNames>(*systemIgnore);
    systemIgnoreGeneration = enviro->ConfigLoadCount();
}

bool WorkspaceFiles::IsSystemIgnored(const StrPtr& path)
{
    // A changed load count means the configuration was read again and the patterns may differ, so
    // the list is dropped and built anew below.
    if (systemIgnore && systemIgnoreGeneration != client.GetEnviro()->ConfigLoadCount())
        systemIgnore.reset();
    if (!systemIgnore)
        BuildSystemIgnoreList();
    // The last name alone rules out paths that can't match, which spares them the slash conversion
    // and the full match.
    if (!systemIgnoreNames->MayEndWith(LastName(path)))
        return false;
    return systemIgnore->Match(0, Slashed(path)) != nullptr;
}
