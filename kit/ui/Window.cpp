/*
 * Turns pointer input into touches for gesture recognisers and views, and keeps the window's root
 * controller, key status and layout on the main run loop. touchDown hit-tests and stores the touch
 * in touches_ together with the recognisers it will feed; moves, lifts and cancels replay to that
 * list. Recognisers stay in sequenceRecognizers_ until no finger is down, and one that recognises
 * fails its rivals through gestureRecognizerDidRecognize.
 */
#include "kit/ui/Window.h"

#include <algorithm>
#include <cmath>

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/KeyInput.h"
#include "kit/ui/Scene.h"
#include "kit/ui/Screen.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Touch.h"
#include "kit/ui/ViewController.h"

namespace kit {
namespace {
// There is one key window for the process, held as a raw pointer; the destructor clears it if it
// still points at that window.
Window*& keyWindowSlot() {
    static Window* w = nullptr;
    return w;
}
// A touch counts as the next tap when it lands within 0.35 seconds and 30 points of the last lift.
constexpr double multiTapInterval = 0.35;
constexpr double multiTapDistance = 30;
}  // namespace

// --- Touch ---

Point Touch::locationIn(const View* view) const { return view ? view->convertPointFrom(location_, nullptr) : location_; }

Point Touch::previousLocationIn(const View* view) const {
    return view ? view->convertPointFrom(previousLocation_, nullptr) : previousLocation_;
}

// --- Window ---

std::shared_ptr<Window> Window::make(std::shared_ptr<WindowScene> scene) {
    // With a scene, the window is linked to it and added to the scene's window list.
    auto w = std::make_shared<Window>(Screen::main().bounds());
    if (scene) {
        w->windowScene = scene;
        scene->windows.push_back(w);
    }
    return w;
}

Window::Window(Rect frame) : View(frame) { setHidden(true); }

Window::~Window() {
    if (keyWindowSlot() == this) keyWindowSlot() = nullptr;
}

// Appearance callbacks bracket the swap only while the window is visible. The new view goes in at
// index 0, below other subviews. Passing the current root does nothing, and nullptr only removes
// the old root.
void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (controller == rootViewController_) return;
    auto old = rootViewController_;
    if (old) {
        if (visible_) old->beginAppearanceTransition(false, false);
        if (old->isViewLoaded()) old->view()->removeFromSuperview();
        if (visible_) old->endAppearanceTransition();
    }
    rootViewController_ = std::move(controller);
    if (!rootViewController_) return;
    auto& v = rootViewController_->view();
    v->setFrame(bounds());
    if (visible_) rootViewController_->beginAppearanceTransition(true, false);
    insertSubview(v, 0);
    if (visible_) finishRootAppearance();
}

// The root appears once the window has been laid out and displayed, on the next loop turn.
void Window::finishRootAppearance() {
    // Both are held weakly, so the pending block keeps neither alive; one that is gone by the next
    // turn is skipped.
    std::weak_ptr<ViewController> weak = rootViewController_;
    std::weak_ptr<View> self = weak_from_this();
    RunLoop::main().perform([weak, self] {
        auto s = self.lock();
        if (s) static_cast<Window*>(s.get())->layoutAndDisplayIfNeeded();
        if (auto c = weak.lock()) c->endAppearanceTransition();
    });
}

void Window::makeKeyAndVisible() {
    // The window becomes key on every call; appearance and the layout pass happen only on the
    // first.
    keyWindowSlot() = this;
    setHidden(false);
    if (visible_) return;
    visible_ = true;
    if (rootViewController_) {
        rootViewController_->beginAppearanceTransition(true, false);
        finishRootAppearance();
    }
    scheduleLayoutPass();
}

bool Window::isKeyWindow() const { return keyWindowSlot() == this; }
Window* Window::keyWindow() { return keyWindowSlot(); }

EdgeInsets Window::windowSafeAreaInsets() const {
    if (safeAreaOverride_) return *safeAreaOverride_;
    return Screen::main().safeAreaInsets();
}

void Window::setWindowSafeAreaInsets(std::optional<EdgeInsets> insets) {
    safeAreaOverride_ = insets;
    setNeedsLayout();
}

double Window::screenScale() const { return Screen::main().scale(); }

// At most one pass is queued. The flag clears when the block runs, and clears at once if no
// shared_ptr owns the window yet, since the block could then never reach it.
void Window::scheduleLayoutPass() {
    if (layoutPassScheduled_) return;
    layoutPassScheduled_ = true;
    std::weak_ptr<View> self = weak_from_this();
    if (self.expired()) {
        layoutPassScheduled_ = false;
        return;
    }
    RunLoop::main().perform([self] {
        if (auto s = self.lock()) {
            auto w = static_cast<Window*>(s.get());
            w->layoutPassScheduled_ = false;
            w->layoutAndDisplayIfNeeded();
        }
    });
}

