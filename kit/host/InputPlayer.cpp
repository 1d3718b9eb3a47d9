/*
 * Plays parsed actions, one per turn of the main run loop. runNext takes the next action and
 * carries it out on the key window or the hardware, then either schedules itself again through
 * scheduleNext or passes control to waitFor or the gesture timers, which call scheduleNext when
 * they are done. Each block it posts holds a shared pointer to the player, and that keeps the
 * player alive while the script runs. Drags and pinches share one Gesture: startGesture puts the
 * fingers down, and moveGesture moves them on timers until the last move lifts them. Screenshots
 * are rendered at once and written on the serial writer queue.
 */
#include "kit/host/InputPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/foundation/Console.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/RunLoop.h"
#include "kit/host/Screenshot.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {
// The key window as a shared pointer, so that a gesture can hold it weakly; null when no window is
// key.
std::shared_ptr<Window> keyWindowShared() {
    Window* w = Window::keyWindow();
    if (!w) return nullptr;
    return std::static_pointer_cast<Window>(w->shared_from_this());
}

// t = 0 gives a and t = 1 gives b; for example, between((0,0), (100,50), 0.5) is (50,25).
Point between(Point a, Point b, double t) { return Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

void report(const InputAction& action, const std::string& problem) {
    print("Input line " + std::to_string(action.line) + ": " + problem);
}

// Rounds to one decimal and drops a trailing ".0": 12.34 gives "12.3" and 40 gives "40". Adding
// 0.0 turns a negative zero into zero, so -0.04 prints as "0" and not "-0".
std::string pointText(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", std::round(v * 10) / 10 + 0.0);
    std::string s = text;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s;
}

// Prints the accessibility elements on the screen in the order of the view tree: views that carry an
// identifier or a label, shown (neither they nor a superview hidden or transparent) and not
// clipped away; with `identifier`, only the views that carry it. One line each:
//   Element id="IDENTIFIER" label="LABEL" frame=X Y WIDTH HEIGHT   (screen points)
void printElements(View& view, Rect visible, const std::string& identifier, int& found) {
    // A hidden or nearly transparent view is skipped along with every view beneath it.
    if (view.isHidden() || view.alpha() < 0.01) return;
    Rect frame = view.convertRectTo(view.bounds(), nullptr);
    Rect shown = visible.intersection(frame);
    // A view wholly outside the visible area is not printed. If it also clips, nothing beneath it
    // can show, so the walk stops there; otherwise its subviews may still reach into view.
    if (shown.width() <= 0 || shown.height() <= 0) {
        if (view.clipsToBounds()) return;
    } else {
        const std::string& id = view.accessibilityIdentifier();
        std::string label = view.accessibilityLabel();
        // With no identifier, a view counts if it has an identifier or a label. With one, only an
        // exact identifier match counts, whatever the label.
        if (identifier.empty() ? !(id.empty() && label.empty()) : id == identifier) {
            ++found;
            print("Element id=\"" + id + "\" label=\"" + label + "\" frame=" + pointText(frame.minX()) + " " +
                  pointText(frame.minY()) + " " + pointText(frame.width()) + " " + pointText(frame.height()));
        }
    }
    // A clipping view narrows the area its subviews can show in.
    if (view.clipsToBounds()) visible = shown;
    for (auto& sub : std::vector<std::shared_ptr<View>>(view.subviews())) printElements(*sub, visible, identifier, found);
}
}  // namespace

InputPlayer::InputPlayer(std::vector<InputAction> actions)
    : actions_(std::move(actions)), writer_(DispatchQueue::make("screenshots", QoS::userInitiated)) {}

std::shared_ptr<InputPlayer> InputPlayer::make(std::vector<InputAction> actions) {
    return std::make_shared<InputPlayer>(std::move(actions));
}

