/*
 * Decides whether a path is ignored, using built-in defaults and the rules of ignore files found
 * in its directory and above. Each query first has Build bring the current rule list up to date
 * and then has Match try the path against it; the first rule that decides wins. Rule lines are
 * translated into full path patterns, stored last line first, and cached by file path. Build
 * avoids work by comparing the new directory with lastDir and foundDir, so foundDir must keep
 * describing the list in hand.
 */
#include "client/mapping/ignore.h"

#include <memory>

#include "client/mapping/mapjoin.h"
#include "support/base/debug.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "support/files/pathsys.h"
#include "support/base/strutil.h"

namespace {

const char kFileMarker[] = "#FILE ";
const char kLineMarker[] = "#LINE ";
const char kSenseless[] = "### SENSELESS JUXTAPOSITION ";

// Every "**" of an emitted pattern is a dots wildcard.
void StarsToDots(StrBuf& s)
{
    StrBuf out;
    StrUtil::Replace(out, s, StrView("**"), StrView("..."));
    s.Set(out);
}

void ReplaceChar(StrBuf& s, char from, char to) { StrUtil::ReplaceChar(s.Text(), from, to); }

// Whether dir is path or one of its ancestors, under the case mode: the
// match must end on a component boundary.
bool IsUnder(const StrPtr& path, const StrPtr& dir)
{
    if (!dir.Length() || path.Length() < dir.Length())
        return false;
    if (StrPtr(dir).CompareNCaseMode(path) != 0)
        return false;
    // The prefix "C:\ws" also fits "C:\wsx", but the next character there is "x" and not a
    // separator, so that path is not under it. A dir that already ends in a separator, such as
    // "C:\", needs no further test.
    return path.Length() == dir.Length() || IsPathSeparator(dir[dir.Length() - 1]) || IsPathSeparator(path[dir.Length()]);
}

bool SameDir(const StrPtr& a, const StrPtr& b) { return !StrPtr::CompareCaseMode(a.Text(), b.Text()); }

void Parent(StrBuf& out, const StrPtr& path)
{
    std::unique_ptr<PathSys> p(PathSys::Create());
    p->Set(path);
    p->UpOne(nullptr);
    out.Set(*p);
}

}  // namespace

// ---- rule arrays ----

bool IgnoreRule::IsMarker() const
{
    const StrPtr t = pattern.Text();
    return t.StartsWith(kFileMarker, 6) || t.StartsWith(kLineMarker, 6);
}

int IgnorePtrArray::Compare(const void* a, const void* b) const
{
    return static_cast<const IgnoreRule*>(a)->pattern.Compare(static_cast<const IgnoreRule*>(b)->pattern);
}

IgnoreArray::~IgnoreArray()
{
    for (int i = 0; i < Count(); ++i)
        Destroy(Get(i));
}

void IgnoreArray::Destroy(void* rule) const { delete static_cast<IgnoreRule*>(rule); }

// Stores a copy that this array owns and destroys, so callers may pass a rule on the stack, as
// FillRules does.
void IgnoreArray::Append(const IgnoreRule* rule)
{
    auto* copy = new IgnoreRule;
    copy->pattern.Set(rule->pattern.Text(), rule->pattern.caseMode);
    copy->keep = rule->keep;
    Put(copy);
}

// ---- the file cache ----

int IgnoreTable::Compare(const void* a, const void* b) const
{
    // Paths are compared under the case mode, so where case folds, two spellings of one path share
    // an entry.
    return StrPtr::CompareCaseMode(static_cast<const File*>(a)->path.Text(), static_cast<const File*>(b)->path.Text());
}

void* IgnoreTable::Copy(const void* key) const
{
    auto* from = static_cast<const File*>(key);
    auto* f = new File;
    f->path.Set(from->path);
    // An entry gets a rule array even when the key has none. Build and FullBuild call Count on
    // cached rules without a null test and depend on this.
    f->rules = new IgnoreArray;
    if (from->rules)
        for (int i = 0; i < from->rules->Count(); ++i)
            f->rules->Append(from->rules->Rule(i));
    return f;
}

void IgnoreTable::Delete(void* element) const
{
    auto* f = static_cast<File*>(element);
    delete f->rules;
    delete f;
}

void IgnoreTable::Describe(void* element, StrBuf& out) const
{
    auto* f = static_cast<File*>(element);
    out.Set(f->path);
    out << " (" << (f->rules ? f->rules->Count() : 0) << " rules)";
}