void Window::layoutAndDisplayIfNeeded() {
    // Holds the window alive in case layout or display code drops its last other owner.
    auto keep = shared_from_this();
    // The root controller's view and presented views follow the window's bounds.
    if (rootViewController_ && rootViewController_->isViewLoaded() && needsLayout()) {
        auto& v = rootViewController_->view();
        // The root's view is resized only when a pass needs layout and that view is still a direct
        // subview.
        if (v->superview() == this) v->setFrame(bounds());
    }
    layoutIfNeeded();
    displayIfNeeded();
}

ViewController* Window::topViewController() const {
    ViewController* c = rootViewController_.get();
    while (c && c->presentedViewController()) c = c->presentedViewController().get();
    return c;
}

// --- Touches ---

void Window::touchDown(Point p, int finger) {
    // Reusing a finger that is still down cancels its old touch, so each finger has one live
    // touch.
    if (touches_.count(finger)) touchCancel(finger);
    layoutAndDisplayIfNeeded();
    // Recognisers that settled after the last lift (a tap that waited for a double tap to fail)
    // start afresh with this sequence.
    if (touches_.empty()) finishSequenceIfIdle();
    View* hit = hitTest(p);
    // A miss makes no touch, so later moves and lifts for this finger are ignored.
    if (!hit) return;
    double now = RunLoop::main().now();
    auto touch = std::make_shared<Touch>();
    touch->location_ = touch->previousLocation_ = p;
    touch->phase_ = TouchPhase::began;
    touch->timestamp_ = now;
    touch->identifier_ = finger;
    touch->window_ = this;
    touch->view_ = hit->weak_from_this();
    // Example: a lift at t=1.00 with tapCount 1, then a down at t=1.20 ten points away, gives
    // tapCount 2. A finger that comes down while another is down always starts at 1.
    bool repeat = touches_.empty() && lastTapTime_ >= 0 && now - lastTapTime_ <= multiTapInterval &&
                  std::hypot(p.x - lastTapPoint_.x, p.y - lastTapPoint_.y) <= multiTapDistance;
    touch->tapCount_ = repeat ? lastTapCount_ + 1 : 1;

    ActiveTouch active;
    active.touch = touch;
    active.view = hit->shared_from_this();
    // Recognisers are gathered from the hit view outward through its superviews. Disabled ones,
    // those their delegate refuses, settled ones and those awaiting another's failure are skipped.
    for (View* v = hit; v; v = v->superview()) {
        for (auto& g : v->gestureRecognizers()) {
            if (!g->isEnabled()) continue;
            if (auto d = g->delegate.lock())
                if (!d->shouldReceiveTouch(*g, *touch)) continue;
            if (g->state() == GestureRecognizerState::failed || g->state() == GestureRecognizerState::ended ||
                g->state() == GestureRecognizerState::cancelled || g->isAwaitingFailureRequirement())
                continue;
            active.recognizers.push_back(g);
        }
    }
    auto& slot = touches_[finger] = std::move(active);
    // The loop iterates a copy because callbacks may change touches_. Each recogniser joins the
    // sequence list once and gets the touch in its own list.
    for (auto& g : std::vector<std::shared_ptr<GestureRecognizer>>(slot.recognizers)) {
        if (std::find(sequenceRecognizers_.begin(), sequenceRecognizers_.end(), g) == sequenceRecognizers_.end())
            sequenceRecognizers_.push_back(g);
        g->touches_.push_back(touch);
        g->touchesBegan({touch});
    }
    // The entry is looked up again, since a callback may have removed it or turned off delivery to
    // the view.
    auto it = touches_.find(finger);
    if (it != touches_.end() && it->second.deliverToView) it->second.view->touchesBegan({touch});
}

void Window::touchMove(Point p, int finger) {
    auto it = touches_.find(finger);
    if (it == touches_.end()) return;
    auto touch = it->second.touch;
    touch->previousLocation_ = touch->location_;
    touch->location_ = p;
    touch->phase_ = TouchPhase::moved;
    touch->timestamp_ = RunLoop::main().now();
    // A copy, so the loop survives a callback that erases this entry; only recognisers that are
    // possible, began or changed are fed.
    auto recognizers = it->second.recognizers;
    for (auto& g : recognizers) {
        auto s = g->state();
        if (s == GestureRecognizerState::possible || s == GestureRecognizerState::began ||
            s == GestureRecognizerState::changed)
            g->touchesMoved({touch});
    }
    it = touches_.find(finger);
    if (it != touches_.end() && it->second.deliverToView) it->second.view->touchesMoved({touch});
}

void Window::touchUp(Point p, int finger) {
    auto it = touches_.find(finger);
    if (it == touches_.end()) return;
    // A copy of the entry, so the touch, its recognisers and its view outlive the erase below.
    ActiveTouch active = it->second;
    auto touch = active.touch;
    touch->previousLocation_ = touch->location_;
    touch->location_ = p;
    touch->phase_ = TouchPhase::ended;
    touch->timestamp_ = RunLoop::main().now();
    for (auto& g : active.recognizers) {
        auto s = g->state();
        if (s == GestureRecognizerState::possible || s == GestureRecognizerState::began ||
            s == GestureRecognizerState::changed)
            g->touchesEnded({touch});
        auto& list = g->touches_;
        list.erase(std::remove(list.begin(), list.end(), touch), list.end());
    }
    it = touches_.find(finger);
    bool deliver = it != touches_.end() && it->second.deliverToView;
    touches_.erase(finger);
    if (deliver) active.view->touchesEnded({touch});
    lastTapTime_ = touch->timestamp_;
    lastTapPoint_ = p;
    lastTapCount_ = touch->tapCount_;
    finishSequenceIfIdle();
}

