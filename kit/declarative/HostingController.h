#pragma once
#include <memory>

#include "kit/declarative/Environment.h"
#include "kit/declarative/View.h"
#include "kit/ui/ViewController.h"

namespace kit::declarative {

class Host;

// Puts a declarative view into kit/ui's hierarchy: its root view shows the evaluated tree, laid
// out in the safe area and drawn by the window's renderer like any other view. The tree is
// evaluated again when the root view's size or safe area changes and, on the next turn of the main
// queue, when a state it read changes. Changes that an evaluation itself causes (a preference
// observed, an appearance action) are followed by further evaluations at once, a few at most, so
// that the first frame drawn is already settled.
class HostingController : public ViewController {
public:
    explicit HostingController(View rootView);
    ~HostingController() override;

    const View& rootView() const { return rootView_; }
    void setRootView(View rootView);
    // The environment the root view sees (openURL defaults to the system's).
    EnvironmentValues& environment() { return environment_; }

    // Evaluates, lays out and updates the views now.
    void update();
    // How many evaluations have run (tests and benchmarks).
    int evaluationCount() const { return evaluations_; }

    void loadView() override;
    void viewDidLayoutSubviews() override;

    // The most evaluations that follow one another at once before the next turn.
    static constexpr int maximumSettlingPasses = 6;

private:
    void evaluateOnce();
    View rootView_;
    EnvironmentValues environment_;
    std::shared_ptr<Host> host_;
    Rect lastArea_;
    bool evaluated_ = false;
    bool updating_ = false;
    int evaluations_ = 0;
};

}  // namespace kit::declarative
