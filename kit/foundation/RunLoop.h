#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/foundation/Clock.h"

namespace kit {

// The main run loop: runs main-queue blocks, timers and per-frame observers on the main thread,
// with time taken from its Clock. With a ManualClock nothing waits: advance() moves time forward
// and fires what falls due in order.
class RunLoop {
public:
    static RunLoop& main();

    void setClock(std::shared_ptr<Clock> clock);
    std::shared_ptr<Clock> clock() const;
    double now() const;

    // Marks the calling thread as the main thread (done once by the process entry and by tests).
    void adoptCurrentThread();
    bool isMainThread() const;

    // Enqueues a block; thread-safe. Blocks run in order.
    void perform(std::function<void()> block);

    // Timers: fire at `fireDate`, then every `interval` when repeating. Returns an id.
    uint64_t addTimer(double fireDate, double interval, bool repeats, std::function<void()> block);
    void removeTimer(uint64_t id);
    bool hasTimer(uint64_t id) const;

    // Observers called once per loop turn after blocks and timers (animations, rendering).
    uint64_t addObserver(std::function<void()> observer);
    void removeObserver(uint64_t id);

    // Runs until stop(), waiting on the clock for the next timer (system clock only). A stop()
    // that came before run() ends the next run at once. A stop()
    // that came before run() makes it return at once; reset() forgets it.
    void run();
    void stop();
    bool isRunning() const { return running_; }

    // How many blocks and timer firings have run so far (main thread). Whatever changes what the
    // app shows runs as one of them, so a window whose count has not moved since its last frame
    // has nothing new to show (bar animations and pixels that other threads hand over).
    uint64_t workCount() const { return workCount_.load(std::memory_order_relaxed); }
    // Runs queued blocks and due timers without waiting; returns how many ran.
    size_t runUntilIdle();
    // Runs at most one turn, waiting up to maxWait seconds for work (system clock).
    void runOnce(double maxWait);
    // Manual clock: moves time forward by `seconds`, firing every due timer at its own time.
    void advance(double seconds);

    // Seconds the loop spent in blocks, timers and observers that each held it longer than
    // `stallThreshold`: time in which the app could not respond. Input scripts add it to their
    // waits, so that a busy moment of the app does not eat into the pause a script gives it.
    static constexpr double stallThreshold = 0.1;
    double stalledSeconds() const { return stalledSeconds_; }

    // Drops every block, timer and observer (between tests).
    void reset();

private:
    RunLoop();
    struct TimerEntry {
        double fireDate;
        double interval;
        bool repeats;
        std::function<void()> block;
    };
    size_t runBlocks();
    bool fireOneDueTimer(double now);
    void runObservers();
    double nextFireDate() const;
    void runTimed(const std::function<void()>& block);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<Clock> clock_;
    std::deque<std::function<void()>> blocks_;
    std::map<uint64_t, TimerEntry> timers_;
    std::map<uint64_t, std::function<void()>> observers_;
    uint64_t nextId_ = 1;
    std::thread::id mainThread_;
    bool running_ = false;
    std::atomic<uint64_t> workCount_{0};
    bool stopRequested_ = false;
    double stalledSeconds_ = 0;  // main thread only
};

}  // namespace kit