void Window::touchCancel(int finger) {
    auto it = touches_.find(finger);
    if (it == touches_.end()) return;
    ActiveTouch active = it->second;
    auto touch = active.touch;
    touch->phase_ = TouchPhase::cancelled;
    touch->timestamp_ = RunLoop::main().now();
    for (auto& g : active.recognizers) {
        g->touchesCancelled({touch});
        auto& list = g->touches_;
        list.erase(std::remove(list.begin(), list.end(), touch), list.end());
    }
    bool deliver = active.deliverToView;
    touches_.erase(finger);
    if (deliver) active.view->touchesCancelled({touch});
    // -1 disables the tap-count comparison, so the next touch starts again at tapCount 1.
    lastTapTime_ = -1;
    finishSequenceIfIdle();
}

// Does nothing while a finger is down. A possible recogniser still waiting for more touches or for
// another's failure is carried into the next sequence; every other one is reset and dropped.
void Window::finishSequenceIfIdle() {
    if (!touches_.empty()) return;
    std::vector<std::shared_ptr<GestureRecognizer>> keep;
    for (auto& g : sequenceRecognizers_) {
        if (g->state() == GestureRecognizerState::possible &&
            (g->isWaitingForMoreTouches() || g->isAwaitingFailureRequirement())) {
            keep.push_back(g);
            continue;
        }
        g->reset();
    }
    sequenceRecognizers_ = std::move(keep);
}

void Window::tap(Point p) {
    touchDown(p);
    touchUp(p);
}

// The path is split into equal moves; with a manual clock the loop advances seconds/steps before
// each one. Example: 4 steps from (0,0) to (40,0) over 0.2 s reach x=10, 20, 30, 40, 0.05 s apart.
void Window::drag(Point from, Point to, int steps, double seconds, bool lift) {
    steps = std::max(1, steps);
    auto clock = RunLoop::main().clock();
    bool manual = clock && clock->isManual();
    touchDown(from);
    for (int i = 1; i <= steps; ++i) {
        if (manual) RunLoop::main().advance(seconds / steps);
        double t = static_cast<double>(i) / steps;
        touchMove(Point{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    if (lift) touchUp(to);
}

View* Window::firstResponder() const {
    auto view = firstResponder_.lock();
    // A responder that has left the window (its sheet dismissed) no longer has the keyboard.
    return view && view->window() == this ? view.get() : nullptr;
}

KeyInput* Window::keyInput() const { return dynamic_cast<KeyInput*>(firstResponder()); }

void Window::setFirstResponder(View* view) {
    View* old = firstResponder();
    if (old == view) return;
    firstResponder_ = view ? view->weak_from_this() : std::weak_ptr<View>();
    if (old) old->setNeedsDisplay();
    if (view) view->setNeedsDisplay();
}

// Offers the notches to each scroll view from the hit view outward; the first one that consumes
// them ends the walk and the call returns true.
bool Window::scrollWheel(Point p, Point notches) {
    layoutAndDisplayIfNeeded();
    View* hit = hitTest(p);
    if (!hit) return false;
    auto keep = hit->shared_from_this();
    for (View* v = hit; v; v = v->superview())
        if (auto scroll = dynamic_cast<ScrollView*>(v))
            if (scroll->scrollWheel(notches)) return true;
    return false;
}

// For each live touch that tracks the recogniser, every other possible recogniser fails unless a
// delegate allows both to recognise together, or the lift still needs its taps. With
// cancelsTouchesInView, the view gets touchesCancelled once and then no further events.
void Window::gestureRecognizerDidRecognize(GestureRecognizer& recognizer) {
    for (auto& [finger, active] : touches_) {
        bool tracks = std::any_of(active.recognizers.begin(), active.recognizers.end(),
                                  [&](auto& g) { return g.get() == &recognizer; });
        if (!tracks) continue;
        // A recogniser that recognises on a lift leaves those that wait for later taps of the
        // sequence to them (a double tap goes on after a single tap of its superview ends).
        bool lifting = active.touch->phase() == TouchPhase::ended;
        for (auto& other : active.recognizers) {
            if (other.get() == &recognizer || other->state() != GestureRecognizerState::possible) continue;
            if (lifting && other->needsMoreTaps(active.touch->tapCount())) continue;
            bool together = false;
            if (auto d = recognizer.delegate.lock()) together = d->shouldRecognizeSimultaneously(recognizer, *other);
            if (!together)
                if (auto d = other->delegate.lock()) together = d->shouldRecognizeSimultaneously(*other, recognizer);
            if (!together) other->fail();
        }
        if (recognizer.cancelsTouchesInView && active.deliverToView) {
            active.deliverToView = false;
            active.view->touchesCancelled({active.touch});
        }
    }
}

}  // namespace kit