const IgnoreTable::File* IgnoreTable::Find(const StrPtr& path) const
{
    File key;
    key.path.Set(path);
    return static_cast<const File*>(Get(&key));
}

// The key only borrows the caller's rules for the length of the call. Both callers add a path only
// after Find has missed it, so no entry whose rules may be in the current list is replaced.
const IgnoreTable::File* IgnoreTable::Add(const StrPtr& path, const IgnoreArray* rules)
{
    File key;
    key.path.Set(path);
    key.rules = const_cast<IgnoreArray*>(rules);
    Error e;
    return static_cast<const File*>(Put(&key, &e, InsertOrReplace));
}

// ---- translating rule lines ----

void Ignore::TranslateRule(const StrPtr& rule, int line, const StrPtr& prefix, StrArray* out)
{
    StrBuf r(rule);
    bool senseless = std::strstr(r.Text(), "*****") || std::strstr(r.Text(), "...");
    StrBuf lead;
    // The text goes in front of the "!" as well, so FillRules does not take the entry for a keep
    // rule, and the pattern no longer begins like a path.
    if (senseless)
        lead.Append(kSenseless);
    if (r[0] == '!') {
        r.Set(r.Text() + 1);
        lead.Append("!");
    }
    bool anchored = IsPathSeparator(r[0]);
    if (anchored)
        r.Set(r.Text() + 1);

    int stars = 0;
    while (r[stars] == '*')
        ++stars;
    bool hasStar = std::strchr(r.Text(), '*') != nullptr;
    bool starAfterLead = std::strchr(r.Text() + stars, '*') != nullptr;
    bool dirRule = r.Length() && IsPathSeparator(r[r.Length() - 1]);

    StrBuf f, s;
    f << lead << prefix << r;
    s << lead << prefix << "...";
    if (anchored || !stars)
        s << "\\" << r;
    else
        s << (r.Text() + stars);
    if (dirRule) {
        f << "...";
        s << "...";
    }

    auto emit = [&](const StrBuf& first, const StrBuf& second) {
        // The first form is left out when the stars at the start are the only ones, because the
        // dots of the second form already cover it. An anchored rule has only the first form,
        // since it must not match deeper down.
        bool both = anchored || !hasStar || starAfterLead;
        if (both)
            StarsToDots(*out->Put(first));
        if (!anchored)
            StarsToDots(*out->Put(second));
    };
    emit(f, s);
    // The test needs f with its stars still in place, which is why emit changes the copies in out
    // and not f or s. A rule ending in "**" already reaches everything below, so it gets no second
    // pair.
    if (!dirRule && !f.EndsWith("**", 2)) {
        f << "\\...";
        s << "\\...";
        emit(f, s);
    }
    // The marker follows the patterns of its line; once FillRules has reversed the entries, it
    // stands in front of them.
    StrBuf* marker = out->Put();
    *marker << kLineMarker << line << ":" << rule;
}

void Ignore::FillRules(IgnoreArray* rules, const char* fileMarker, const StrArray& entries)
{
    IgnoreRule marker;
    StrBuf text(kFileMarker);
    text << fileMarker;
    marker.pattern.Set(text);
    rules->Append(&marker);
    // Going backwards puts the last line of the file first. As the first rule that decides wins, a
    // later "!keep.txt" overrides an earlier "*.txt".
    for (int i = entries.Count() - 1; i >= 0; --i) {
        StrBuf e(*entries.Get(i));
        IgnoreRule rule;
        if (e[0] == '!') {
            e.Set(e.Text() + 1);
            rule.keep = true;
        }
        // Patterns are kept with forward slashes, and Match converts the path in the same way
        // before comparing.
        ReplaceChar(e, '\\', '/');
        rule.pattern.Set(e);
        rules->Append(&rule);
    }
}

void Ignore::LoadDefaults()
{
    StrArray entries;
    int line = 1;
    if (configName.Length()) {
        StrBuf rule("**\\");
        rule << configName;
        StrArray mine;
        TranslateRule(rule, line++, StrPtr::Empty, &mine);
        // Everything below a directory named like the file is not its business.
        StrBuf below("...\\");
        below << configName << "\\...";
        for (int i = 0; i < mine.Count(); ++i)
            if (*mine.Get(i) != below)
                entries.Put(*mine.Get(i));
    }
    TranslateRule(StrView("**\\.tarnroot"), line, StrPtr::Empty, &entries);
    defaults = new IgnoreArray;
    FillRules(defaults, "- defaults", entries);
}

