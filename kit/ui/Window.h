#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "kit/ui/View.h"

namespace kit {

class GestureRecognizer;
class KeyInput;
class Touch;
class ViewController;
class WindowScene;

// The window role: the root of a view tree on the simulated phone's screen. Its bounds are the
// screen's (kit::SimulatedDevice "screenWidth" × "screenHeight") and its safe-area insets come from
// "safeTop", "safeLeft", "safeBottom", "safeRight" unless set in code; both turn with the
// interface (kit::Screen).
//
// A window is hidden until makeKeyAndVisible; the root controller's viewDidAppear follows on the
// main run loop's next turn, after the first layout pass.
//
// Touches: the host (mouse) and tests inject touches in window coordinates; the window hit-tests,
// feeds gesture recognisers and delivers the touches to the hit view (controls track them there).
class Window : public View {
public:
    static std::shared_ptr<Window> make(std::shared_ptr<WindowScene> scene = nullptr);
    explicit Window(Rect frame);
    ~Window() override;

    std::weak_ptr<WindowScene> windowScene;

    std::shared_ptr<ViewController> rootViewController() const { return rootViewController_; }
    // Installs the controller's view filling the window. When the window is visible the old root
    // disappears and the new one appears.
    void setRootViewController(std::shared_ptr<ViewController> controller);
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    static Window* keyWindow();

    EdgeInsets windowSafeAreaInsets() const;
    void setWindowSafeAreaInsets(std::optional<EdgeInsets> insets);
    double screenScale() const;

    // Runs a layout pass and a display pass over the whole tree if anything needs one. Scheduled
    // on the main run loop whenever a view in the window asks for layout; the renderer calls it too.
    void layoutAndDisplayIfNeeded();

    // --- Touch injection (window coordinates; `finger` tells simultaneous touches apart) ---
    void touchDown(Point point, int finger = 0);
    void touchMove(Point point, int finger = 0);
    void touchUp(Point point, int finger = 0);
    void touchCancel(int finger = 0);
    // A touch down and up at one point.
    void tap(Point point);
    // A drag from `from` to `to` in `steps` moves, advancing the main run loop's clock by
    // `seconds` overall (tests run on a manual clock; with the system clock no time is added).
    void drag(Point from, Point to, int steps = 10, double seconds = 0.2, bool lift = true);

    // A desktop wheel or touchpad scroll at `point` by `notches` (positive: toward the content's
    // end; fractional from a touchpad): the innermost scroll view under the point that can scroll
    // along the wheel's axis takes it (ScrollView::scrollWheel). No touch is made, so no gesture
    // recogniser sees it. False when no scroll view there takes it.
    bool scrollWheel(Point point, Point notches);

    // --- Keyboard focus ---
    // The view that has the keyboard (a text view being edited), while it is in this window.
    View* firstResponder() const;
    // The first responder's key input when it takes typed text, else nullptr.
    KeyInput* keyInput() const;
    // Gives the keyboard to `view` (a view of this window; nullptr: to nobody). The views that
    // gain and lose it are redrawn (their caret).
    void setFirstResponder(View* view);
    // Whoever has the keyboard lets go of it.
    void endEditing() { setFirstResponder(nullptr); }

    // Called by a recogniser that has recognised: fails competing recognisers and cancels the
    // touches in views when it cancels touches.
    void gestureRecognizerDidRecognize(GestureRecognizer& recognizer);

    // The controller presented over everything else (top of the presentation chain) or the root.
    ViewController* topViewController() const;

    // --- The interface turning (WindowSizeTransition.cpp) ---
    // Takes `size`, the interface turned: the controllers of the presentation chain (root first)
    // hear of the new size classes, when they change, and of the new size; then `change` runs
    // (the scene takes its new orientation, the screen its new bounds and safe area), and inside
    // one animation of `duration` the window and the presented views take the new size, the tree
    // is laid out and the coordinator's alongside animations run; its completions run at the end.
    void transitionToSize(Size size, double duration, const std::function<void()>& change);
    // Whether a presentation or dismissal is under way in this window (a turn waits for its end).
    bool isPresentationTransitioning() const;

private:
    friend class View;
    friend class ViewController;
    friend class GestureRecognizer;
    struct ActiveTouch {
        std::shared_ptr<Touch> touch;
        std::shared_ptr<View> view;
        std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
        bool deliverToView = true;
    };
    void scheduleLayoutPass();
    void finishRootAppearance();
    void deliver(ActiveTouch& active, int phase);
    void finishSequenceIfIdle();

    std::shared_ptr<ViewController> rootViewController_;
    std::optional<EdgeInsets> safeAreaOverride_;
    bool visible_ = false;
    bool layoutPassScheduled_ = false;
    std::map<int, ActiveTouch> touches_;
    std::weak_ptr<View> firstResponder_;
    std::vector<std::shared_ptr<GestureRecognizer>> sequenceRecognizers_;
    double lastTapTime_ = -1;
    Point lastTapPoint_;
    int lastTapCount_ = 0;
};

}  // namespace kit
