// Helpers of the TLS tests, header-only so that the net and rpc tests can
// share them: keys and certificates made by the openssl tool at test time
// (nothing secret is committed), a TARNSSLDIR with owner-only files, an
// `openssl s_server` peer, and loopback pairs of our own endpoints.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/netendpoint.h"
#include "net/netutils.h"
#include "net/nettransport.h"
#include "net/ssltransport.h"
#include "platform/win32/winsock.h"
#include "support/base/error.h"
#include "support/base/tunables.h"
#include "testlib/errortext.h"
#include "testlib/hostprocess.h"
#include "testlib/testlib.h"

namespace ssltest {

inline std::string Openssl(const std::string& args, std::string_view input = {})
{
    testlib::ToolResult r = testlib::RunTool("openssl " + args + " 2>/dev/null", input);
    EXPECT_EQ(r.status, 0) << "openssl " << args;
    return r.out;
}

// Key and certificate files of the process, made on first use and removed
// at exit.
class Certs {
public:
    static Certs& Get()
    {
        static Certs certs;
        return certs;
    }
    std::string Path(const std::string& name) const { return dir.HostPath(name); }

    // A self-signed RSA certificate for localhost and 127.0.0.1.
    void SelfSigned()
    {
        if (Made("self.crt"))
            return;
        Openssl("req -x509 -newkey rsa:2048 -nodes -keyout " + Path("self.key") + " -out " + Path("self.crt") +
                " -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1");
    }
    // Root, intermediate and a leaf for localhost and 127.0.0.1; a prefix
    // names another family (prefix + "ca", "int", "leaf").
    void Chain(const std::string& p = "")
    {
        if (Made(p + "leaf.crt"))
            return;
        testlib::WriteHostFile(Path("ca.ext"), "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign\n");
        testlib::WriteHostFile(Path("leaf.ext"), "basicConstraints=CA:FALSE\n"
                                                 "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        Openssl("req -x509 -newkey rsa:2048 -nodes -keyout " + Path(p + "ca.key") + " -out " + Path(p + "ca.crt") +
                " -days 3 -subj /CN=Tarn-Test-Root" + p + " -addext basicConstraints=critical,CA:TRUE"
                " -addext keyUsage=keyCertSign,cRLSign");
        Sign(p + "int", "/CN=Tarn-Test-Intermediate" + p, p + "ca", "ca.ext");
        Sign(p + "leaf", "/CN=localhost", p + "int", "leaf.ext");
    }
    // A certificate of the self-signed key whose validity ended yesterday.
    void Expired()
    {
        SelfSigned();
        if (!Made("expired.crt"))
            Openssl("x509 -days -1 -in " + Path("self.crt") + " -signkey " + Path("self.key") + " -out " +
                    Path("expired.crt"));
    }

    // The fingerprint form: SHA-1 of the DER public key, upper-case pairs
    // joined by ':', as the openssl tool computes it.
    static std::string Fingerprint(const std::string& certPath)
    {
        std::string out = testlib::RunTool("openssl x509 -pubkey -noout -in " + certPath +
                                           " | openssl pkey -pubin -outform DER | openssl dgst -sha1")
                              .out;
        std::string hex = out.substr(out.rfind(' ') + 1, 40);
        std::string text;
        for (size_t i = 0; i < hex.size(); i += 2) {
            if (i)
                text += ':';
            text += static_cast<char>(toupper(hex[i]));
            text += static_cast<char>(toupper(hex[i + 1]));
        }
        return text;
    }

private:
    bool Made(const std::string& name) const { return std::ifstream(Path(name)).good(); }
    void Sign(const std::string& name, const std::string& subject, const std::string& issuer, const std::string& ext)
    {
        Openssl("req -newkey rsa:2048 -nodes -keyout " + Path(name + ".key") + " -out " + Path(name + ".csr") +
                " -subj " + subject);
        Openssl("x509 -req -in " + Path(name + ".csr") + " -CA " + Path(issuer + ".crt") + " -CAkey " +
                Path(issuer + ".key") + " -CAcreateserial -days 2 -extfile " + Path(ext) + " -out " +
                Path(name + ".crt"));
    }

