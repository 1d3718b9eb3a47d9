#include "kit/foundation/ThreadPriority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace kit {
namespace {

// The slice a user-interactive thread asks for. The kernel's default is a few milliseconds; a
// frame's step runs in pieces well below one.
constexpr unsigned long long kInteractiveSliceNs = 500'000;

// The kernel's sched_attr (linux/sched/types.h, which cannot be included beside <sched.h>).
struct sched_attr {
    uint32_t size;
    uint32_t sched_policy;
    uint64_t sched_flags;
    int32_t sched_nice;
    uint32_t sched_priority;
    uint64_t sched_runtime;  // for SCHED_OTHER: the slice the thread asks for (0: the default)
    uint64_t sched_deadline;
    uint64_t sched_period;
};

thread_local QoS appliedQoS = QoS::defaultQoS;

pid_t threadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

bool readSlice(unsigned long long& slice) {
    sched_attr attr{};
    if (syscall(SYS_sched_getattr, threadId(), &attr, sizeof attr, 0) != 0) return false;
    if (attr.sched_policy != SCHED_OTHER) return false;
    slice = attr.sched_runtime;
    return true;
}

// 0 asks for the system's default slice again.
void writeSlice(unsigned long long slice) {
    sched_attr attr{};
    attr.size = sizeof attr;
    attr.sched_policy = SCHED_OTHER;
    attr.sched_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(threadId()));
    attr.sched_runtime = slice;
    syscall(SYS_sched_setattr, threadId(), &attr, 0);
}

void writeNice(int nice) { setpriority(PRIO_PROCESS, static_cast<id_t>(threadId()), nice); }

// The process's own nice value (its main thread's), which lower priorities are counted from: a
// program started with `nice` keeps its threads' order below the value it was given.
int processNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(getpid())); }

}  // namespace

void applyQualityOfServiceToCurrentThread(QoS qos) {
    appliedQoS = qos;
    switch (qos) {
        case QoS::userInteractive: writeSlice(kInteractiveSliceNs); break;
        case QoS::userInitiated:
        case QoS::defaultQoS: writeSlice(0); break;
        case QoS::utility: writeNice(std::min(processNice() + 4, 19)); break;
        case QoS::background: writeNice(std::min(processNice() + 10, 19)); break;
    }
}

QoS currentQualityOfService() { return appliedQoS; }

ScopedQualityOfService::ScopedQualityOfService(QoS qos) : previousQoS_(appliedQoS) {
    previousNice_ = getpriority(PRIO_PROCESS, static_cast<id_t>(threadId()));
    saved_ = readSlice(previousSlice_);
    applyQualityOfServiceToCurrentThread(qos);
}

ScopedQualityOfService::~ScopedQualityOfService() {
    appliedQoS = previousQoS_;
    if (saved_) writeSlice(previousSlice_);
    // A lowered priority may stay lowered: raising it again needs a privilege the process may not
    // have.
    if (getpriority(PRIO_PROCESS, static_cast<id_t>(threadId())) != previousNice_) writeNice(previousNice_);
}

}  // namespace kit
