/*
 * Starts the Python server script and waits for its first line, which carries the port, then
 * builds the base URL from it. When a step fails the constructor returns with port still 0, so
 * Running() is false; the destructor's Stop is harmless if nothing started.
 */
#include "testlib/httpserver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace testlib {

namespace {

std::string ScriptPath() { return SourceDir() + "/tests/testlib/httpd.py"; }

}  // namespace

HttpServer::HttpServer(bool tls)
{
    std::vector<std::string> argv = {"python3", ScriptPath()};
    if (tls)
        argv.insert(argv.end(), {"--tls-dir", dir.Host()});
    if (!process.Start(argv, dir.HostPath("log"), dir.Host()))
        return;
    const std::string line = process.ReadLine(kWaitSeconds);
    if (line.rfind("READY ", 0) != 0) {
        ADD_FAILURE() << "the HTTP test server did not start: '" << line << "'\n" << ReadHostFile(dir.HostPath("log"));
        return;
    }
    // The number follows the six characters of "READY ": "READY 8080" gives 8080.
    port = std::atoi(line.c_str() + 6);
    base = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
}

HttpServer::~HttpServer() { process.Stop(0); }

}  // namespace testlib
