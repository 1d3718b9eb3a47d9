#pragma once
#include <memory>

#include "kit/graphics/Geometry.h"

namespace kit {

class View;
class Window;

enum class TouchPhase { began, moved, stationary, ended, cancelled };

// One finger on the screen, from touch-down to lift (Window creates and updates it).
class Touch {
public:
    // The location in `view`'s coordinates (nullptr: the window's).
    Point locationIn(const View* view) const;
    Point previousLocationIn(const View* view) const;
    TouchPhase phase() const { return phase_; }
    double timestamp() const { return timestamp_; }
    int tapCount() const { return tapCount_; }
    int identifier() const { return identifier_; }
    // The view the touch started in (nullptr once it has gone).
    View* view() const { return view_.lock().get(); }
    Window* window() const { return window_; }

private:
    friend class Window;
    Point location_;          // window coordinates
    Point previousLocation_;  // window coordinates
    TouchPhase phase_ = TouchPhase::began;
    double timestamp_ = 0;
    int tapCount_ = 1;
    int identifier_ = 0;
    std::weak_ptr<View> view_;
    Window* window_ = nullptr;
};

}  // namespace kit