    testlib::TempDir dir;
};

// TARNSSLDIR naming a fresh owner-only folder that holds the key and the
// certificate file (the given files one after another) for its lifetime.
class SslDir {
public:
    SslDir(const std::string& keyFile, const std::vector<std::string>& certFiles)
    {
        std::string certs;
        for (const std::string& f : certFiles)
            certs += testlib::ReadHostFile(f);
        testlib::WriteHostFile(dir.HostPath("privatekey.txt"), testlib::ReadHostFile(keyFile));
        testlib::WriteHostFile(dir.HostPath("certificate.txt"), certs);
        testlib::OwnerOnly(dir.HostPath("privatekey.txt"));
        testlib::OwnerOnly(dir.HostPath("certificate.txt"));
        testlib::OwnerOnly(dir.Host());
        testlib::SetEnv("TARNSSLDIR", dir.Win());
        // The server context is process-wide: the next accept builds it
        // from these files.
        NetSslTransport::RequestServerContextReload();
    }
    ~SslDir() { testlib::UnsetEnv("TARNSSLDIR"); }
    SslDir(const SslDir&) = delete;
    SslDir& operator=(const SslDir&) = delete;
    std::string Host(const std::string& name = {}) const { return name.empty() ? dir.Host() : dir.HostPath(name); }

private:
    testlib::TempDir dir;
};

// Tunables for one scope, restored afterwards.
class Tuned {
public:
    Tuned(const char* set, const char* restore) : restore(restore) { Tunables::SetList(set); }
    ~Tuned() { Tunables::SetList(restore.c_str()); }

private:
    std::string restore;
};

// An `openssl s_server` on 127.0.0.1 with a port of its choosing, ended on
// destruction. Every wait is bounded.
class OpensslServer {
public:
    explicit OpensslServer(const std::string& args)
    {
        // The server ends when its input ends.
        if (!server.Start({"/bin/sh", "-c", "exec openssl s_server -accept 127.0.0.1:0 -naccept 1 " + args + " 2>&1"},
                          dir.HostPath("log"), dir.Host()))
            return;
        for (std::string line; port <= 0;) {
            line = server.ReadLine(testlib::kWaitSeconds);
            if (line.empty())
                break;
            output += line + "\n";
            if (line.rfind("ACCEPT ", 0) == 0)
                port = std::atoi(line.c_str() + line.rfind(':') + 1);
        }
        EXPECT_GT(port, 0) << output;
    }
    OpensslServer(const OpensslServer&) = delete;
    OpensslServer& operator=(const OpensslServer&) = delete;

    int Port() const { return port; }

private:
    testlib::TempDir dir;
    testlib::HostProcess server;
    int port = 0;
    std::string output;
};

// The error's messages, newest first.
using testlib::ErrorText;

// A client transport connected to the address (not yet handshaken).
inline std::unique_ptr<NetTransport> ConnectTo(const std::string& address, Error* e)
{
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(address.c_str(), e));
    return std::unique_ptr<NetTransport>(ep ? ep->Connect(e) : nullptr);
}

inline int ListenPort(NetEndPoint* ep)
{
    sockaddr_storage a;
    int len = sizeof(a);
    if (getsockname(ep->GetFd(), reinterpret_cast<sockaddr*>(&a), &len))
        return -1;
    return NetUtils::PortOf(reinterpret_cast<sockaddr*>(&a));
}

// Our TLS server (the credentials of TARNSSLDIR) and our client over the
// loopback, both handshaken; the server side runs in a thread.
struct SslPair {
    std::unique_ptr<NetEndPoint> server;
    std::unique_ptr<NetTransport> client;
    std::unique_ptr<NetTransport> accepted;
    Error listenError, serverError, clientError;
    int port = 0;

    explicit SslPair(const char* connectHost = "127.0.0.1")
    {
        server.reset(NetEndPoint::Create("ssl:127.0.0.1:0", &listenError));
        server->Listen(&listenError);
        if (listenError.Test())
            return;
        port = ListenPort(server.get());
        std::thread accepting([this] {
            accepted.reset(server->Accept(nullptr, &serverError));
            if (accepted && !serverError.Test())
                accepted->DoHandshake(&serverError);
        });
        std::string address = "ssl:" + std::string(connectHost) + ":" + std::to_string(port);
        client = ConnectTo(address, &clientError);
        if (client && !clientError.Test())
            client->DoHandshake(&clientError);
        else
            WakeAccept();
        if (client)
            client->SetMaxWait(10000);
        accepting.join();
        if (accepted)
            accepted->SetMaxWait(10000);
    }

private:
    // A plain connection ends an accept that no client reached.
    void WakeAccept()
    {
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        closesocket(s);
    }
};

}  // namespace ssltest
