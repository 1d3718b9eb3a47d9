// The camera screen's handling of the exposure ruler: step, exposure time, label, haptics,
// snapping and the time set in code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "TestSupport.h"
#include "Velmora/Camera/QLIndicatorView.h"
#include "Velmora/Camera/QLProgressView.h"
#include "Velmora/App/SharedManager.h"
#include "Velmora/Camera/ViewController.h"
#include "kit/foundation/Console.h"
#include "kit/photos/PhotoLibrary.h"
#include "kit/ui/Application.h"
#include "kit/ui/FeedbackGenerator.h"
#include "kit/ui/Label.h"
#include "kit/ui/Window.h"

using testing_support::AppEnvironment;

namespace {

// Loads the camera screen in a window and exposes the ruler's scroll view. Steps are 12 points
// apart, and the nearest step, with halves rounding up, gives the exposure time in seconds as step
// + 1.
class ExposureRuler : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("POCL_CACHE_DIR", "/tmp/pocl-cache", 0);
        camera = velmora::ViewController::make();
        window = kit::Window::make();  // 390 × 844: the ruler is 190 points wide
        window->setRootViewController(camera);
        window->makeKeyAndVisible();
        env.advance(0);
        window->layoutIfNeeded();
        // Zeroes the haptic count after loading, so each test counts only its own scrolls and
        // settings.
        kit::Haptics::reset();
    }
    void TearDown() override {
        // The shared manager's delegate is the camera screen; clearing it keeps intents in later
        // tests from reaching this one.
        velmora::SharedManager::shared().delegate = nullptr;
        window->setRootViewController(nullptr);
        env.drain();
        kit::PhotoLibrary::resetShared();
        // Restores app-wide state that the screen may have changed, so the next test starts clean.
        kit::Application::shared().setIdleTimerDisabled(false);
    }

    // The ruler is the picker view's scroll strip; its horizontal content offset alone picks the
    // step.
    kit::ScrollView& scroller() { return *camera->pickerView->scrollerIndicator; }
    double offset() { return scroller().contentOffset().x; }
    void scrollTo(double x) { scroller().setContentOffset({x, 0}); }
    std::string label() { return camera->timeLabel->text(); }

    AppEnvironment env;
    std::shared_ptr<velmora::ViewController> camera;
    std::shared_ptr<kit::Window> window;
};

}  // namespace

TEST_F(ExposureRuler, TheNearestStepGivesTheExposureTime) {
    EXPECT_EQ(label(), "1s");
    EXPECT_EQ(camera->captureTime, 1);
    struct Case { double offset; double step; const char* label; };
    // 17.9 / 12 ≈ 1.49 rounds to step 1, while 18 / 12 = 1.5 rounds up to step 2. 348 = 29 × 12 is
    // the last step, 30 s.
    for (auto c : {Case{348, 29, "30s"}, Case{0, 0, "1s"}, Case{17.9, 1, "2s"}, Case{18, 2, "3s"}, Case{5.9, 0, "1s"},
                   Case{6, 1, "2s"}, Case{100, 8, "9s"}}) {
        SCOPED_TRACE(c.offset);
        scrollTo(c.offset);
        EXPECT_EQ(camera->distanceDiscrete, c.step);
        EXPECT_EQ(camera->captureTime, c.step + 1);
        EXPECT_EQ(label(), c.label);
    }
}

TEST_F(ExposureRuler, OneHapticPerStepCrossed) {
    for (double x = 1; x < 30; x += 1) scrollTo(x);  // crosses steps 1 and 2 at 6 and 18
    scrollTo(29.9);
    EXPECT_EQ(kit::Haptics::selectionCount(), 2);
    EXPECT_EQ(label(), "3s");
    scrollTo(30);  // 30 / 12 = 2.5: the half rounds up, so 30 itself is already step 3
    EXPECT_EQ(kit::Haptics::selectionCount(), 3);
    EXPECT_EQ(label(), "4s");

    kit::Haptics::reset();
    for (double x : {31.0, 35.0, 40.0, 32.0, 41.9, 30.0}) scrollTo(x);  // all within step 3
    EXPECT_EQ(kit::Haptics::selectionCount(), 0);
}

TEST_F(ExposureRuler, ALiftAtRestSnapsTheNearestTickUnderTheLineAnimated) {
    scrollTo(40);
    kit::Point target{40, 0};
    // A zero velocity makes this a lift at rest, so the screen snaps at once instead of waiting
    // for deceleration.
    scroller().delegate.lock()->scrollViewWillEndDragging(scroller(), {0, 0}, target);
    EXPECT_EQ(offset(), 40);  // animated, not a jump
    env.advance(1);
    // 40 / 12 ≈ 3.33, so the nearest tick is step 3 at 36 points, which shows as 4 s.
    EXPECT_EQ(offset(), 36);
    EXPECT_EQ(label(), "4s");
    EXPECT_EQ(camera->captureTime, 4);
}

