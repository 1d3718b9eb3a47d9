#pragma once
#include <set>
#include <string>
#include <vector>

#include "kit/graphics/Geometry.h"
#include "kit/host/HardwareKey.h"

union SDL_Event;

namespace kit {

class Window;

// One thing a desktop event tells the phone.
struct DesktopAction {
    enum class Kind {
        touchDown, touchMove, touchUp,  // `point` (window points), `finger`
        scrollWheel,                    // at `point`, by `notches` (positive: toward the content's end)
        insertText,                     // `text` (UTF-8) into the focused text field
        deleteBackward,                 // the character before the caret
        endEditing,                     // the focused text field lets go of the keyboard
        pressKey, releaseKey,           // the hardware `key`
        quit,
    };
    Kind kind = Kind::quit;
    Point point;
    int finger = 0;
    Point notches;
    std::string text;
    HardwareKey key = HardwareKey::escape;
    bool operator==(const DesktopAction&) const = default;

    static DesktopAction of(Kind kind) {
        DesktopAction a;
        a.kind = kind;
        return a;
    }
    static DesktopAction touch(Kind kind, Point point, int finger) {
        DesktopAction a = of(kind);
        a.point = point;
        a.finger = finger;
        return a;
    }
    static DesktopAction scroll(Point point, Point notches) {
        DesktopAction a = of(Kind::scrollWheel);
        a.point = point;
        a.notches = notches;
        return a;
    }
    static DesktopAction typed(std::string text) {
        DesktopAction a = of(Kind::insertText);
        a.text = std::move(text);
        return a;
    }
    static DesktopAction hardware(Kind kind, HardwareKey key) {
        DesktopAction a = of(kind);
        a.key = key;
        return a;
    }
};

// The window's stand-ins for the phone's touches and buttons, translated from SDL events (tests
// feed it synthetic events; no display is needed):
//   left button: one finger (press = down, motion while pressed = move, release = up; two clicks
//     make two taps, so a double click is a double tap);
//   Ctrl + left button: a pinch, two fingers `pinchDistance` apart side by side about the press
//     point; each moves with the drag, mirrored about the press point, so a drag to the right (or
//     up or down) spreads them and one to the left brings them together;
//   wheel and touchpad: a scroll of the scroll view under the pointer (Window::scrollWheel), in
//     notches, never a touch; Shift turns an upright wheel sideways; no wheel event while the
//     button is held;
//   Ctrl + wheel: a pinch about the pointer, each notch up `zoomPerNotch` times larger, down as
//     much smaller;
//   keys: Up / Down / + / - the volume buttons, P L R U F the device's orientation, Esc quits;
//     while a text field has focus the keys are the text field's instead: typed text goes in,
//     Backspace deletes, Return breaks the line, Esc ends the editing, and no key is a shortcut.
//   closing the window: quit.
class DesktopInput {
public:
    // `pixelsPerPoint`: the window's scale (event coordinates are window pixels).
    explicit DesktopInput(double pixelsPerPoint = 1) : scale_(pixelsPerPoint) {}
    // A new scale when the window is refitted (the interface turned); a press in progress keeps
    // its points.
    void setPixelsPerPoint(double pixelsPerPoint) { scale_ = pixelsPerPoint; }

    // The actions one event stands for, in order. `modifiers` are the SDL key modifiers held at
    // the event (KMOD_CTRL, KMOD_SHIFT); `editingText`: a text field in the window has focus.
    std::vector<DesktopAction> translate(const SDL_Event& event, unsigned modifiers, bool editingText);

    // Carries the actions out on `window` (touches, scrolls, text) and the hardware (keys, quit:
    // the main run loop stops). `window` may be null: only keys and quit then act. Main thread.
    static void perform(const std::vector<DesktopAction>& actions, Window* window);
    // Whether a text field of `window` has focus (keys then type).
    static bool isEditingText(const Window* window);

    static constexpr double pinchDistance = 100;
    static constexpr double zoomPerNotch = 1.25;

private:
    Point toPoints(double x, double y) const { return Point{x / scale_, y / scale_}; }
    std::vector<DesktopAction> pinchFingers(DesktopAction::Kind kind, Point pointer) const;
    std::vector<DesktopAction> key(const SDL_Event& event, bool editingText);

    double scale_;
    bool pressed_ = false;
    bool pinching_ = false;
    Point anchor_;
    std::set<HardwareKey> keysDown_;  // pressed as hardware, so released as hardware
};

}  // namespace kit
