#include "kit/foundation/DispatchQueue.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <semaphore>
#include <system_error>

#include "kit/foundation/Fatal.h"
#include "kit/foundation/RunLoop.h"

namespace kit {

// A concurrentPerform call: iterations are taken in turn from `next` by the caller and by the
// workers that join in; `ended` counts those that have returned.
struct DispatchQueue::Loop {
    const std::function<void(size_t)>* body = nullptr;
    size_t count = 0;
    std::atomic<size_t> next{0};
    std::atomic<size_t> ended{0};
    std::mutex mutex;  // guards error; the caller sleeps on allEnded under it
    std::condition_variable allEnded;
    std::exception_ptr error;
};

// A worker thread of a queue. An idle worker is on one of its queue's lists: spinning (for a
// moment after a loop, watching its flag) or sleeping (on its semaphore). Whoever calls it takes
// it off its list under the queue's lock and may hand it a loop first, which it then joins
// without taking the lock.
struct DispatchQueue::Worker {
    std::binary_semaphore wakeUp{0};      // released to call a sleeping worker
    std::atomic<bool> called{false};      // set to call a spinning one
    std::shared_ptr<Loop> loop;           // written by the caller before either
    Thread thread;
};

namespace {
std::atomic<bool> manual{false};
thread_local const DispatchQueue* currentQueue = nullptr;
// Set on a serial queue's worker when a block it ran held the queue's last reference: the queue
// was destroyed on this thread, and the worker leaves without touching it again.
thread_local bool releasedByOwnBlock = false;

// How long a global queue's worker that has just helped with a loop keeps looking for more work
// before it sleeps, and how long the caller of a loop looks for its last iterations to end before
// it sleeps. A frame's steps run several loops a few microseconds apart: a worker that is still
// awake takes the next one at once instead of being woken (tens of microseconds), and the caller
// rarely sleeps at all. Both are bounded, so an idle pool costs nothing.
constexpr std::chrono::microseconds kWorkerSpin{50};
constexpr std::chrono::microseconds kCallerSpin{20};

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Calls `done` until it is true or `limit` has passed; true when it came true.
template <class Done>
bool spinUntil(std::chrono::microseconds limit, Done done) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (unsigned i = 1;; ++i) {
        if (done()) return true;
        cpuRelax();
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) return false;
    }
}

// Never destroyed: queues owned by other static objects or threads may go away after the
// process has begun destroying its statics.
std::mutex& registryMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<DispatchQueue*>& registry() {
    static auto* queues = new std::vector<DispatchQueue*>;
    return *queues;
}
}  // namespace

DispatchQueue::DispatchQueue(std::string label, QoS qos, Kind kind)
    : label_(std::move(label)), qos_(qos), kind_(kind) {
    std::lock_guard lock(registryMutex());
    registry().push_back(this);
}

DispatchQueue::~DispatchQueue() {
    {
        std::lock_guard lock(registryMutex());
        auto& r = registry();
        r.erase(std::remove(r.begin(), r.end(), this), r.end());
    }
    std::vector<Worker*> sleeping;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        sleeping.swap(idle_);
    }
    // Spinning workers see stopping_ when they stop spinning.
    wake(sleeping);
    // A queue released by its own block lets that worker go (Thread::join), which must then not
    // come back to the queue.
    for (auto& w : workers_) {
        if (w->thread.isCurrent()) releasedByOwnBlock = true;
        w->thread.join();
    }
}

DispatchQueue& DispatchQueue::main() {
    static DispatchQueue* q = new DispatchQueue("com.apple.main-thread", QoS::userInteractive, Kind::main);
    return *q;
}

DispatchQueue& DispatchQueue::global(QoS qos) {
    static std::mutex m;
    static std::map<QoS, DispatchQueue*> queues;
    std::lock_guard lock(m);
    auto& q = queues[qos];
    if (!q) {
        static const char* names[] = {"global.user-interactive", "global.user-initiated", "global.default",
                                      "global.utility", "global.background"};
        q = new DispatchQueue(names[static_cast<int>(qos)], qos, Kind::concurrent);
    }
    return *q;
}

std::shared_ptr<DispatchQueue> DispatchQueue::make(const std::string& label, QoS qos) {
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(label, qos, Kind::serial));
}

void DispatchQueue::setManualMode(bool m) {
    manual.store(m);
    if (m) return;
    // Workers started in a threaded period stay through a manual one, taking no work; back to
    // threads, they are woken for what waits. A worker goes on the idle list under its queue's
    // lock after looking at the mode, so it has either seen the change or is woken here.
    std::lock_guard lock(registryMutex());
    for (auto* q : registry()) {
        std::vector<Worker*> sleeping;
        {
            std::lock_guard queueLock(q->mutex_);
            sleeping.swap(q->idle_);
        }
        wake(sleeping);
    }
}
bool DispatchQueue::manualMode() { return manual.load(); }

