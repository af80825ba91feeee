// tarn-bench-diff [-OPTIONS] FILE-A FILE-B: the diff engine as a command of
// its own, writing to standard output, so that a bench can time it as a
// whole process (start, read, compare, write) beside GNU diff. OPTIONS are
// the option letters of a diff mode ("u", "ub", "c5"); files are host paths.
#include <cstdio>
#include <string>

#include "bench/diffrun.h"

int main(int argc, char** argv)
{
    const char* options = "";
    int first = 1;
    if (argc == 4 && argv[1][0] == '-') {
        options = argv[1] + 1;
        first = 2;
    }
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: tarn-bench-diff [-OPTIONS] FILE-A FILE-B\n");
        return 2;
    }
    std::string message;
    if (!diffrun::Run(argv[first], argv[first + 1], options, stdout, &message)) {
        std::fprintf(stderr, "tarn-bench-diff: %s", message.c_str());
        return 2;
    }
    return std::fflush(stdout) == 0 ? 0 : 2;
}
