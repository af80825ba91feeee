// Extension objects: a script facade together with the data of whoever runs
// it. ExtensionClient is the client side: its scripts reach the running
// client through the table Orvel.Core.Client.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "script/engine/tarnscript.h"
#include "support/base/strbuf.h"

class Client;
class ClientApi;
class ClientUser;

// The value a script function returned, converted: nothing, a map of texts,
// a truth value, an integer or a text.
using ExtensionResult = std::variant<std::monostate, std::map<std::string, std::string>, bool, int, std::string>;

// What the caller of an extension gives its script. The client side uses
// only the last callable.
struct ExtensionCallerData {
    virtual ~ExtensionCallerData() = default;

    using Outcome = std::pair<bool, std::string>;
    std::function<void(const std::string&)> report = [](const std::string&) {};
    std::function<bool(const std::string&, long, long)> progress = [](const std::string&, long, long) { return true; };
    std::function<Outcome(const std::string&, std::function<bool(const std::string&)>)> transfer =
        [](const std::string&, std::function<bool(const std::string&)>) { return Outcome{true, {}}; };
    std::function<bool(long)> keepGoing = [](long) { return true; };
    std::function<Outcome(const std::string&)> check = [](const std::string&) { return Outcome{true, "Success"}; };
    std::function<Outcome(int, const std::string&)> checkCode = [](int, const std::string&) {
        return Outcome{true, "Success"};
    };
    std::function<Outcome(const std::map<std::string, std::string>&)> checkMap =
        [](const std::map<std::string, std::string>&) { return Outcome{true, "Success"}; };
    std::function<bool(const std::string&, const std::string&, int)> compare =
        [](const std::string&, const std::string&, int) { return false; };
    // Called by RunCallBack after a failed call.
    std::function<void()> afterFailure = [] {};

    StrBuf bytes1, bytes2;
    std::string text1, text2, text3, text4;
    std::vector<std::string> texts;
    std::string text5;
    std::unordered_map<std::string, std::string> values;
};

// The caller data of a client extension.
struct ExtensionCallerDataC : ExtensionCallerData {
    using SignOn = std::function<int(const StrPtr& data, StrBuf& result, int count,
                                     const std::vector<std::string>& words,
                                     const std::map<std::string, std::string>& variables, Error* e)>;

    std::string command;     // GetVar "func": the command of the last hook call
    std::string scriptPath;  // the %extName% of the extension's messages
    Client* client = nullptr;
    ClientUser* user = nullptr;  // only while a hook runs
    SignOn loginSSO;             // runs the script's "loginSSO"
};

class Extension : public tarnscript {
public:
    class extImpl;
    class extImpl53;

    // Takes over the caller data.
    Extension(int kind, int apiLevel, ExtensionCallerData* data, Error* e);
    ~Extension() override;

    virtual void LoadBindings(Error* e);
    bool LoadFile(const char* path, Error* e) { return tarnscript::LoadFile(path, e); }
    ExtensionResult RunCallBack(const char* name, Error* e);
    ExtensionCallerData* GetCallerData() { return callerData.get(); }

protected:
    std::unique_ptr<extImpl> implementation;
    std::unique_ptr<ExtensionCallerData> callerData;
};

class Extension::extImpl {
public:
    explicit extImpl(Extension* owner) : extension(owner) {}
    virtual ~extImpl() = default;
    virtual void LoadBindings(Error* e) = 0;
    virtual ExtensionResult RunCallBack(const char* name, Error* e) = 0;

protected:
    Extension* extension;
};

class Extension::extImpl53 : public Extension::extImpl {
public:
    using extImpl::extImpl;
    void LoadBindings(Error*) override {}
    ExtensionResult RunCallBack(const char* name, Error* e) override;
};

class ExtensionClient : public Extension {
public:
    class extImpl53client;

    ExtensionClient(int kind, int apiLevel, ExtensionCallerDataC* data, Error* e);
    ~ExtensionClient() override;

    ExtensionCallerDataC* ClientData() { return static_cast<ExtensionCallerDataC*>(callerData.get()); }
    // Takes EnableExtensions and DisableExtensions out of the script's
    // ClientApi type: an extension cannot switch extensions on or off.
    void RemoveExtensionControls();
};

class ExtensionClient::extImpl53client : public Extension::extImpl53 {
public:
    explicit extImpl53client(ExtensionClient* owner) : extImpl53(owner), client(owner) {}
    void LoadBindings(Error* e) override { LoadClientBindings(e); }
    void LoadClientBindings(Error* e);

private:
    ExtensionClient* client;
};

// The Lua forms of ClientApi::EnableExtensions (true when it failed) and
// ClientApi::DisableExtensions.
bool EnableExtensionsBinding(ClientApi& api);
void DisableExtensionsBinding(ClientApi& api);
