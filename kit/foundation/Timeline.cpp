#include "kit/foundation/Timeline.h"

#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "kit/foundation/ThreadName.h"

namespace kit {
namespace {
std::atomic<bool> recording{false};
std::mutex mutex;
std::vector<Timeline::Mark>& recorded() {
    static auto* marks = new std::vector<Timeline::Mark>;  // never destroyed: marks may come late
    return *marks;
}
}  // namespace

void Timeline::start() {
    std::lock_guard lock(mutex);
    recorded().clear();
    recording.store(true);
}

void Timeline::stop() { recording.store(false); }

bool Timeline::isRecording() { return recording.load(std::memory_order_relaxed); }

void Timeline::mark(const char* step) {
    if (!recording.load(std::memory_order_relaxed)) return;
    mark(step, std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

void Timeline::mark(const char* step, double seconds) {
    if (!recording.load(std::memory_order_relaxed)) return;
    Mark m;
    m.seconds = seconds;
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0) m.minorFaults = usage.ru_minflt;
    if (getrusage(RUSAGE_THREAD, &usage) == 0) {
        m.voluntarySwitches = usage.ru_nvcsw;
        m.involuntarySwitches = usage.ru_nivcsw;
    }
    timespec cpu{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) == 0)
        m.threadCpuSeconds = static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) / 1e9;
    m.step = step;
    m.thread = currentThreadName();
    std::lock_guard lock(mutex);
    if (recording.load()) recorded().push_back(std::move(m));
}

std::vector<Timeline::Mark> Timeline::marks() {
    std::lock_guard lock(mutex);
    return recorded();
}

}  // namespace kit
