#pragma once
// Helpers shared by the benchmarks: the machine's load, and a busy machine made on purpose.
//
// Every benchmark takes `--busy N`: N threads of steady CPU work started by the benchmark itself
// for as long as it measures (default 0), so that figures can be taken on a machine that is busy
// with something else, as a phone always is. The threads run in a process of their own, as
// another program's would (threads inside the benchmark's process would share its own portion of
// the processors), spin on arithmetic in registers (no memory traffic, no system calls) with the
// system's default scheduling, and carry the name "busy". Each benchmark calls takeBusyOption
// first thing in main (that is where the busy process starts its threads) and prints the load
// average with its figures.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The busy threads themselves: N threads spinning until the process is killed, in a session of
// their own (the kernel shares the processors between sessions first, then between the threads of
// each), so that they compete with the benchmark as another program would. Runs in the child that
// BusyLoad starts; never returns.
[[noreturn]] inline void runBusyThreads(int count) {
    setsid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // gone with the benchmark, however it ends
    if (getppid() == 1) _exit(0);
    // The system's default scheduling, whatever the benchmark's thread that started this process
    // had asked for itself (scheduling is inherited across exec).
    kit::applyQualityOfServiceToCurrentThread(kit::QoS::defaultQoS);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([i] {
            kit::setCurrentThreadName("busy");
            // A chain of dependent multiply-adds: one core kept fully busy, nothing shared.
            static std::atomic<uint64_t> sink{0};
            uint64_t x = 0x9e3779b97f4a7c15ull + static_cast<uint64_t>(i);
            for (;;) {
                for (int k = 0; k < 4096; ++k) x = x * 6364136223846793005ull + 1442695040888963407ull;
                sink.store(x, std::memory_order_relaxed);
            }
        });
    for (auto& t : threads) t.join();
    _exit(0);
}

constexpr const char* kBusyChildVariable = "VELMORA_BENCH_BUSY_THREADS";

// N threads of steady CPU work from construction to destruction: this program started again as a
// process of its own that only runs them (see runBusyThreads).
class BusyLoad {
public:
    explicit BusyLoad(int threads) : threads_(threads) {
        if (threads <= 0) return;
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0) return;
        exe[n] = '\0';
        const std::string variable = std::string(kBusyChildVariable) + "=" + std::to_string(threads);
        std::vector<char*> env;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        env.push_back(const_cast<char*>(variable.c_str()));
        env.push_back(nullptr);
        char* argv[] = {exe, nullptr};
        if (posix_spawn(&child_, exe, nullptr, nullptr, argv, env.data()) != 0) child_ = 0;
    }
    ~BusyLoad() {
        if (child_ <= 0) return;
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;
    int threads() const { return threads_; }

private:
    int threads_ = 0;
    pid_t child_ = 0;
};

// Takes `--busy N` (or `--busy=N`) out of argv, so that the remaining arguments can be parsed or
// passed on (Google Benchmark refuses flags it does not know). Returns N, 0 without the option;
// stops the program with a usage line on a value that is not a count.
inline int takeBusyOption(int& argc, char** argv) {
    // Started by BusyLoad: only the busy threads run here.
    if (const char* child = std::getenv(kBusyChildVariable)) runBusyThreads(std::atoi(child));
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
