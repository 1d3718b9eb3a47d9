#include "kit/foundation/Timer.h"

#include "kit/foundation/RunLoop.h"

namespace kit {

Timer::Timer(double interval, bool repeats, Block block)
    : interval_(interval), repeats_(repeats), block_(std::move(block)) {}

Timer::~Timer() {
    if (valid_ && id_) RunLoop::main().removeTimer(id_);
}

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Block block) {
    auto timer = std::shared_ptr<Timer>(new Timer(interval, repeats, std::move(block)));
    auto& loop = RunLoop::main();
    // The run loop keeps a scheduled timer alive until it is invalidated or, once non-repeating,
    // has fired.
    timer->id_ = loop.addTimer(loop.now() + interval, interval, repeats, [timer] {
        if (!timer->valid_) return;
        if (!timer->repeats_) timer->valid_ = false;
        if (timer->block_) timer->block_(*timer);
    });
    return timer;
}

void Timer::invalidate() {
    if (!valid_) return;
    valid_ = false;
    RunLoop::main().removeTimer(id_);
}

bool Timer::isValid() const { return valid_; }

void Timer::fire() {
    if (valid_ && block_) block_(*this);
}

}  // namespace kit