TEST_F(ExposureRuler, AFlingSnapsOnlyWhenItsDecelerationEnds) {
    scrollTo(100);
    kit::Point target{100, 0};
    // A nonzero velocity counts as a fling, and the offset must stay put while it glides.
    scroller().delegate.lock()->scrollViewWillEndDragging(scroller(), {0.5, 0}, target);
    env.advance(1);
    EXPECT_EQ(offset(), 100);

    // Only the end of deceleration snaps: 100 / 12 ≈ 8.33 goes to tick 8 at 96 points.
    scroller().delegate.lock()->scrollViewDidEndDecelerating(scroller());
    env.advance(1);
    EXPECT_EQ(offset(), 96);
    EXPECT_EQ(label(), "9s");
}

TEST_F(ExposureRuler, ARealDragReleasedAtRestSnaps) {
    // Drag the strip 40 points to the left, hold still, lift.
    kit::Point start{195, 637};
    window->touchDown(start);
    for (int i = 1; i <= 8; ++i) {
        env.advance(0.016);
        window->touchMove({start.x - 5 * i, start.y});
    }
    // The half-second hold with no movement should drain the drag's velocity, so the lift is taken
    // as a release at rest.
    env.advance(0.5);
    window->touchMove({start.x - 40, start.y});
    env.advance(0.1);
    window->touchUp({start.x - 40, start.y});
    env.advance(3);
    EXPECT_EQ(offset(), 36);
    EXPECT_EQ(label(), "4s");
}

TEST_F(ExposureRuler, ARealFlingComesToRestOnATick) {
    kit::Point start{195, 637};
    window->touchDown(start);
    // Five quick 2-point moves 10 ms apart give the release enough speed to glide on.
    for (int i = 1; i <= 5; ++i) {
        env.advance(0.01);
        window->touchMove({start.x - 2 * i, start.y});
    }
    window->touchUp({start.x - 10, start.y});
    env.advance(0.05);
    EXPECT_GT(offset(), 10);  // still gliding
    env.advance(10);
    EXPECT_FALSE(scroller().isDecelerating());
    // A zero remainder means the glide came to rest exactly on a tick.
    EXPECT_EQ(std::fmod(offset(), 12), 0);
    EXPECT_LT(offset(), 348) << "fling ran to the end";
    EXPECT_EQ(camera->distanceDiscrete, offset() / 12);
    EXPECT_EQ(label(), std::to_string(static_cast<int>(offset() / 12) + 1) + "s");
}

TEST_F(ExposureRuler, SetCaptureTimeMovesTheRulerWithoutAnimation) {
    camera->setCaptureTime(5);
    // Setting 5 s places the ruler at step 4, which is 4 × 12 = 48 points, in one jump. Crossing
    // steps this way still gives one haptic.
    EXPECT_EQ(offset(), 48);
    EXPECT_EQ(label(), "5s");
    EXPECT_EQ(camera->captureTime, 5);
    EXPECT_EQ(camera->distanceDiscrete, 4);
    EXPECT_EQ(kit::Haptics::selectionCount(), 1);

    camera->setCaptureTime(5);  // already there: no haptic
    EXPECT_EQ(kit::Haptics::selectionCount(), 1);
}

TEST_F(ExposureRuler, IntentsResetTheRingAndClampTheTime) {
    kit::ConsoleCapture console;
    camera->progressView->startProgressAnimation(10);
    // No value falls back to 1 s. Out-of-range values clamp to the ends: 45 goes to 30 s at 348
    // points, and −3 goes to 1 s at 0.
    camera->setExposureTime(std::nullopt);
    EXPECT_EQ(label(), "1s");
    camera->setExposureTime(45);
    EXPECT_EQ(label(), "30s");
    EXPECT_EQ(offset(), 348);
    camera->setExposureTime(-3);
    EXPECT_EQ(label(), "1s");
    EXPECT_EQ(offset(), 0);
    camera->appOpened();
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Start animation", "App opened"}));
    // After appOpened, the moving ring layer stays attached to the progress view with strokeEnd 0,
    // which means the ring was reset rather than removed.
    EXPECT_EQ(camera->progressView->movingLayer->superlayer(), camera->progressView->layer().get());
    EXPECT_DOUBLE_EQ(camera->progressView->movingLayer->strokeEnd, 0);
}
