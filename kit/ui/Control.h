#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kit/ui/View.h"

namespace kit {

// Control events (bit flags).
namespace ControlEvent {
inline constexpr unsigned touchDown = 1u << 0;
inline constexpr unsigned touchDownRepeat = 1u << 1;
inline constexpr unsigned touchDragInside = 1u << 2;
inline constexpr unsigned touchDragOutside = 1u << 3;
inline constexpr unsigned touchDragEnter = 1u << 4;
inline constexpr unsigned touchDragExit = 1u << 5;
inline constexpr unsigned touchUpInside = 1u << 6;
inline constexpr unsigned touchUpOutside = 1u << 7;
inline constexpr unsigned touchCancel = 1u << 8;
inline constexpr unsigned valueChanged = 1u << 12;
inline constexpr unsigned primaryActionTriggered = 1u << 13;
inline constexpr unsigned allTouchEvents = 0x0FFF;
}  // namespace ControlEvent

// Control states (bit flags; normal is 0).
namespace ControlState {
inline constexpr unsigned normal = 0;
inline constexpr unsigned highlighted = 1u << 0;
inline constexpr unsigned disabled = 1u << 1;
inline constexpr unsigned selected = 1u << 2;
}  // namespace ControlState

// The control role: enabled/selected/highlighted state and target-action. A touch that starts in
// the control is tracked: touchDown, then touchUpInside when it lifts within the control's bounds
// grown by 70 points (the platform's tracking slop), else touchUpOutside; touchCancel when a
// gesture takes the touch. Disabled controls still receive touches (they are not passed behind)
// but send nothing. Setting state in code (setSelected, setEnabled, …) never sends actions.
class Control : public View {
public:
    using Action = std::function<void()>;
    using SenderAction = std::function<void(Control& sender)>;

    explicit Control(Rect frame = {});

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    unsigned state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    // Registers an action for `events`; returns an id for removeAction. Actions run in
    // registration order.
    uint64_t addTarget(Action action, unsigned events);
    uint64_t addTarget(SenderAction action, unsigned events);
    void removeAction(uint64_t id);
    void removeAllActions();
    // Runs the actions registered for any of `events` (as a user interaction would).
    void sendActions(unsigned events);

    static constexpr double trackingSlop = 70;

    // --- View overrides ---
    void touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches) override;
    void touchesMoved(const std::vector<std::shared_ptr<Touch>>& touches) override;
    void touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches) override;
    void touchesCancelled(const std::vector<std::shared_ptr<Touch>>& touches) override;
    bool gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) const override;

protected:
    // Called after enabled, selected or highlighted changed.
    virtual void stateDidChange() {}

private:
    struct Entry {
        uint64_t id;
        unsigned events;
        SenderAction action;
    };
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
    std::vector<Entry> actions_;
    uint64_t nextId_ = 1;
};

}  // namespace kit
