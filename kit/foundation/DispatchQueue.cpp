#include "kit/foundation/DispatchQueue.h"

#include <algorithm>
#include <map>

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/ThreadName.h"
#include "kit/foundation/ThreadPriority.h"

namespace kit {
namespace {
std::atomic<bool> manual{false};
thread_local const DispatchQueue* currentQueue = nullptr;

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
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& w : workers_) {
        if (w.get_id() == std::this_thread::get_id()) w.detach();
        else if (w.joinable()) w.join();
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
    // threads, they are woken for what waits. Taking each queue's lock first means a worker has
    // either seen the change or is already waiting for this wake-up.
    std::lock_guard lock(registryMutex());
    for (auto* q : registry()) {
        { std::lock_guard queueLock(q->mutex_); }
        q->cv_.notify_all();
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
    std::unique_lock lock(mutex_);
    pending_.push_back(std::move(block));
    if (!manual.load()) {
        size_t wanted = kind_ == Kind::serial ? 1 : std::max(2u, std::thread::hardware_concurrency());
        if (workers_.size() < wanted && static_cast<size_t>(busy_) + pending_.size() > workers_.size())
            workers_.emplace_back([this] {
                // The queue's label names its threads ("com.velmora." left out for the 15 bytes).
                std::string name = label_;
                if (name.rfind("com.velmora.", 0) == 0) name.erase(0, 12);
                setCurrentThreadName(name);
                applyQualityOfServiceToCurrentThread(qos_);
                workerLoop();
            });
    }
    lock.unlock();
    cv_.notify_one();
}

void DispatchQueue::workerLoop() {
    for (;;) {
        std::function<void()> block;
        {
            std::unique_lock lock(mutex_);
            // In manual mode the work waits for drainAll(), on its caller's thread.
            cv_.wait(lock, [this] { return stopping_ || (!pending_.empty() && !manual.load()); });
            if (stopping_) return;
            block = std::move(pending_.front());
            pending_.pop_front();
            ++busy_;
        }
        runBlock(block);
        {
            std::lock_guard lock(mutex_);
            --busy_;
        }
        cv_.notify_all();
    }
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
