#pragma once
// Helpers shared by the benchmarks.
#include <cstdio>

namespace bench {

// The machine's one-minute load average: figures taken on a busy machine say less.
inline double loadAverage() {
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    return load;
}

}  // namespace bench
