#pragma once
#include <deque>

#include "kit/ui/GestureRecognizer.h"

namespace kit {

// Recognises a drag: begins once the touches' centroid has moved 10 points from where it went
// down, then reports changed on every move and ended on lift. Translation is measured from the
// touch-down point; velocity (points per second) from the last 0.1 s of movement.
class PanGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<PanGestureRecognizer> make(Action action = {}) {
        auto r = std::make_shared<PanGestureRecognizer>();
        if (action) r->addTarget(std::move(action));
        return r;
    }

    int minimumNumberOfTouches = 1;
    int maximumNumberOfTouches = 1000;
    static constexpr double hysteresis = 10;

    // In `view`'s coordinate space (nullptr: the window's).
    Point translationIn(const View* view) const;
    void setTranslation(Point translation, const View* view);
    Point velocityIn(const View* view) const;

    void touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches) override;
    void touchesMoved(const std::vector<std::shared_ptr<Touch>>& touches) override;
    void touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches) override;
    void reset() override;

private:
    Point centroid() const;
    void sample();
    Point start_;  // window coordinates
    struct Sample {
        double time;
        Point point;
    };
    std::deque<Sample> samples_;
};

// Recognises two fingers moving apart or together: scale = current distance / distance at the
// start (settable, e.g. back to 1), velocity in scale per second.
class PinchGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<PinchGestureRecognizer> make(Action action = {}) {
        auto r = std::make_shared<PinchGestureRecognizer>();
        if (action) r->addTarget(std::move(action));
        return r;
    }

    double scale() const { return scale_; }
    void setScale(double scale);
    double velocity() const { return velocity_; }

    void touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches) override;
    void touchesMoved(const std::vector<std::shared_ptr<Touch>>& touches) override;
    void touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches) override;
    void reset() override;

private:
    double distance() const;
    double startDistance_ = 0;
    double scale_ = 1;
    double velocity_ = 0;
    double lastTime_ = 0;
};

}  // namespace kit