const IgnoreArray* Ignore::ReadIgnoreFile(const StrPtr& path, const StrPtr& prefix)
{
    // A path in the cache is answered without touching the disk. That includes files that could
    // not be opened, which are stored below with an empty rule array, so the result is not null.
    if (const IgnoreTable::File* cached = cache.Find(path))
        return cached->rules;

    StrArray entries;
    std::unique_ptr<FileSys> f(FileSys::Create(static_cast<FileSysType>(0x3001)));
    f->Set(path);
    Error e;
    f->Open(FOM_READ, &e);
    IgnoreArray rules;
    if (!e.Test()) {
        StrBuf dirPrefix(prefix);
        if (dirPrefix.Length() && !IsPathSeparator(dirPrefix[dirPrefix.Length() - 1]))
            dirPrefix << "\\";
        StrBuf line;
        int number = 0;
        int got;
        while ((got = f->ReadLine(&line, &e)) != 0) {
            ++number;
            line.TrimSpaces();
            if (!line.Length() || line[0] == '#')
                continue;
            // This has to come before slashes are turned round: otherwise "/#foo" would become
            // "\#foo", be taken for an escaped "#" and lose its anchor.
            if (line[0] == '\\' && line[1] == '#')
                line.Set(line.Text() + 1);
            ReplaceChar(line, '/', '\\');
            TranslateRule(line, number, dirPrefix, &entries);
            // A negative result still comes with a line, so the loop ends only after that line has
            // been translated.
            if (got < 0)
                break;
        }
        Error ce;
        f->Close(&ce);
        FillRules(&rules, path.Text(), entries);
    }
    return cache.Add(path, &rules)->rules;
}

// ---- building the rule list ----

Ignore::~Ignore()
{
    DropList();
}

void Ignore::SetCurrent(IgnorePtrArray* list)
{
    delete current;
    current = list;
    // The index is built from the list it serves, with positions into it, so it must go whenever
    // the list changes. Decide builds a new one when needed.
    index.reset();
}

void Ignore::DropList()
{
    // The list goes first, because rules of the defaults were put into it.
    SetCurrent(nullptr);
    delete defaults;
    defaults = nullptr;
}

void Ignore::SetNames(const StrPtr& list)
{
    namesText.Set(list);
    names.Clear();
    StrBuf text(list);
    if (std::strchr(text.Text(), ';')) {
        ReplaceChar(text, '/', '\\');
        for (const char* p = text.Text(); *p;) {
            const char* end = std::strchr(p, ';');
            int n = end ? static_cast<int>(end - p) : static_cast<int>(std::strlen(p));
            if (n)
                names.Put()->Set(p, n);
            p += n + (end ? 1 : 0);
        }
    } else if (text.Length()) {
        names.Put(text);
    }
    // Names without a backslash are looked for in each directory upward; the others are read once,
    // as they stand. "a.txt;C:\x\b.txt" gives a relativeCount of 1.
    relativeCount = 0;
    for (int i = 0; i < names.Count(); ++i)
        relativeCount += !std::strchr(names.Get(i)->Text(), '\\');
}

