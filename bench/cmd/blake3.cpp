// tarn-bench-blake3 FILE: the BLAKE3 digest of a file mapped into memory,
// in hex, as `b3sum --no-names` prints it, so that a bench can time our
// hasher as a whole process (start, map, hash) beside b3sum.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "support/files/blake3.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarn-bench-blake3 FILE\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        std::perror(argv[1]);
        return 2;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    void* map = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
    close(fd);
    if (map == MAP_FAILED) {
        std::perror(argv[1]);
        return 2;
    }
    unsigned char digest[Blake3Hasher::OutLen];
    Blake3Hasher::Digest(map, size, digest);
    for (unsigned char c : digest)
        std::printf("%02x", c);
    std::printf("\n");
    return 0;
}
