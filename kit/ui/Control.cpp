/*
 * Keeps a control's enabled, selected and highlighted flags and its list of actions, and turns the
 * view's touch callbacks into control events. Only one touch is tracked at a time: touchesBegan
 * sets tracking_, touchesMoved and touchesEnded act only while it is set, and each calls
 * sendActions, which runs every entry whose event mask meets the events sent. The state setters do
 * their work only on a real change, then call stateDidChange and ask for a redraw.
 */
#include "kit/ui/Control.h"

#include "kit/ui/TapGestureRecognizer.h"
#include "kit/ui/Touch.h"

namespace kit {

Control::Control(Rect frame) : View(frame) {}

void Control::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // Disabling also drops the highlight, so stateDidChange runs once for both changes.
    if (!enabled) highlighted_ = false;
    stateDidChange();
    setNeedsDisplay();
}

void Control::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    stateDidChange();
    setNeedsDisplay();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    stateDidChange();
    setNeedsDisplay();
}

// Highlighted and selected together give 1 | 4 = 5.
unsigned Control::state() const {
    unsigned s = ControlState::normal;
    if (highlighted_) s |= ControlState::highlighted;
    if (!enabled_) s |= ControlState::disabled;
    if (selected_) s |= ControlState::selected;
    return s;
}

uint64_t Control::addTarget(Action action, unsigned events) {
    // The plain action is wrapped to ignore its sender, so both overloads share one list and one
    // id sequence.
    return addTarget(SenderAction([a = std::move(action)](Control&) { a(); }), events);
}

uint64_t Control::addTarget(SenderAction action, unsigned events) {
    // Ids start at 1 and only grow, so removing an id twice, or one never given, does nothing.
    uint64_t id = nextId_++;
    actions_.push_back({id, events, std::move(action)});
    return id;
}

void Control::removeAction(uint64_t id) {
    std::erase_if(actions_, [id](auto& e) { return e.id == id; });
}

void Control::removeAllActions() { actions_.clear(); }

void Control::sendActions(unsigned events) {
    // keep holds the control alive if an action releases it. Actions run from a copy, so one may
    // add or remove actions mid-loop; removed ones still run in this pass.
    auto keep = shared_from_this();
    auto entries = actions_;
    for (auto& e : entries)
        if (e.events & events) e.action(*this);
}

namespace {
bool inTrackingArea(const Control& c, const Touch& t) {
    // The slop grows each side by 70: a control 100 wide tracks from -70 to 170.
    Rect area = c.bounds().insetBy(-Control::trackingSlop, -Control::trackingSlop);
    return area.contains(t.locationIn(&c));
}
}  // namespace

void Control::touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches) {
    // A disabled control starts no tracking, so its later moved and ended calls do nothing as
    // well.
    if (!enabled_ || touches.empty() || tracking_) return;
    tracking_ = true;
    touchInside_ = true;
    setHighlighted(true);
    unsigned events = ControlEvent::touchDown;
    if (touches.front()->tapCount() > 1) events |= ControlEvent::touchDownRepeat;
    sendActions(events);
}

void Control::touchesMoved(const std::vector<std::shared_ptr<Touch>>& touches) {
    if (!tracking_ || touches.empty()) return;
    bool inside = inTrackingArea(*this, *touches.front());
    unsigned events = inside ? ControlEvent::touchDragInside : ControlEvent::touchDragOutside;
    // Crossing the edge adds enter or exit: leaving sends touchDragOutside | touchDragExit.
    if (inside != touchInside_) events |= inside ? ControlEvent::touchDragEnter : ControlEvent::touchDragExit;
    touchInside_ = inside;
    setHighlighted(inside);
    sendActions(events);
}

void Control::touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches) {
    if (!tracking_ || touches.empty()) return;
    bool inside = inTrackingArea(*this, *touches.front());
    tracking_ = false;
    touchInside_ = false;
    setHighlighted(false);
    // A control disabled mid-touch loses its highlight but sends no touch-up.
    if (!enabled_) return;
    sendActions(inside ? (ControlEvent::touchUpInside | ControlEvent::primaryActionTriggered) : ControlEvent::touchUpOutside);
}

void Control::touchesCancelled(const std::vector<std::shared_ptr<Touch>>&) {
    if (!tracking_) return;
    tracking_ = false;
    touchInside_ = false;
    setHighlighted(false);
    // Unlike touchesEnded, this sends touchCancel even if the control was disabled meanwhile.
    sendActions(ControlEvent::touchCancel);
}

bool Control::gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) const {
    // A single tap on a control is the control's: its ancestors' one-tap recognisers stand back.
    if (recognizer.view() == this) return true;
    // Only taps needing exactly one tap and one touch stand back; double taps or two-finger taps
    // may still begin.
    if (auto tap = dynamic_cast<const TapGestureRecognizer*>(&recognizer))
        return !(tap->numberOfTapsRequired == 1 && tap->numberOfTouchesRequired == 1);
    return true;
}

}  // namespace kit
