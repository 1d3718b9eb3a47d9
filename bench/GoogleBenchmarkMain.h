#pragma once
// The main of a Google Benchmark program, with `--busy N` and the load average printed before the
// runs (in the context) and after them (on standard error, so that --benchmark_format=json output
// stays one document).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/BenchSupport.h"

namespace bench {

inline int runBenchmarks(int argc, char** argv) {
    const int busy = takeBusyOption(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    {
        const BusyLoad load(busy);
        benchmark::AddCustomContext("busy_threads", std::to_string(busy));
        benchmark::AddCustomContext("machine", machineLine(busy));
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    std::fprintf(stderr, "after the runs: %s\n", machineLine(busy).c_str());
    return 0;
}

}  // namespace bench

#define VELMORA_BENCHMARK_MAIN() \
    int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
