// The conformance program. With "--child" first it is the child of the
// process cases instead: "--child echo ARGS" writes each argument as [arg]
// and exits with 0; "--child exit N" exits with N; "--child drain N" reads
// standard input to its end, then exits with N. With "--layout" it prints
// where the dialog manager puts every control of every dialog template.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/win32/conformance.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>

#include <filesystem>
#endif

namespace conformance {

namespace {
std::string self;
}

const std::string& SelfPath() { return self; }

}  // namespace conformance

namespace {

int Child(int argc, char** argv)
{
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const std::string what = argc > 2 ? argv[2] : "";
    if (what == "echo") {
        for (int i = 3; i < argc; ++i)
            std::printf("[%s]", argv[i]);
        std::fflush(stdout);
        return 0;
    }
    const int code = argc > 3 ? std::atoi(argv[3]) : 1;
    if (what == "drain") {
        char buffer[256];
        while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
        }
    }
    return code;
}

#ifndef _WIN32
// The registry and the data-protection key of this run live in a folder of
// its own, so that parallel runs and the user's settings stay apart.
struct StandInFolder {
    std::filesystem::path folder;
    StandInFolder()
    {
        folder = std::filesystem::temp_directory_path() / ("tarnconf-standin-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        ::setenv("TARNLINK_REGISTRY", (folder / "registry.reg").c_str(), 1);
    }
    ~StandInFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};
#endif

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return Child(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--layout") == 0)
        return conformance::PrintLayout();
#ifdef _WIN32
    char path[MAX_PATH];
    conformance::self.assign(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
#else
    conformance::self = std::filesystem::canonical("/proc/self/exe").string();
    StandInFolder standIn;
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