bool DispatchQueue::isCurrent() const {
    if (kind_ == Kind::main) return RunLoop::main().isMainThread();
    return currentQueue == this;
}

std::string DispatchQueue::currentLabel() {
    if (currentQueue) return currentQueue->label_;
    if (RunLoop::main().isMainThread()) return main().label_;
    return "";
}

void DispatchQueue::runBlock(const std::function<void()>& block) {
    const DispatchQueue* previous = currentQueue;
    currentQueue = this;
    block();
    currentQueue = previous;
}

void DispatchQueue::async(std::function<void()> block) {
    if (kind_ == Kind::main) {
        RunLoop::main().perform(std::move(block));
        return;
    }
    enqueue(std::move(block));
}

void DispatchQueue::enqueue(std::function<void()> block) {
    std::vector<Worker*> sleeping;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(block));
        if (manual.load()) return;
        addWorkers(pending_.size());
        if (workers_.empty()) fatal("cannot start a thread for the queue " + label_);
        callWorkers(1, nullptr, sleeping);
    }
    wake(sleeping);
}

void DispatchQueue::submit(const std::shared_ptr<TaskState>& task) {
    // In manual mode the task waits for whoever waits for it, and runs on that thread.
    if (manual.load()) return;
    enqueue([task] { task->runIfUnstarted(); });
}

size_t DispatchQueue::concurrentWidth() { return std::max(2u, std::thread::hardware_concurrency()); }

void DispatchQueue::addWorkers(size_t wanted) {
    const size_t most = kind_ == Kind::serial ? 1 : concurrentWidth();
    try {
        while (workers_.size() < most && workers_.size() - static_cast<size_t>(busy_) < wanted) {
            // The queue's label names its threads ("com.velmora." left out for the 15 bytes).
            std::string name = label_;
            if (name.rfind("com.velmora.", 0) == 0) name.erase(0, 12);
            auto worker = std::make_unique<Worker>();
            Worker& w = *worker;
            workers_.push_back(std::move(worker));
            try {
                w.thread = Thread(name, qos_, [this, &w] { workerLoop(w); });
            } catch (...) {
                workers_.pop_back();
                throw;
            }
        }
    } catch (const std::system_error&) {
        // No more threads to be had: the workers there are take the work in turn.
    }
}

size_t DispatchQueue::callWorkers(size_t count, const std::shared_ptr<Loop>& loop, std::vector<Worker*>& sleeping) {
    size_t i = 0;
    for (; i < count && !(spinning_.empty() && idle_.empty()); ++i) {
        // Spinning workers first: they are on a processor already.
        const bool spinner = !spinning_.empty();
        auto& list = spinner ? spinning_ : idle_;
        Worker* w = list.back();
        list.pop_back();
        if (loop) {
            w->loop = loop;
            ++busy_;  // on the worker's behalf: it joins the loop without the lock
        }
        if (spinner) w->called.store(true, std::memory_order_release);
        else sleeping.push_back(w);
    }
    return i;
}

void DispatchQueue::wake(const std::vector<Worker*>& workers) {
    // One after the other from here: a worker woken in turn by another would start a whole
    // wake-up later (a processor coming out of idle takes far longer than the call that wakes it).
    for (Worker* w : workers) w->wakeUp.release();
}

void DispatchQueue::workerLoop(Worker& self) {
    std::unique_lock lock(mutex_);
    bool mayWait = false;  // true after a loop: more are likely to follow at once
    for (;;) {
        if (stopping_) return;
        std::shared_ptr<Loop> loop;
        if (!loops_.empty()) {
            loop = loops_.front();
            if (loop->next.load(std::memory_order_relaxed) >= loop->count) {
                // Every iteration is taken: the loop leaves the list (its caller waits for it).
                loops_.pop_front();
                continue;
            }
            ++busy_;
        } else if (!pending_.empty() && !manual.load()) {
            // (In manual mode blocks wait for drainAll(), on its caller's thread.)
            std::function<void()> block = std::move(pending_.front());
            pending_.pop_front();
            ++busy_;
            lock.unlock();
            runBlock(block);
            block = nullptr;  // what the block holds goes on this thread, outside the lock
            if (releasedByOwnBlock) return;  // the queue, its lock and this worker are gone
            lock.lock();
            --busy_;
            continue;
        } else {
            // Nothing to do: wait until called, spinning for a moment first after a loop.
            bool called = false;
            if (mayWait && kind_ == Kind::concurrent) {
                mayWait = false;
                spinning_.push_back(&self);
                lock.unlock();
                called = spinUntil(kWorkerSpin, [&] { return self.called.load(std::memory_order_acquire); });
                lock.lock();
                // Under the lock the flag is settled: called, or still on the spinning list.
                if (!self.called.load(std::memory_order_relaxed)) {
                    spinning_.erase(std::find(spinning_.begin(), spinning_.end(), &self));
                    continue;
                }
                called = true;
                lock.unlock();
            }
            if (!called) {
                idle_.push_back(&self);
                lock.unlock();
                self.wakeUp.acquire();
            }
            self.called.store(false, std::memory_order_relaxed);
            // Called for a loop (and counted busy by the caller), or to look at the queue.
            loop = std::move(self.loop);
            if (!loop) {
                lock.lock();
                continue;
            }
        }
        if (lock.owns_lock()) lock.unlock();
        const DispatchQueue* previous = currentQueue;
        currentQueue = this;
        runIterations(*loop);
        currentQueue = previous;
        loop.reset();
        lock.lock();
        --busy_;
        mayWait = true;
    }
}