void Ignore::Build(const StrPtr& path, const StrPtr& list, const char* config)
{
    if (config) {
        if (configName != config) {
            // The defaults contain a rule for the config name, so a different name needs both them
            // and the list built again.
            DropList();
            configName.Set(config);
        }
    } else if (!configName.Length()) {
        DropList();
    }
    if (!defaults)
        LoadDefaults();
    bool trace = DebugLevel(DT_MAP) > 4;

    if (list == "unset") {
        if (!current || !current->Count()) {
            auto* list = new IgnorePtrArray;
            for (int i = 0; i < defaults->Count(); ++i)
                list->Append(defaults->Rule(i));
            SetCurrent(list);
        }
        return;
    }

    // A changed name list makes the rules in hand stale.
    if (list != namesText) {
        SetNames(list);
        // With no current list neither shortcut below applies, and control reaches FullBuild.
        SetCurrent(nullptr);
    }

    StrBuf dir;
    Parent(dir, path);

    if (current && lastDir.Length()) {
        if (SameDir(dir, lastDir)) {
            if (trace)
                DebugOutput::Printf("Ignore optimization - same directory: %s\n", dir.Text());
            return;
        }
        // The last walk went up from lastDir and met its first file with rules at foundDir. A
        // directory between the two has none of its own: with lastDir C:\ws\a\b and foundDir
        // C:\ws, the list also serves C:\ws\a.
        if (lastDir.Length() > dir.Length() && IsUnder(lastDir, dir) && foundDir.Length() && IsUnder(dir, foundDir)) {
            lastDir.Set(dir);
            if (trace)
                DebugOutput::Printf("Ignore optimization - higher directory, higher than last found ignorefile: %s vs %s\n",
                                    dir.Text(), foundDir.Text());
            return;
        }
    }

    lastDir.Set(dir);

    // The list in hand holds the files from foundDir upwards: it serves
    // when no directory between D and foundDir has a file with rules.
    if (relativeCount && current) {
        std::unique_ptr<PathSys> walk(PathSys::Create());
        std::unique_ptr<PathSys> joined(PathSys::Create());
        walk->Set(dir);
        bool rebuild = false;
        for (;;) {
            // Leaving foundDir's tree forces a rebuild, while reaching foundDir itself proves the
            // list good. With foundDir C:\ws and dir C:\ws\a\b, b and a are probed and the walk
            // ends at C:\ws.
            if (foundDir.Length() && !IsUnder(*walk, foundDir)) {
                rebuild = true;
                break;
            }
            if (foundDir.Length() && SameDir(*walk, foundDir))
                break;
            for (int i = 0; i < names.Count() && !rebuild; ++i) {
                const StrBuf* name = names.Get(i);
                if (std::strchr(name->Text(), '\\'))
                    continue;
                joined->JoinCanonical(*walk, *name);
                // A cached file matters only if it has rules. One that merely exists forces a
                // rebuild without being read here, and an absent one is cached as empty, so later
                // walks need not ask the disk again.
                if (const IgnoreTable::File* cached = cache.Find(*joined))
                    rebuild = cached->rules->Count() > 0;
                else if (FileSys::Exists(joined->Text()))
                    rebuild = true;
                else
                    cache.Add(*joined, nullptr);
            }
            if (rebuild || !walk->UpOne(nullptr))
                break;
        }
        if (!rebuild) {
            if (trace)
                DebugOutput::Printf("Ignore optimization - lower directory, no additional ignorefiles: %s\n",
                                    dir.Text());
            return;
        }
    }
    FullBuild(dir);
}

// The order of the list sets precedence: defaults first, then each name in its given order, and
// for a relative name the nearest directory before those above it.
void Ignore::FullBuild(const StrPtr& dir)
{
    auto* list = new IgnorePtrArray;
    for (int i = 0; i < defaults->Count(); ++i)
        list->Append(defaults->Rule(i));
    int files = 0;
    bool relativeRules = false;
    StrBuf newFound;
    std::unique_ptr<PathSys> walk(PathSys::Create());
    std::unique_ptr<PathSys> joined(PathSys::Create());
    auto add = [&](const IgnoreArray* rules) {
        for (int r = 0; r < rules->Count(); ++r)
            list->Append(rules->Rule(r));
        ++files;
    };
    for (int i = 0; i < names.Count(); ++i) {
        const StrBuf* name = names.Get(i);
        if (std::strchr(name->Text(), '\\')) {
            const IgnoreArray* rules = ReadIgnoreFile(*name, StrPtr::Empty);
            if (rules->Count())
                add(rules);
            continue;
        }
        walk->Set(dir);
        do {
            joined->JoinCanonical(*walk, *name);
            const IgnoreArray* rules = ReadIgnoreFile(*joined, *walk);
            if (rules->Count()) {
                add(rules);
                // Every walk starts at dir and goes up, so a longer path is a deeper directory.
                // newFound ends as the deepest one with rules under any name.
                if (!relativeRules || walk->Length() > newFound.Length())
                    newFound.Set(*walk);
                relativeRules = true;
            }
        } while (walk->UpOne(nullptr));
    }

    bool trace = DebugLevel(DT_MAP) > 4;
    // Without a relative file here the old list can stay. Its relative rules carry their own
    // directory as a prefix, so they do not match files elsewhere, and the defaults and files
    // named by full path do not depend on dir.
    if (relativeRules || !current) {
        if (trace)
            DebugOutput::Printf("Ignore %sbuilt - %d new files, %d lines: %s\n", current ? "re" : "", files,
                                list->Count(), dir.Text());
        SetCurrent(list);
        foundDir.Set(newFound);
    } else {
        if (trace)
            DebugOutput::Printf("Ignore not rebuilt - no new files found: %s\n", dir.Text());
        delete list;
    }
    // Both branches above leave current set, and PrintList uses it without a test.
    if (DebugLevel(DT_MAP) > 3)
        PrintList();
}

