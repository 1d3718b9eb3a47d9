#pragma once
#include <atomic>
#include <memory>

namespace kit {

// Seconds, as a double, on a monotonic time line. The app runs on the system clock; tests put a
// ManualClock on the main run loop and advance it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
    virtual bool isManual() const { return false; }
};

class SystemClock : public Clock {
public:
    double now() const override;
};

class ManualClock : public Clock {
public:
    explicit ManualClock(double start = 1000.0) : now_(start) {}
    double now() const override { return now_.load(); }
    bool isManual() const override { return true; }
    void set(double t) { now_.store(t); }

private:
    std::atomic<double> now_;
};

}  // namespace kit
