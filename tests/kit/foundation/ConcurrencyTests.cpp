// The one way work runs on other threads: kit::Thread, the global queues' loops
// (concurrentPerform) and tasks (concurrentTask). Counters here are plain where only one thread
// may touch them: under the thread sanitiser an iteration still running when its loop returns,
// or two threads given the same iteration, is a reported race.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/ThreadName.h"

using testing_support::AppEnvironment;

namespace {

// A flag that threads wait for.
class Gate {
public:
    // Notifies under the lock: a waiter may destroy the gate as soon as it sees it open.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Keeps every worker of a global queue busy (each in a block waiting for the gate) while it lives.
class Saturated {
public:
    explicit Saturated(kit::DispatchQueue& queue) : width_(kit::DispatchQueue::concurrentWidth()) {
        for (size_t i = 0; i < width_; ++i)
            queue.async([this] {
                {
                    std::lock_guard lock(mutex_);
                    ++started_;
                    cv_.notify_all();
                }
                release_.wait();
            });
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return started_ == width_; });
    }
    ~Saturated() {
        release_.open();
        kit::DispatchQueue::waitUntilIdle();
    }

private:
    size_t width_;
    std::mutex mutex_;
    std::condition_variable cv_;
    size_t started_ = 0;
    Gate release_;
};

}  // namespace

TEST(ConcurrentPerform, EveryIterationRunsOnceFromManyCallersAndNestedInWorkers) {
    auto& queue = kit::DispatchQueue::global(kit::QoS::userInitiated);
    // Several callers at once, each with loops of several sizes.
    std::vector<std::thread> callers;
    std::vector<std::vector<int>> hits(4);
    for (auto& h : hits)
        callers.emplace_back([&queue, &h] {
            for (size_t count : {1u, 2u, 7u, 64u, 1000u}) {
                h.assign(count, 0);
                queue.concurrentPerform(count, [&](size_t i) { ++h[i]; });
                EXPECT_EQ(std::count(h.begin(), h.end(), 1), static_cast<long>(count));
            }
        });
    for (auto& c : callers) c.join();

    // Loops inside a loop's iterations: more outer iterations than workers, so every worker runs
    // an outer iteration and waits on an inner loop while the pool is full.
    const size_t outer = 3 * kit::DispatchQueue::concurrentWidth(), inner = 50;
    std::vector<int> cells(outer * inner, 0);
    queue.concurrentPerform(outer, [&](size_t o) {
        queue.concurrentPerform(inner, [&](size_t i) { ++cells[o * inner + i]; });
    });
    EXPECT_EQ(std::count(cells.begin(), cells.end(), 1), static_cast<long>(outer * inner));
}

TEST(ConcurrentPerform, TheCallerFinishesALoopAloneWhenEveryWorkerIsBusy) {
    auto& queue = kit::DispatchQueue::global(kit::QoS::background);
    Saturated busy(queue);
    const auto caller = std::this_thread::get_id();
    std::vector<int> hits(100, 0);
    std::vector<std::thread::id> ranOn(100);
    queue.concurrentPerform(hits.size(), [&](size_t i) {
        ++hits[i];
        ranOn[i] = std::this_thread::get_id();
    });
    EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), 100);
    EXPECT_EQ(std::count(ranOn.begin(), ranOn.end(), caller), 100);
}

TEST(ConcurrentPerform, AnIterationsExceptionComesBackAfterTheOthersHaveRun) {
    for (bool threaded : {true, false}) {
        AppEnvironment env(threaded);
        std::vector<int> hits(40, 0);
        EXPECT_THROW(kit::DispatchQueue::global().concurrentPerform(hits.size(),
                                                                    [&](size_t i) {
                                                                        ++hits[i];
                                                                        if (i == 3) throw std::runtime_error("three");
                                                                    }),
                     std::runtime_error);
        EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), 40) << threaded;
    }
}

// In manual mode loops and tasks run on the thread that asks for them, so image code called from
// a test never waits for a queue that only drainAll() would run.
TEST(ConcurrentPerform, ManualModeRunsLoopsAndTasksOnTheCallingThread) {
    AppEnvironment env;
    const auto caller = std::this_thread::get_id();
    std::vector<std::thread::id> ranOn(16);
    kit::DispatchQueue::global().concurrentPerform(ranOn.size(), [&](size_t i) { ranOn[i] = std::this_thread::get_id(); });
    EXPECT_EQ(std::count(ranOn.begin(), ranOn.end(), caller), 16);

    auto task = kit::DispatchQueue::global().concurrentTask([] { return std::this_thread::get_id(); });
    EXPECT_EQ(task.get(), caller);
    EXPECT_FALSE(task.valid());
    bool ran = false;
    { auto unwaited = kit::DispatchQueue::global().concurrentTask([&] { ran = true; }); }
    EXPECT_TRUE(ran) << "a task nobody waited for ran when its handle went";
    EXPECT_EQ(kit::DispatchQueue::drainAll(), 0u) << "nothing of the tasks was left on the queue";
}

