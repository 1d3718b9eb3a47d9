#pragma once
#include <cstdint>
#include <functional>
#include <memory>

namespace kit {

// A timer on the main run loop (its common modes): fires on the main thread at its interval.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    // Creates a timer and schedules it on the main run loop.
    static std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, Block block);

    ~Timer();
    void invalidate();
    bool isValid() const;
    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }
    // Runs the block now without changing the schedule.
    void fire();

private:
    Timer(double interval, bool repeats, Block block);
    double interval_;
    bool repeats_;
    Block block_;
    uint64_t id_ = 0;
    bool valid_ = true;
};

}  // namespace kit
