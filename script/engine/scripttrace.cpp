// Line tracing of the Lua engine.
#include <cstring>
#include <lua.hpp>

#include "script/engine/impl53.h"
#include "script/engine/scriptfile.h"
#include "support/files/filesys.h"
#include "script/engine/msgs_script.h"
#include "support/files/pathsys.h"

using Debug = tarnscript::impl53::Debug;

size_t Debug::FnvHash::operator()(const std::string& s) const
{
    // The 64-bit FNV-1a hash: each byte is mixed in by xor before the multiplication.
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : s) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return static_cast<size_t>(hash);
}

Debug::Debug()
{
    thread << CurrentThreadId();
}

Debug::~Debug()
{
    if (!file)
        return;
    stamp = PreciseTime::Now();
    line.Clear();
    AppendPrefix();
    line << "End of script\n\n";
    // A destructor has no caller to report to, so write and close errors are dropped.
    Error ignored;
    file->Write(line.Text(), line.Length(), &ignored);
    file->Close(&ignored);
}

void Debug::AppendPrefix()
{
    line << static_cast<int64_t>(stamp.Seconds()) << "." << static_cast<int64_t>(stamp.Nanoseconds()) << " "
         << thread << " " << scriptName << " ";
}

bool Debug::WriteLine(Error* e)
{
    file->Write(line.Text(), line.Length(), e);
    return !e->Test();
}

void Debug::Enable(const char* name, const char* directory, Error* e)
{
    enabled = 1;
    scriptName = name ? name : "";
    auto path = PathSys::CreatePtr();
    path->JoinCanonical(StrView(directory), StrView(".tarn-debug-tracing.txt"));
    file = FileSys::CreatePtr(FST_ATEXT);
    file->Set(*path);
    file->Open(FOM_RW, e);
    if (e->Test()) {
        // A null file is what TraceCB and the destructor test, so a failed open turns tracing
        // output off although enabled stays 1.
        file.reset();
        return;
    }
    stamp = PreciseTime::Now();
    line.Clear();
    AppendPrefix();
    line << "Start of script\n";
    WriteLine(e);
}

const std::vector<std::string>* Debug::SourceLines(const std::string& name, bool isFile, Error* e)
{
    auto found = sources.find(name);
    if (found != sources.end())
        return &found->second;
    // A chunk loaded from text has no file to read. Null without an error tells TraceCB to go on
    // and print "unknown".
    if (!isFile)
        return nullptr;

    StrBuf text, why;
    if (!ReadScriptFile(name.c_str(), text, why)) {
        StrBuf message;
        message << "tarnscript::impl53::Debug::TraceCB() could not open source file '" << name.c_str()
                << "': " << why;
        e->Set(MsgScript::ScriptError) << message;
        return nullptr;
    }
    // The cache entry is made only after a successful read, so a failure is not remembered as an
    // empty file.
    std::vector<std::string>& lines = sources[name];
    const char* p = text.Text();
    const char* end = p + text.Length();
    // Splits at newlines and drops them: "a\nb" and "a\nb\n" both give two lines. A last line
    // without a newline is kept.
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
        const char* stop = nl ? nl : end;
        lines.emplace_back(p, stop);
        p = nl ? nl + 1 : end;
    }
    return &lines;
}

bool Debug::TraceCB(lua_State* L, lua_Debug* ar, Error* e)
{
    // Lua reports "Lua" for functions, "main" for a chunk's top level and "C" for C functions, so
    // only code inside Lua functions is traced. True means the script goes on.
    if (!file || !lua_getinfo(L, "nSl", ar) || std::strcmp(ar->what, "Lua") != 0)
        return true;
    // A chunk loaded from text has the text as its source: show Lua's short
    // form of it instead.
    bool isFile = ar->source[0] == '@';
    std::string sourceName = isFile ? ar->source + 1 : ar->short_src;
    // Embedded modules are loaded as "@Internal/<name>". They are skipped before depth changes, so
    // their calls do not indent the script's own lines.
    if (sourceName.rfind("Internal/", 0) == 0)
        return true;

    const std::vector<std::string>* lines = SourceLines(sourceName, isFile, e);
    if (e->Test())
        return false;

    int number;
    switch (ar->event) {
    case LUA_HOOKCALL:
    case LUA_HOOKTAILCALL:
        number = ar->linedefined;
        // Counted before printing, so a call line is indented like the body it enters; a return is
        // counted down first and is indented like its caller.
        ++depth;
        break;
    case LUA_HOOKRET:
        number = ar->lastlinedefined;
        --depth;
        break;
    case LUA_HOOKLINE:
        number = ar->currentline;
        break;
    default:
        return true;
    }
    // Lua gives -1 when it has no line information; depth has been updated by then.
    if (number == -1)
        return true;

    stamp = PreciseTime::Now();
    line.Clear();
    // The source name gets a line of its own only when it differs from that of the last traced
    // event.
    if (sourceName != lastFile) {
        lastFile = sourceName;
        AppendPrefix();
        line << sourceName.c_str() << "\n";
    }
    AppendPrefix();
    char field[16];
    snprintf(field, sizeof(field), "%5d ", number);
    line << field;
    // Keeps at least one marker: returning from the outermost traced function takes depth from 1
    // to 0, and it is put back to 1.
    if (depth < 1)
        depth = 1;
    for (int i = 0; i < depth; ++i)
        line << ">>> ";
    line << " ";
    bool known = lines && number > 0 && static_cast<size_t>(number) <= lines->size();
    line << (known ? (*lines)[number - 1].c_str() : "unknown") << "\n";
    return WriteLine(e);
}