TEST(DispatchTask, ATaskWaitedForBeforeAWorkerTakesItRunsOnTheWaiter) {
    auto& queue = kit::DispatchQueue::global(kit::QoS::background);
    const auto waiter = std::this_thread::get_id();
    {
        Saturated busy(queue);
        auto task = queue.concurrentTask([] { return std::this_thread::get_id(); });
        EXPECT_EQ(task.get(), waiter);
    }
    // With workers free, a worker runs it: the job waits until it has started elsewhere.
    Gate started;
    auto task = queue.concurrentTask([&] {
        started.open();
        return std::this_thread::get_id();
    });
    started.wait();
    EXPECT_NE(task.get(), waiter);

    auto failing = queue.concurrentTask([]() -> int { throw std::runtime_error("no result"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(DispatchTask, DestroyingAHandleNobodyWaitedForWaitsForTheJob) {
    auto& queue = kit::DispatchQueue::global(kit::QoS::utility);
    Gate started, leaving;
    bool ended = false;  // plain: read after the handle has gone, written by the job
    {
        auto task = queue.concurrentTask([&] {
            started.open();
            leaving.wait();
            // Still running after the handle began to go: a handle that did not wait would be gone by now.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ended = true;
        });
        started.wait();
        leaving.open();
    }
    EXPECT_TRUE(ended);

    // Assigning over a handle waits for its job too.
    Gate secondStarted;
    bool secondEnded = false;
    auto second = queue.concurrentTask([&] {
        secondStarted.open();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        secondEnded = true;
    });
    secondStarted.wait();
    second = queue.concurrentTask([] {});
    EXPECT_TRUE(secondEnded);
}

TEST(Thread, IsNamedAndScheduledBeforeItsBodyAndJoinedWhenItGoes) {
    std::string name;
    kit::QoS qos = kit::QoS::defaultQoS;
    bool isCurrent = false;
    std::optional<kit::Thread> thread;
    Gate assigned, checked;
    thread.emplace("probe thread", kit::QoS::utility, [&] {
        name = kit::currentThreadName();
        qos = kit::currentQualityOfService();
        assigned.wait();
        isCurrent = thread->isCurrent();
        checked.open();
    });
    EXPECT_FALSE(thread->isCurrent());
    assigned.open();
    checked.wait();
    // Moved, then destroyed: the body has returned (plain values, read without a lock).
    kit::Thread moved = std::move(*thread);
    EXPECT_FALSE(thread->joinable());
    EXPECT_TRUE(moved.joinable());
    moved = kit::Thread();
    EXPECT_EQ(name, "probe thread");
    EXPECT_EQ(qos, kit::QoS::utility);
    EXPECT_TRUE(isCurrent);

    // The queues' workers are such threads, named by their queue.
    std::string workerName;
    kit::DispatchQueue::make("com.velmora.probe queue")->sync([&] { workerName = kit::currentThreadName(); });
    EXPECT_EQ(workerName, "probe queue");
}

TEST(Thread, AThreadThatEndsItsOwnOwnerIsLetGoAndAProcessLongOneRuns) {
    // A loop whose owner goes on its own thread (a camera feed released by its last frame).
    auto owner = std::make_shared<std::optional<kit::Thread>>();
    Gate assigned, released;
    owner->emplace("own owner", kit::QoS::defaultQoS, [owner, &assigned, &released]() mutable {
        assigned.wait();
        owner->reset();
        owner.reset();
        released.open();
    });
    assigned.open();
    owner.reset();
    released.wait();

    Gate ran;
    std::string name;
    kit::Thread::startForProcessLifetime("lifetime probe", kit::QoS::background, [&] {
        name = kit::currentThreadName();
        ran.open();
    });
    ran.wait();
    EXPECT_EQ(name, "lifetime probe");
}

TEST(DispatchQueueTest, ASerialQueueReleasedByItsOwnBlockLetsItsWorkerGo) {
    // The queue's last reference goes with the block that ran on it (an owner released by its
    // last callback): the queue is destroyed on its own worker, which must not come back to it
    // (memory checkers see the freed queue's lock taken otherwise).
    struct Holder {
        std::shared_ptr<kit::DispatchQueue> queue;
        Gate* released = nullptr;
        ~Holder() {
            queue.reset();
            released->open();
        }
    };
    for (int i = 0; i < 20; ++i) {
        Gate lastReferenceGone, released;
        auto holder = std::make_shared<Holder>();
        holder->queue = kit::DispatchQueue::make("self release");
        holder->released = &released;
        kit::DispatchQueue* queue = holder->queue.get();
        queue->async([holder, &lastReferenceGone] { lastReferenceGone.wait(); });
        holder.reset();
        lastReferenceGone.open();
        released.wait();
    }
    // New queues take the freed memory while the released workers leave.
    for (int i = 0; i < 20; ++i) kit::DispatchQueue::make("after")->sync([] {});
}
