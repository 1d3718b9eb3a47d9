#include "kit/foundation/Fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace kit {
namespace {
std::atomic<int> traps{0};
}

void fatal(const std::string& message) {
    if (traps.load() > 0) throw FatalError(message);
    std::fprintf(stderr, "Fatal error: %s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

FatalTrap::FatalTrap() { ++traps; }
FatalTrap::~FatalTrap() { --traps; }

}  // namespace kit
