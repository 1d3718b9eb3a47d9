// A thread's quality of service as the scheduler sees it: its slice and its nice value, read back
// from the kernel. Each case runs on a thread of its own, so the test runner's thread keeps its
// scheduling.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/ThreadPriority.h"

namespace {

struct SchedAttr {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;
    uint64_t deadline;
    uint64_t period;
};

// The calling thread's slice in nanoseconds (0: the system's default) and nice value.
uint64_t slice() {
    SchedAttr attr{};
    if (syscall(SYS_sched_getattr, static_cast<pid_t>(syscall(SYS_gettid)), &attr, sizeof attr, 0) != 0) return 0;
    return attr.runtime;
}
int threadNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); }
// The nice value the test runner was started with (under `nice`, say): lower priorities count from it.
int processNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(getpid())); }

template <class F>
void onThreadOfItsOwn(F body) {
    std::thread(body).join();
}

}  // namespace

TEST(ThreadPriority, InteractiveThreadsAskForAShortSliceThatTheirThreadsInherit) {
    onThreadOfItsOwn([] {
        const uint64_t systemDefault = slice();
        kit::applyQualityOfServiceToCurrentThread(kit::QoS::userInteractive);
        const uint64_t interactive = slice();
        if (interactive == systemDefault) GTEST_SKIP() << "this kernel keeps no slice per thread";
        EXPECT_LT(interactive, systemDefault);
        // Threads started now (a library's workers) run with the same slice.
        uint64_t inherited = 0;
        std::thread([&] { inherited = slice(); }).join();
        EXPECT_EQ(inherited, interactive);
        kit::applyQualityOfServiceToCurrentThread(kit::QoS::defaultQoS);
        EXPECT_EQ(slice(), systemDefault);
        {
            kit::ScopedQualityOfService scoped(kit::QoS::userInteractive);
            EXPECT_EQ(slice(), interactive);
        }
        EXPECT_EQ(slice(), systemDefault);
        EXPECT_EQ(threadNice(), processNice());
    });
}

TEST(ThreadPriority, WorkNobodyWaitsForGivesWay) {
    const struct {
        kit::QoS qos;
        int nice;
    } cases[] = {{kit::QoS::userInteractive, 0}, {kit::QoS::userInitiated, 0}, {kit::QoS::defaultQoS, 0},
                 {kit::QoS::utility, 4}, {kit::QoS::background, 10}};
    for (const auto& c : cases)
        onThreadOfItsOwn([&] {
            kit::applyQualityOfServiceToCurrentThread(c.qos);
            EXPECT_EQ(threadNice(), std::min(processNice() + c.nice, 19)) << static_cast<int>(c.qos);
        });
}

TEST(ThreadPriority, QueueWorkersRunAtTheirQueuesQualityOfService) {
    for (auto [qos, nice] : {std::pair{kit::QoS::utility, 4}, std::pair{kit::QoS::background, 10}}) {
        int seen = -1;
        kit::DispatchQueue::global(qos).sync([&] { seen = threadNice(); });
        EXPECT_EQ(seen, std::min(processNice() + nice, 19)) << static_cast<int>(qos);
    }
}
