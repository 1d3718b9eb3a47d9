#pragma once
#include <optional>

#include "kit/ui/Control.h"

namespace kit {

// The switch role: an on/off control, 51 × 31 points. A tap flips it and sends valueChanged;
// setOn in code sends nothing.
class Switch : public Control {
public:
    static std::shared_ptr<Switch> make() { return std::make_shared<Switch>(); }
    Switch();

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    // Track colour while on (default: system green).
    std::optional<Color> onTintColor;
    std::optional<Color> thumbTintColor;

    Size intrinsicContentSize() const override { return Size{51, 31}; }
    bool hasContents() const override { return true; }
    void drawContents(GraphicsContext& context) const override;
    void touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches) override;

private:
    bool on_ = false;
};

enum class ActivityIndicatorStyle { medium, large };

// The spinner role: turning spokes while animating; hidden when stopped (by default).
class ActivityIndicatorView : public View {
public:
    static std::shared_ptr<ActivityIndicatorView> make(ActivityIndicatorStyle style = ActivityIndicatorStyle::medium) {
        return std::make_shared<ActivityIndicatorView>(style);
    }
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::medium);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped = true;
    std::optional<Color> color;

    Size intrinsicContentSize() const override;
    bool hasContents() const override { return animating_ || !hidesWhenStopped; }
    void drawContents(GraphicsContext& context) const override;

private:
    ActivityIndicatorStyle style_;
    bool animating_ = false;
};

}  // namespace kit