void Ignore::PrintList() const
{
    DebugOutput::Printf("\n\tIgnore list:\n\n");
    for (int i = 0; i < current->Count(); ++i) {
        const IgnoreRule* r = current->Rule(i);
        DebugOutput::Printf("\t%s%s\n", r->keep ? "!" : "", r->pattern.Chars());
    }
    DebugOutput::Printf("\n");
}

// ---- matching ----

StrPtr Ignore::FileOf(int position) const
{
    // FillRules puts the file marker in front of a file's rules, so the nearest one at or before
    // the position names the source.
    for (int i = position; i >= 0; --i) {
        const StrPtr t = current->Rule(i)->pattern.Text();
        if (t.StartsWith(kFileMarker, 6))
            return StrPtr(t.Text() + 6, t.Length() - 6);
    }
    return StrPtr::Empty;
}

const IgnoreRule* Ignore::Decide(const StrBuf& q, bool asDir, MapTable* dirTable, int* at)
{
    auto decides = [&](const IgnoreRule* r) {
        MapParams params;
        return r->pattern.MatchWhole(q.Text(), &params) ||
               (asDir && r->keep && MapTable::Overlaps(dirTable, 0, r->pattern.Text()));
    };
    if (asDir) {
        // Any keep rule may overlap the directory: every rule is tried.
        for (int i = 0; i < current->Count(); ++i) {
            const IgnoreRule* r = current->Rule(i);
            if (!r->IsMarker() && decides(r)) {
                *at = i;
                return r;
            }
        }
        return nullptr;
    }
    if (!index)
        index = std::make_unique<IgnoreIndex>(*current);
    index->Candidates(std::string_view(q.Text(), q.Length()), &candidates);
    // The first candidate that decides is returned, so the candidates have to come in list order
    // for precedence to hold.
    for (int i : candidates) {
        if (decides(current->Rule(i))) {
            *at = i;
            return current->Rule(i);
        }
    }
    return nullptr;
}

bool Ignore::Match(const StrPtr& path, bool asDir)
{
    StrBuf q(path);
    ReplaceChar(q, '\\', '/');
    std::unique_ptr<MapTable> dirTable;
    if (asDir) {
        // The closing slash lets a pattern such as "C:/ws/build/..." match the directory itself
        // and not only its contents.
        if (!q.Length() || q[q.Length() - 1] != '/')
            q << "/";
        dirTable = std::make_unique<MapTable>();
        StrBuf below(q);
        below << "...";
        dirTable->Insert(below, StrPtr::Empty, MapInclude);
    }
    int trace = DebugLevel(DT_MAP);
    const char* kind = asDir ? "dir" : "file";
    int at = -1;
    // With no list or no deciding rule the path is not ignored; at is set only when a rule is
    // returned.
    const IgnoreRule* r = current ? Decide(q, asDir, dirTable.get(), &at) : nullptr;
    if (r) {
        if (trace > 2)
            DebugOutput::Printf("\n\t%s[%s]\n\tmatch[%s%s]%s\n\tignore[%s]\n\n", kind, q.Text(), r->keep ? "+" : "-",
                                r->pattern.Chars(), r->keep ? "KEEP" : "REJECT", FileOf(at).Text());
        return !r->keep;
    }
    if (trace > 2)
        DebugOutput::Printf("\n\t%s[%s]\n\tmatch[+NONE]KEEP\n\tignore[NONE]\n\n", kind, q.Text());
    return false;
}

bool Ignore::IsIgnored(const StrPtr& path, const StrPtr& list, const char* config)
{
    Build(path, list, config);
    return Match(path, false);
}

bool Ignore::IsIgnoredDir(const StrPtr& path, const StrPtr& list, const char* config)
{
    // Build works from the parent of path, so for C:\ws\build the search for ignore files starts
    // in C:\ws, and one inside build has no say about build itself.
    Build(path, list, config);
    return Match(path, true);
}