void DispatchQueue::runIterations(Loop& loop) {
    for (size_t i; (i = loop.next.fetch_add(1, std::memory_order_relaxed)) < loop.count;) {
        try {
            (*loop.body)(i);
        } catch (...) {
            std::lock_guard lock(loop.mutex);
            if (!loop.error) loop.error = std::current_exception();
        }
        if (loop.ended.fetch_add(1, std::memory_order_acq_rel) + 1 == loop.count) {
            // Taking the lock first means the caller has either seen the count or sleeps already.
            std::lock_guard lock(loop.mutex);
            loop.allEnded.notify_all();
        }
    }
}

void DispatchQueue::concurrentPerform(size_t count, const std::function<void(size_t)>& body) {
    if (count == 0) return;
    auto loop = std::make_shared<Loop>();
    loop->body = &body;
    loop->count = count;
    const size_t helpers = std::min(count, concurrentWidth()) - 1;
    bool listed = false;
    if (helpers > 0 && kind_ == Kind::concurrent && !manual.load()) {
        std::vector<Worker*> woken;
        {
            std::lock_guard lock(mutex_);
            const size_t called = callWorkers(helpers, loop, woken);
            if (called < helpers) {
                // Too few idle workers: new ones, and busy ones once free, find the loop listed.
                loops_.push_back(loop);
                listed = true;
                addWorkers(helpers - called);
            }
        }
        wake(woken);
    }
    runIterations(*loop);
    if (listed) {
        // None left to take: the loop leaves the list unless a worker has taken it out already.
        std::lock_guard lock(mutex_);
        auto it = std::find(loops_.begin(), loops_.end(), loop);
        if (it != loops_.end()) loops_.erase(it);
    }
    // Iterations that workers took may still run; `body` must outlive them.
    auto allEnded = [&] { return loop->ended.load(std::memory_order_acquire) == count; };
    if (!spinUntil(kCallerSpin, allEnded)) {
        std::unique_lock lock(loop->mutex);
        loop->allEnded.wait(lock, allEnded);
    }
    std::exception_ptr error;
    {
        std::lock_guard lock(loop->mutex);
        error = loop->error;
    }
    if (error) std::rethrow_exception(error);
}

void DispatchQueue::sync(const std::function<void()>& block) {
    if (isCurrent()) {
        block();
        return;
    }
    if (kind_ == Kind::main) {
        if (manual.load()) {
            RunLoop::main().runUntilIdle();
            block();
            return;
        }
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        RunLoop::main().perform([&] {
            block();
            std::lock_guard lock(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
        return;
    }
    if (manual.load()) {
        drainOnce();
        runBlock(block);
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    enqueue([&] {
        block();
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

void DispatchQueue::asyncAfter(double seconds, std::function<void()> block) {
    auto& loop = RunLoop::main();
    DispatchQueue* self = this;
    loop.addTimer(loop.now() + std::max(0.0, seconds), 0, false,
                  [self, block = std::move(block)]() mutable { self->async(std::move(block)); });
}

size_t DispatchQueue::drainOnce() {
    size_t ran = 0;
    for (;;) {
        std::function<void()> block;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) break;
            block = std::move(pending_.front());
            pending_.pop_front();
            }
        runBlock(block);
        ++ran;
    }
    return ran;
}

size_t DispatchQueue::drainAll() {
    size_t total = 0;
    for (;;) {
        size_t ran = RunLoop::main().runUntilIdle();
        std::vector<DispatchQueue*> queues;
        {
            std::lock_guard lock(registryMutex());
            queues = registry();
        }
        for (auto* q : queues)
            if (q->kind_ != Kind::main) ran += q->drainOnce();
        total += ran;
        if (ran == 0) return total;
    }
}

void DispatchQueue::waitUntilIdle() {
    for (;;) {
        bool idle = true;
        {
            std::lock_guard lock(registryMutex());
            for (auto* q : registry()) {
                std::lock_guard ql(q->mutex_);
                if (q->kind_ != Kind::main && (!q->pending_.empty() || q->busy_ > 0)) idle = false;
            }
        }
        if (idle) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace kit