// Each line of the script's error text goes to `errors` with the program name in front, as in
// "app: moves.txt:3: unknown action …".
std::shared_ptr<InputPlayer> InputPlayer::load(const std::filesystem::path& file, Size screen,
                                               const std::string& program, std::ostream& errors) {
    auto script = InputScript::load(file, screen);
    if (!script.ok()) {
        std::string text = script.describeErrors(file.string());
        // Stepping past each newline ends the loop after the final newline that describeErrors
        // writes.
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            errors << program << ": " << text.substr(at, end - at) << "\n";
            at = end + 1;
        }
        return nullptr;
    }
    return make(std::move(script.actions));
}

void InputPlayer::finishWriting() {
    // An empty block on the serial queue returns only after every write queued before it has run.
    writer_->sync([] {});
}

void InputPlayer::start() { scheduleNext(); }

void InputPlayer::scheduleNext() {
    // Posting the call, and not making it directly, is what starts each action on a later turn of
    // the loop.
    RunLoop::main().perform([self = shared_from_this()] { self->runNext(); });
}

void InputPlayer::finish(bool quit) {
    // Set first, so that a runNext already posted returns without acting.
    finished_ = true;
    if (quit) {
        if (onQuit) onQuit();
        else RunLoop::main().stop();
    } else if (onFinished) {
        onFinished();
    }
}

void InputPlayer::runNext() {
    if (finished_) return;
    // Running off the end is not a quit: onFinished runs and the app keeps going.
    if (next_ >= actions_.size()) {
        finish(false);
        return;
    }
    const InputAction& a = actions_[next_++];
    switch (a.verb) {
        case InputVerb::tap:
            if (auto window = keyWindowShared()) {
                window->touchDown(a.point);
                window->touchUp(a.point);
            } else {
                report(a, "no window is on the screen; the tap was skipped");
            }
            break;
        // Drag, pinch and wait return without scheduling; their timers call scheduleNext once they
        // are over.
        case InputVerb::drag: startGesture(a, {a.point}, {a.to}); return;
        case InputVerb::pinch: {
            // Example: a pinch at (200,300) with scale 2 starts its fingers at x 150 and 250 and
            // ends them at x 100 and 300, which is 200 points apart, or 2 × 100.
            double half = pinchStartDistance / 2, end = half * a.scale;
            startGesture(a, {Point{a.point.x - half, a.point.y}, Point{a.point.x + half, a.point.y}},
                         {Point{a.point.x - end, a.point.y}, Point{a.point.x + end, a.point.y}});
            return;
        }
        case InputVerb::key:
            pressHardwareKey(a.key);
            releaseHardwareKey(a.key);
            // pressHardwareKey has already stopped the main run loop for escape; finish(true) also
            // marks the script ended and calls onQuit when one is set.
            if (a.key == HardwareKey::escape) {
                finish(true);
                return;
            }
            break;
        case InputVerb::wait: waitFor(a.seconds); return;
        case InputVerb::screenshot: {
            std::string error;
            auto screen = renderScreen(error);
            if (!screen) {
                // A failed render is counted and reported, and the script goes on.
                ++*failedScreenshots_;
                report(a, "the screenshot " + a.path + " was not written: " + error);
                break;
            }
            // The block captures the counter and a copy of the action, so it uses nothing owned by
            // the player.
            writer_->async([failed = failedScreenshots_, screen = std::move(*screen), action = a] {
                std::string writeError;
                if (!writeScreenshot(screen, action.path, writeError)) {
                    ++*failed;
                    report(action, "the screenshot " + action.path + " was not written: " + writeError);
                }
            });
            break;
        }
        case InputVerb::elements:
            if (auto window = keyWindowShared()) {
                // Layout runs first so that the frames printed are current.
                window->layoutAndDisplayIfNeeded();
                int found = 0;
                printElements(*window, window->bounds(), a.identifier, found);
                // The "not on the screen" line is printed only when an identifier was asked for; a
                // bare `elements` with no matches prints nothing.
                if (found == 0 && !a.identifier.empty()) print("Element id=\"" + a.identifier + "\" is not on the screen");
            } else {
                report(a, "no window is on the screen; nothing to list");
            }
            break;
        case InputVerb::quit: finish(true); return;
    }
    scheduleNext();
}

