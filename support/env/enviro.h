// The lookup of named settings: configuration files found upward from a
// directory, the process environment, the environment file and the registry
// (user key, then machine key), each with a fixed precedence; and the writing
// of settings into the environment file or the registry.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/win32/registry.h"
#include "support/files/filesys.h"
#include "support/base/strarray.h"
#include "support/base/secrettext.h"
#include "support/base/strbuf.h"
#include "support/base/vararray.h"

class Error;

// Where a value came from; a lower number is a better source.
enum EnviroItemType {
    ENV_CONFIG = 1,    // configuration file (TARNCONFIG)
    ENV_RESERVED = 2,  // never produced
    ENV_SYSTEM = 3,    // process environment
    ENV_ENVIRO = 4,    // environment file (TARNENVIRO)
    ENV_USER = 5,      // registry, user key
    ENV_MACHINE = 6,   // registry, machine key, or an operating-system pseudo-variable
    ENV_UNSET = 7,     // looked up and found nowhere
    ENV_NEW = 8,       // not yet looked up
};

struct EnviroItem {
    StrBuf name;
    SecretBuf value;  // may be a password (TARNPASSWD): wiped when replaced or dropped
    EnviroItemType type = ENV_NEW;
    StrBuf origin;  // the settings file that supplied the value
};

struct EnviroRegKey {
    HKEY root = nullptr;
    char* subKey = nullptr;  // owned
};

class Enviro {
public:
    Enviro();
    // Copies the resolved items and the registry keys; the copy has no
    // configuration or environment file of its own until it loads them.
    Enviro(const Enviro& other);
    Enviro& operator=(const Enviro&) = delete;
    ~Enviro();

    // Reads the configuration files (TARNCONFIG) from `dir` upward. Tunables
    // that weaken the server check or leak secrets are refused from them;
    // the warnings go to e, or to the error log when e is null.
    void LoadConfig(const StrPtr& dir, Error* e = nullptr);

    // The value, or null when it is empty or unset; valid until the table changes.
    const char* Get(const char* name);
    // A value only from the process environment or the environment file.
    const char* GetNoRegistry(const char* name);
    bool IsFromRegistry(const char* name);
    // Stores the variable in the environment file when there is one, else in
    // the user key of the registry; an empty value removes it.
    void Set(const char* name, const char* value, Error* e);

    // The last configuration file read (the farthest up), or "noconfig".
    StrPtr ConfigFile() const;
    int64_t ConfigLoadCount() const { return configLoadCount; }
    // The environment file, or null when there is none.
    const StrPtr* EnviroFilePath();
    void SetEnviroFile(const char* path);

    void SetCharSet(int set);
    int GetCharSet() const { return charset; }

    // USERPROFILE, else the Windows directory, without a trailing separator.
    bool HomeDir(StrBuf* out);

    static bool IsKnownVariable(const char* name);

    // Finds or creates the item and resolves it.
    EnviroItem& Lookup(const char* name);

private:
    void EnsureItems();
    EnviroItem* Find(const char* name) const;
    EnviroItem& FindOrAdd(const char* name);
    void DropItems(int fromType);
    void Resolve(EnviroItem& item);
    bool ReadEnvironment(const char* name, StrBuf& out) const;
    bool ReadRegistry(const EnviroRegKey& key, const char* name, StrBuf& out) const;
    bool ReadVersion(const char* name, StrBuf& out) const;
    void LoadEnviroFile();
    void ReadSettingsFile(FileSys* file, EnviroItemType type, StrBuf* refused);
    void SetVariable(const char* name, const char* value, Error* e);
    bool UpdateEnviroFile(const char* name, const char* value, Error* e);
    bool Unicode() const;

    VarArray* items = nullptr;  // of owned EnviroItem
    StrBuf configFile;
    StrArray configFiles;
    StrBuf enviroFile;
    int64_t configLoadCount = 0;
    EnviroRegKey userKey;
    EnviroRegKey machineKey;
    int charset = 0;
};

// Reads one line of a settings file without its line end, joining the pieces
// in which a line longer than the file buffer arrives, so that the tail of a
// long value is never taken for a line of its own. False at the end.
bool ReadSettingsLine(FileSys* file, StrBuf* line, Error* e);

// The C run time's current locale name; out is left alone when there is none.
void CurrentLocale(StrBuf* out);
