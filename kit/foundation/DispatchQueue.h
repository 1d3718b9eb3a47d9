#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "kit/foundation/DispatchTask.h"
#include "kit/foundation/Thread.h"

namespace kit {

// Dispatch queues: the main queue (blocks run on the main run loop), named serial queues (one
// worker thread each) and the global concurrent queues, one per quality of service, each with a
// pool of workers (as many as the machine has processors, started as work needs them). They are
// how kit and the app run work off the calling thread: blocks (async, sync), data-parallel loops
// (concurrentPerform, and parallelChunks over it) and one-off jobs whose result someone waits for
// (concurrentTask).
//
// In manual mode (tests) nothing runs on a thread of its own: blocks wait on their queue until
// drainAll() runs them on the calling thread, in submission order per queue, and loops and tasks
// run on the thread that asks for them (or waits for them).
class DispatchQueue {
public:
    enum class Kind { main, serial, concurrent };

    static DispatchQueue& main();
    static DispatchQueue& global(QoS qos = QoS::defaultQoS);
    // A new serial queue.
    static std::shared_ptr<DispatchQueue> make(const std::string& label, QoS qos = QoS::defaultQoS);

    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    void async(std::function<void()> block);
    // Runs the block on the queue and waits for it. On the queue itself it runs inline.
    void sync(const std::function<void()>& block);
    // Runs the block on the queue after `seconds` of the main run loop's clock.
    void asyncAfter(double seconds, std::function<void()> block);

    // How many workers a global queue has at most (as many as the machine has processors).
    static size_t concurrentWidth();

    // Runs body(0) … body(count - 1) on this global queue's workers and the calling thread, and
    // returns when all have returned; the iterations may run at the same time, in any order. The
    // calling thread takes iterations itself until none is left, so the loop finishes even when
    // every worker is busy or it is called from one of them (nested loops). An exception thrown by
    // an iteration is thrown here once all iterations have ended (the first one, when several do).
    void concurrentPerform(size_t count, const std::function<void(size_t)>& body);

    // Runs `job` on this global queue and gives a handle to its result, as an asynchronous call's
    // future would. Waiting for a job no worker has started runs it on the waiting thread, so a
    // task finishes even when the pool is busy; destroying a handle nobody waited for waits for the
    // job (it may refer to the caller's data).
    template <class Job>
    auto concurrentTask(Job job) -> DispatchTask<std::invoke_result_t<Job&>> {
        auto task = DispatchTask<std::invoke_result_t<Job&>>::make(std::move(job));
        submit(task.state());
        return task;
    }

    const std::string& label() const { return label_; }
    QoS qos() const { return qos_; }
    Kind kind() const { return kind_; }
    // True while the calling code runs as a block of this queue (or on the main thread, for main).
    bool isCurrent() const;
    // The label of the queue running the calling code ("" when none).
    static std::string currentLabel();

    // Test support.
    static void setManualMode(bool manual);
    static bool manualMode();
    // Runs every waiting block of every queue, and the main run loop's blocks and due timers, until
    // nothing is left; returns how many blocks ran.
    static size_t drainAll();
    // Waits until the threaded queues have no queued or running work (real threads).
    static void waitUntilIdle();

private:
    struct Loop;
    struct Worker;

    DispatchQueue(std::string label, QoS qos, Kind kind);
    void enqueue(std::function<void()> block);
    void submit(const std::shared_ptr<TaskState>& task);
    // Starts workers so that `wanted` of them can take work now; called with mutex_ held.
    void addWorkers(size_t wanted);
    // Calls up to `count` idle workers, spinning ones first, handing each `loop` when given, and
    // returns how many; mutex_ held. Sleeping ones are added to `sleeping`, for the caller to
    // wake (wake) once it has let go of the lock.
    size_t callWorkers(size_t count, const std::shared_ptr<Loop>& loop, std::vector<Worker*>& sleeping);
    static void wake(const std::vector<Worker*>& workers);
    void workerLoop(Worker& self);
    static void runIterations(Loop& loop);
    size_t drainOnce();
    void runBlock(const std::function<void()>& block);

    std::string label_;
    QoS qos_;
    Kind kind_;
    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
    // Loops that found too few idle workers, oldest first: workers that come free take them
    // before blocks.
    std::deque<std::shared_ptr<Loop>> loops_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<Worker*> spinning_;  // idle, watching their flag
    std::vector<Worker*> idle_;      // asleep on their semaphore
    int busy_ = 0;
    bool stopping_ = false;
};

}  // namespace kit
