// The loopback HTTP(S) server of tests/testlib/httpd.py as a test fixture:
// started on a free port, stopped with the fixture. With TLS, the server
// makes a test CA and a certificate for 127.0.0.1 in the fixture's
// temporary folder.
#pragma once

#include <string>

#include "testlib/hostprocess.h"
#include "testlib/testlib.h"

namespace testlib {

class HttpServer {
public:
    explicit HttpServer(bool tls = false);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool Running() const { return process.Running() && port > 0; }
    // "http://127.0.0.1:<port>" (or https), without a trailing slash.
    const std::string& Base() const { return base; }
    // The test CA's certificate (PEM) that signed the server's.
    std::string CaFile() const { return dir.HostPath("ca.crt"); }
    const TempDir& Dir() const { return dir; }

private:
    TempDir dir;
    HostProcess process;
    int port = 0;
    std::string base;
};

}  // namespace testlib
