// make_dng PATH WIDTH HEIGHT RED GREEN BLUE: writes a flat-colour DNG for end-to-end tests.
#include <cstdio>
#include <cstdlib>

#include "DngWriter.h"

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: make_dng PATH WIDTH HEIGHT RED GREEN BLUE (samples 0-65535)\n");
        return 2;
    }
    bool ok = testsupport::writeFlatDNG(argv[1], std::atoi(argv[2]), std::atoi(argv[3]), static_cast<uint16_t>(std::atoi(argv[4])),
                                        static_cast<uint16_t>(std::atoi(argv[5])), static_cast<uint16_t>(std::atoi(argv[6])));
    return ok ? 0 : 1;
}