// A wait lasts its seconds on the app's clock plus the time the app spent stalled meanwhile (a long
// block on the main thread), so a script's pause is time in which the app could respond.
void InputPlayer::waitFor(double seconds) {
    const double stallMark = RunLoop::main().stalledSeconds();
    // Example: if the main thread stalled for 0.5 s during a 2 s wait, a second timer of 0.5 s
    // follows. This repeats until a timer's span passes with no stall.
    RunLoop::main().addTimer(RunLoop::main().now() + seconds, 0, false, [self = shared_from_this(), stallMark] {
        const double stalled = RunLoop::main().stalledSeconds() - stallMark;
        if (stalled > 0) self->waitFor(stalled);
        else self->scheduleNext();
    });
}

void InputPlayer::startGesture(const InputAction& action, std::vector<Point> from, std::vector<Point> to) {
    auto window = keyWindowShared();
    if (!window) {
        report(action, "no window is on the screen; the gesture was skipped");
        scheduleNext();
        return;
    }
    // Clears the state of any earlier gesture.
    gesture_ = Gesture{};
    gesture_.window = window;
    gesture_.from = std::move(from);
    gesture_.to = std::move(to);
    gesture_.start = RunLoop::main().now();
    gesture_.seconds = action.seconds;
    // One move per sixtieth of a second, rounded up, with at least one: 0.5 s gives 30 moves and 0
    // s gives 1. The small subtraction keeps a product that lands just above a whole number from
    // adding an extra move.
    gesture_.moves = std::max(1, static_cast<int>(std::ceil(action.seconds * movesPerSecond - 1e-9)));
    // The finger index is the touch's identity: 0 for a drag, 0 and 1 for a pinch.
    for (size_t f = 0; f < gesture_.from.size(); ++f) window->touchDown(gesture_.from[f], static_cast<int>(f));
    RunLoop::main().addTimer(gesture_.start + gesture_.seconds / gesture_.moves, 0, false,
                             [self = shared_from_this()] { self->moveGesture(); });
}

void InputPlayer::moveGesture() {
    auto window = gesture_.window.lock();
    if (!window) {
        // The window went away under the fingers: nothing left to touch.
        scheduleNext();
        return;
    }
    ++gesture_.moved;
    double now = RunLoop::main().now();
    // A timer that fires late, past the gesture's end, makes this the last move, so the gesture
    // lasts no longer than its seconds.
    bool last = gesture_.moved >= gesture_.moves || now >= gesture_.start + gesture_.seconds;
    // Where the fingers are at this moment of the clock (a late turn catches up, never overshoots).
    double t = 1;
    // A gesture of 0 seconds moves straight to its end point.
    if (!last && gesture_.seconds > 0)
        t = std::min(1.0, (now - gesture_.start) / gesture_.seconds);
    for (size_t f = 0; f < gesture_.from.size(); ++f)
        window->touchMove(between(gesture_.from[f], gesture_.to[f], t), static_cast<int>(f));
    if (last) {
        // The last move already placed the fingers at t = 1, so they lift where they last moved.
        for (size_t f = 0; f < gesture_.from.size(); ++f) window->touchUp(gesture_.to[f], static_cast<int>(f));
        scheduleNext();
        return;
    }
    // Due times are fixed fractions of the span measured from the start, so a late timer does not
    // push the later ones back. Example: over 0.5 s with 30 moves, the move after move 3 is due at
    // start + 0.5 × 4 / 30 ≈ 0.067 s.
    double due = gesture_.start + gesture_.seconds * (gesture_.moved + 1) / gesture_.moves;
    RunLoop::main().addTimer(due, 0, false, [self = shared_from_this()] { self->moveGesture(); });
}

}  // namespace kit
