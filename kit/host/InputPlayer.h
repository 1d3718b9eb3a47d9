#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <memory>
#include <vector>

#include "kit/host/InputScript.h"

namespace kit {

class DispatchQueue;
class Window;

// Plays an input script on the main run loop, in order, on the run loop's clock (the system clock
// in the app, a manual clock in tests):
//   tap        a touch down and up at one point, in one turn of the loop;
//   drag       a touch down at the start, moves along the straight line at 60 per second of the
//              clock, each where the finger is at that moment, and the lift at the end point
//              SECONDS after the touch went down, so pan velocity and scrolling momentum come out
//              as from a hand (distance / SECONDS);
//   pinch      two fingers 100 points apart side by side around the centre, moving apart (or
//              together) the same way until they are SCALE × 100 points apart, then lifting;
//   key        the hardware key pressed and released (escape also ends the script);
//   wait       lets the app run (timers, animations, camera frames) for SECONDS;
//   screenshot the key window as it is at that moment, as a PNG (parent folders created); the
//              picture is taken at once and written on a queue of its own, so the app's clock
//              does not stall while it is compressed;
//   elements   prints a console line for each accessibility element on the screen (a view with an
//              identifier or a label, shown and not clipped away), or for each view on the screen
//              with the identifier given: Element id="…" label="…" frame=X Y WIDTH HEIGHT, in
//              screen points; "Element id="…" is not on the screen" when none has it;
//   quit       ends the script and calls onQuit (by default: stops the main run loop).
// Touches go to the key window through its touch injection, so they are hit-tested and seen by
// gesture recognisers exactly like the mouse's in the window. Every action after the first starts
// on a later turn of the run loop than the one before it, so what an action queued on the main
// queue has run by then. Problems while playing (no window to touch, a screenshot that cannot be
// written) are printed as console lines naming the script's line, and the script goes on.
class InputPlayer : public std::enable_shared_from_this<InputPlayer> {
public:
    static std::shared_ptr<InputPlayer> make(std::vector<InputAction> actions);
    // The player of the script in `file`, checked against a screen of `screen` points; nullptr
    // when the file cannot be read or has faulty lines, each problem then written to `errors` as
    // "PROGRAM: FILE:LINE: what is wrong" on a line of its own.
    static std::shared_ptr<InputPlayer> load(const std::filesystem::path& file, Size screen, const std::string& program,
                                             std::ostream& errors);

    // Begins on the main run loop's next turn. Main thread. The player keeps itself alive until
    // the script has ended.
    void start();

    // Called by `quit` and `key escape`; the default stops the main run loop.
    std::function<void()> onQuit;
    // Called when the last action has run without `quit` (the app keeps running).
    std::function<void()> onFinished;

    bool isFinished() const { return finished_; }
    // Waits until every screenshot taken so far is on disk (call before the process leaves).
    void finishWriting();
    // Screenshots that could not be taken or written (complete after finishWriting()).
    int failedScreenshots() const { return failedScreenshots_->load(); }

    // The distance between a pinch's two fingers when they go down, in points.
    static constexpr double pinchStartDistance = 100;
    // How often a drag or pinch moves its fingers, per second of the clock.
    static constexpr double movesPerSecond = 60;

    explicit InputPlayer(std::vector<InputAction> actions);

private:
    void runNext();
    void scheduleNext();
    void finish(bool quit);
    // Drags and pinches: fingers from `from[i]` to `to[i]` over `seconds`.
    void waitFor(double seconds);
    void startGesture(const InputAction& action, std::vector<Point> from, std::vector<Point> to);
    void moveGesture();

    std::vector<InputAction> actions_;
    size_t next_ = 0;
    bool finished_ = false;
    // Shared with the writer's blocks, which must not keep the player (and so its queue) alive.
    std::shared_ptr<std::atomic<int>> failedScreenshots_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<DispatchQueue> writer_;  // serial: two pictures to one path land in order
    // The gesture in progress.
    struct Gesture {
        std::weak_ptr<Window> window;
        std::vector<Point> from, to;
        double start = 0, seconds = 0;
        int moves = 1, moved = 0;
    } gesture_;
};

}  // namespace kit
