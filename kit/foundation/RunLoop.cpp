#include "kit/foundation/RunLoop.h"

#include <chrono>
#include <limits>

#include "kit/foundation/ThreadPriority.h"

namespace kit {

RunLoop& RunLoop::main() {
    static RunLoop loop;
    return loop;
}

RunLoop::RunLoop() : clock_(std::make_shared<SystemClock>()), mainThread_(std::this_thread::get_id()) {}

void RunLoop::setClock(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

std::shared_ptr<Clock> RunLoop::clock() const {
    std::lock_guard lock(mutex_);
    return clock_;
}

double RunLoop::now() const { return clock()->now(); }

void RunLoop::adoptCurrentThread() {
    {
        std::lock_guard lock(mutex_);
        mainThread_ = std::this_thread::get_id();
    }
    // The main thread draws every frame the screen shows.
    if (this == &main()) applyQualityOfServiceToCurrentThread(QoS::userInteractive);
}

bool RunLoop::isMainThread() const {
    std::lock_guard lock(mutex_);
    return mainThread_ == std::this_thread::get_id();
}

void RunLoop::perform(std::function<void()> block) {
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
    }
    wake_.notify_all();
}

uint64_t RunLoop::addTimer(double fireDate, double interval, bool repeats, std::function<void()> block) {
    uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        timers_[id] = TimerEntry{fireDate, interval, repeats, std::move(block)};
    }
    wake_.notify_all();
    return id;
}

void RunLoop::removeTimer(uint64_t id) {
    std::lock_guard lock(mutex_);
    timers_.erase(id);
}

bool RunLoop::hasTimer(uint64_t id) const {
    std::lock_guard lock(mutex_);
    return timers_.count(id) > 0;
}

uint64_t RunLoop::addObserver(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    uint64_t id = nextId_++;
    observers_[id] = std::move(observer);
    return id;
}

void RunLoop::removeObserver(uint64_t id) {
    std::lock_guard lock(mutex_);
    observers_.erase(id);
}

size_t RunLoop::runBlocks() {
    size_t ran = 0;
    for (;;) {
        std::function<void()> block;
        {
            std::lock_guard lock(mutex_);
            if (blocks_.empty()) break;
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        runTimed(block);
        workCount_.fetch_add(1, std::memory_order_relaxed);
        ++ran;
    }
    return ran;
}

void RunLoop::runTimed(const std::function<void()>& block) {
    const double start = clock()->now();
    block();
    const double took = clock()->now() - start;
    if (took > stallThreshold) stalledSeconds_ += took;
}

// Fires the earliest timer due at `now`, if any. Ties fire in creation order.
bool RunLoop::fireOneDueTimer(double now) {
    std::function<void()> block;
    {
        std::lock_guard lock(mutex_);
        auto best = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.fireDate <= now && (best == timers_.end() || it->second.fireDate < best->second.fireDate))
                best = it;
        }
        if (best == timers_.end()) return false;
        block = best->second.block;
        if (best->second.repeats && best->second.interval > 0) {
            // A late repeating timer skips the firings it missed, as a run-loop timer does.
            double next = best->second.fireDate + best->second.interval;
            if (next <= now && !clock_->isManual()) next = now + best->second.interval;
            best->second.fireDate = next;
        } else {
            timers_.erase(best);
        }
    }
    runTimed(block);
    workCount_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void RunLoop::runObservers() {
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, o] : observers_) observers.push_back(o);
    }
    for (auto& o : observers) runTimed(o);
}

double RunLoop::nextFireDate() const {
    std::lock_guard lock(mutex_);
    double next = std::numeric_limits<double>::infinity();
    for (auto& [id, t] : timers_) next = std::min(next, t.fireDate);
    return next;
}

size_t RunLoop::runUntilIdle() {
    size_t total = 0;
    for (;;) {
        size_t ran = runBlocks();
        double now = clock()->now();
        while (fireOneDueTimer(now)) {
            ++ran;
            ran += runBlocks();
        }
        total += ran;
        if (ran == 0) break;
    }
    runObservers();
    total += runBlocks();
    return total;
}

void RunLoop::runOnce(double maxWait) {
    runUntilIdle();
    std::unique_lock lock(mutex_);
    if (!blocks_.empty() || stopRequested_) return;
    double wait = maxWait;
    lock.unlock();
    double next = nextFireDate();
    double now = clock()->now();
    wait = std::min(wait, std::max(0.0, next - now));
    lock.lock();
    if (wait > 0 && blocks_.empty() && !stopRequested_)
        wake_.wait_for(lock, std::chrono::duration<double>(wait));
}

void RunLoop::advance(double seconds) {
    auto manual = std::dynamic_pointer_cast<ManualClock>(clock());
    double target = clock()->now() + seconds;
    runUntilIdle();
    if (!manual) return;
    for (;;) {
        double next = nextFireDate();
        if (next > target) break;
        if (next > manual->now()) manual->set(next);
        runUntilIdle();
    }
    manual->set(target);
    runUntilIdle();
}

void RunLoop::run() {
    {
        // A stop requested before the loop started (a signal during launch) still ends it.
        std::lock_guard lock(mutex_);
        running_ = true;
    }
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopRequested_) break;
        }
        runOnce(1.0 / 120.0);
    }
    std::lock_guard lock(mutex_);
    running_ = false;
    stopRequested_ = false;
}

void RunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
}

void RunLoop::reset() {
    std::lock_guard lock(mutex_);
    blocks_.clear();
    timers_.clear();
    observers_.clear();
    stopRequested_ = false;
}

}  // namespace kit
