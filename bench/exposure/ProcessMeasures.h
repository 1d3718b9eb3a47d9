#pragma once
// What the process itself uses while a benchmark runs: resident memory now and at its peak, and CPU
// time of the whole process and of each of its threads, read from the kernel.
#include <map>
#include <string>
#include <vector>

namespace bench {

double residentMB();
double peakResidentMB();
// CPU time (user + system) of the whole process, and of each of its threads by name, in seconds.
double processCpuSeconds();
std::map<std::string, double> threadCpuSeconds();

struct RssSample {
    double t;  // seconds since the shutter
    double mb;
};

// Least-squares slope of resident size over time, after the first second (the exposure's textures
// are allocated at its start).
double slopePerMinute(const std::vector<RssSample>& samples);

}  // namespace bench
