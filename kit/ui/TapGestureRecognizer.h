#pragma once
#include <cstdint>

#include "kit/ui/GestureRecognizer.h"

namespace kit {

// Recognises `numberOfTapsRequired` taps of `numberOfTouchesRequired` fingers: each finger lifts
// within 10 points of where it went down, and each next tap starts within 0.35 s of the previous
// lift. Discrete: it goes from possible straight to ended, on the last lift.
class TapGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<TapGestureRecognizer> make(Action action = {}) {
        auto r = std::make_shared<TapGestureRecognizer>();
        if (action) r->addTarget(std::move(action));
        return r;
    }
    ~TapGestureRecognizer() override;

    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;

    static constexpr double allowableMovement = 10;
    static constexpr double maximumTapInterval = 0.35;

    void touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches) override;
    void touchesMoved(const std::vector<std::shared_ptr<Touch>>& touches) override;
    void touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches) override;
    void reset() override;
    bool isDiscrete() const override { return true; }
    bool isWaitingForMoreTouches() const override { return taps_ > 0 && taps_ < numberOfTapsRequired; }
    bool needsMoreTaps(int tapCount) const override { return tapCount < numberOfTapsRequired; }

private:
    void cancelTimer();
    int taps_ = 0;
    int fingersDown_ = 0;
    int fingersThisTap_ = 0;
    Point firstTapPoint_;
    uint64_t timer_ = 0;
};

}  // namespace kit
