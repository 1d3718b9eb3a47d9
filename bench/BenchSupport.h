#pragma once
// Helpers shared by the benchmarks: the machine's load, and a busy machine made on purpose.
//
// Every benchmark takes `--busy N`: N threads of steady CPU work started by the benchmark itself
// for as long as it measures (default 0), so that figures can be taken on a machine that is busy
// with something else, as a phone always is. The threads spin on arithmetic in registers (no
// memory traffic, no system calls), with the system's default scheduling, and carry
// the name "busy" so that profiles tell them apart. Each benchmark prints the load average with
// its figures.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kit/foundation/ThreadName.h"
#include "kit/foundation/ThreadPriority.h"

namespace bench {

// The machine's load averages over 1, 5 and 15 minutes: figures taken on a busy machine say less.
struct LoadAverages {
    double one = 0, five = 0, fifteen = 0;
};

inline LoadAverages loadAverages() {
    LoadAverages load;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load.one, &load.five, &load.fifteen) != 3) load = {};
        std::fclose(f);
    }
    return load;
}

inline double loadAverage() { return loadAverages().one; }

// N threads of steady CPU work from construction to destruction.
class BusyLoad {
public:
    explicit BusyLoad(int threads) {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this, i] {
                kit::setCurrentThreadName("busy");
                // Another program's work: the system's default scheduling, whatever the thread
                // that started this one asked for itself.
                kit::applyQualityOfServiceToCurrentThread(kit::QoS::defaultQoS);
                // A chain of dependent multiply-adds: one core kept fully busy, nothing shared.
                uint64_t x = 0x9e3779b97f4a7c15ull + static_cast<uint64_t>(i);
                while (!stop_.load(std::memory_order_relaxed))
                    for (int k = 0; k < 4096; ++k) x = x * 6364136223846793005ull + 1442695040888963407ull;
                sink_.fetch_xor(x, std::memory_order_relaxed);
            });
    }
    ~BusyLoad() {
        stop_.store(true);
        for (auto& t : threads_) t.join();
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;
    int threads() const { return static_cast<int>(threads_.size()); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sink_{0};
    std::vector<std::thread> threads_;
};

// Takes `--busy N` (or `--busy=N`) out of argv, so that the remaining arguments can be parsed or
// passed on (Google Benchmark refuses flags it does not know). Returns N, 0 without the option;
// stops the program with a usage line on a value that is not a count.
inline int takeBusyOption(int& argc, char** argv) {
    int busy = 0;
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        const char* value = nullptr;
        if (std::strcmp(argv[i], "--busy") == 0 && i + 1 < argc) value = argv[++i];
        else if (std::strncmp(argv[i], "--busy=", 7) == 0) value = argv[i] + 7;
        if (!value) {
            argv[out++] = argv[i];
            continue;
        }
        char* end = nullptr;
        const long n = std::strtol(value, &end, 10);
        if (end == value || *end != '\0' || n < 0 || n > 256) {
            std::fprintf(stderr, "%s: --busy takes a number of threads (0-256), not \"%s\"\n", argv[0], value);
            std::exit(2);
        }
        busy = static_cast<int>(n);
    }
    argc = out;
    argv[argc] = nullptr;
    return busy;
}

// "load average 3.12 / 2.80 / 2.41 (1 / 5 / 15 min), 4 busy threads, 8 cores"
inline std::string machineLine(int busy) {
    const auto load = loadAverages();
    char text[160];
    std::snprintf(text, sizeof text, "load average %.2f / %.2f / %.2f (1 / 5 / 15 min), %d busy thread%s, %u cores",
                  load.one, load.five, load.fifteen, busy, busy == 1 ? "" : "s", std::thread::hardware_concurrency());
    return text;
}

}  // namespace bench
