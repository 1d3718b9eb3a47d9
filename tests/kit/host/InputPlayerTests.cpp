#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "kit/foundation/Console.h"
#include "kit/host/InputPlayer.h"
#include "kit/ui/Button.h"
#include "kit/ui/CaptureEventInteraction.h"
#include "kit/ui/Device.h"
#include "kit/ui/Label.h"
#include "kit/ui/PanGestureRecognizer.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {

// Width and height from a PNG's header.
std::pair<uint32_t, uint32_t> pngSize(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char h[24] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    if (!in || h[0] != 0x89 || h[1] != 'P' || h[2] != 'N' || h[3] != 'G') return {0, 0};
    auto be = [&](int at) {
        return (uint32_t(h[at]) << 24) | (uint32_t(h[at + 1]) << 16) | (uint32_t(h[at + 2]) << 8) | h[at + 3];
    };
    return {be(16), be(20)};
}

class InputPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = Window::make();
        window->makeKeyAndVisible();
        button = Button::make();
        button->setFrame(Rect(100, 700, 80, 60));
        button->addTarget([this] { ++taps; }, ControlEvent::touchUpInside);
        window->addSubview(button);
        env.drain();
        kit::RunLoop::main().runUntilIdle();
    }

    // Parses and starts a script; the first action runs on the loop's next turn.
    std::shared_ptr<InputPlayer> play(const std::string& text) {
        auto script = InputScript::parse(text, Size{390, 844});
        EXPECT_TRUE(script.ok()) << script.describeErrors("test");
        auto player = InputPlayer::make(script.actions);
        player->onQuit = [this] { ++quits; };
        player->onFinished = [this] { ++ends; };
        player->start();
        return player;
    }
    double now() const { return kit::RunLoop::main().now(); }

    testing_support::AppEnvironment env;
    std::shared_ptr<Window> window;
    std::shared_ptr<Button> button;
    int taps = 0, quits = 0, ends = 0;
};

}  // namespace

// A block that holds the main thread (the clock moves on while it runs) does not eat into a wait:
// the wait lasts its seconds plus the stall, so the app has had its time to answer.
TEST_F(InputPlayerTest, AWaitIsLengthenedByTheTimeTheAppWasStalled) {
    auto player = play("tap 140 730\nwait 1\ntap 140 730\n");
    env.advance(0);
    EXPECT_EQ(taps, 1);
    env.advance(0.2);
    // A 0.6-second stall on the main thread, then a short block that does not count.
    kit::RunLoop::main().perform([this] { env.clock->set(env.clock->now() + 0.6); });
    kit::RunLoop::main().perform([this] { env.clock->set(env.clock->now() + 0.05); });
    env.advance(0);
    env.advance(0.2);  // 1.05 s on the clock since the wait began
    EXPECT_EQ(taps, 1);
    env.advance(0.5);  // 1.55 s: the wait's 1 s and the stall's 0.6 s are not over yet
    EXPECT_EQ(taps, 1);
    env.advance(0.06);
    EXPECT_EQ(taps, 2);
}

TEST_F(InputPlayerTest, TapsReachAButtonAndWaitsRunOnTheAppsClock) {
    auto player = play("tap 140 730\nwait 2\ntap 140 730\ntap 10 10\nquit\ntap 140 730\n");
    EXPECT_EQ(taps, 0);  // nothing happens before the loop turns
    env.advance(0);
    EXPECT_EQ(taps, 1);
    env.advance(1.99);
    EXPECT_EQ(taps, 1);  // still waiting
    env.advance(0.01);
    EXPECT_EQ(taps, 2);  // the tap beside the button does not count
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(player->isFinished());
    env.advance(5);
    EXPECT_EQ(taps, 2);  // nothing runs after quit
    EXPECT_EQ(ends, 0);
}

TEST_F(InputPlayerTest, ADragMovesLikeAHandOverItsTime) {
    auto area = View::make(Rect(0, 0, 390, 600));
    window->insertSubview(area, 0);
    Point translation, velocity;
    std::vector<double> moveTimes;
    double began = 0;
    auto pan = PanGestureRecognizer::make([&](GestureRecognizer& g) {
        auto& p = static_cast<PanGestureRecognizer&>(g);
        if (g.state() == GestureRecognizerState::began) began = now();
        if (g.state() == GestureRecognizerState::changed) moveTimes.push_back(now());
        if (g.state() == GestureRecognizerState::ended) {
            translation = p.translationIn(nullptr);
            velocity = p.velocityIn(nullptr);
        }
    });
    area->addGestureRecognizer(pan);
    double start = now();
    auto player = play("drag 100 500 160 100 0.5\n");
    env.advance(0.25);
    EXPECT_FALSE(player->isFinished());  // half way, the finger is still down
    env.advance(0.25);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(translation, (Point{60, -400}));
    EXPECT_NEAR(velocity.x, 120, 1e-6);
    EXPECT_NEAR(velocity.y, -800, 1e-6);
    // Moves at 60 a second of the clock, the last at the end of the drag's time.
    EXPECT_NEAR(began - start, 1.0 / 60, 1e-9);
    EXPECT_EQ(moveTimes.size(), 29u);
    EXPECT_NEAR(moveTimes.back() - start, 0.5, 1e-9);
}

TEST_F(InputPlayerTest, AScrollViewCarriesOnAsFarAsTheFingerWasFast) {
    auto scroll = ScrollView::make(Rect(0, 0, 390, 600));
    scroll->setContentSize(Size{390, 20000});
    window->insertSubview(scroll, 0);
    env.drain();
    kit::RunLoop::main().runUntilIdle();

    // The same 200 points, as a flick (0.1 s) and as a slow drag (2 s): the scroll view follows
    // the finger, then carries on by how fast the finger was at the lift.
    auto momentum = [&](double seconds) {
        double before = scroll->contentOffset().y;
        play("drag 200 500 200 300 " + std::to_string(seconds) + "\n");
        env.advance(seconds);
        double atLift = scroll->contentOffset().y;
        EXPECT_NEAR(atLift - before, 200, 15);
        env.advance(10);
        EXPECT_FALSE(scroll->isDecelerating());
        return scroll->contentOffset().y - atLift;
    };
    double flick = momentum(0.1), slow = momentum(2);
    EXPECT_GT(slow, 0);
    EXPECT_NEAR(flick / slow, 20, 4);  // release speeds 2000 and 100 points per second
}

TEST_F(InputPlayerTest, APinchSpreadsTwoFingersByItsScale) {
    auto area = View::make(Rect(0, 0, 390, 600));
    window->insertSubview(area, 0);
    double scale = 0;
    GestureRecognizerState last = GestureRecognizerState::possible;
    auto pinch = PinchGestureRecognizer::make([&](GestureRecognizer& g) {
        scale = static_cast<PinchGestureRecognizer&>(g).scale();
        last = g.state();
    });
    area->addGestureRecognizer(pinch);
    play("pinch 195 300 2.5 0.3\n");
    env.advance(0.3);
    EXPECT_EQ(last, GestureRecognizerState::ended);
    EXPECT_NEAR(scale, 2.5, 1e-9);
}

TEST_F(InputPlayerTest, KeysPressTheHardware) {
    std::vector<CaptureEventPhase> events;
    auto interaction = CaptureEventInteraction::make([&](const CaptureEvent& e) { events.push_back(e.phase); });
    interaction->setEnabled(true);
    auto player = play("key down\nkey l\nkey escape\nkey up\n");
    env.advance(0);
    EXPECT_EQ(events, (std::vector<CaptureEventPhase>{CaptureEventPhase::began, CaptureEventPhase::ended}));
    EXPECT_EQ(Device::current().orientation(), DeviceOrientation::landscapeLeft);
    EXPECT_EQ(quits, 1);  // escape leaves, as in the window
    EXPECT_TRUE(player->isFinished());
    EXPECT_EQ(events.size(), 2u);
    Device::current().setOrientation(DeviceOrientation::portrait);
}

TEST_F(InputPlayerTest, ScreenshotsAreWrittenAsTheScreenIsAndFailuresAreCounted) {
    auto dir = env.home.path();
    std::ofstream(dir / "file") << "x";
    auto player = play("screenshot " + (dir / "shots/deep/one.png").string() + "\nwait 1\nscreenshot " +
                       (dir / "file/two.png").string() + "\n");
    env.advance(0);
    auto first = dir / "shots/deep/one.png";
    ASSERT_TRUE(std::filesystem::exists(first));
    double scale = window->screenScale();
    EXPECT_EQ(pngSize(first), (std::pair<uint32_t, uint32_t>(uint32_t(390 * scale), uint32_t(844 * scale))));
    ConsoleCapture console;
    env.advance(1);
    EXPECT_EQ(player->failedScreenshots(), 1);
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_EQ(console.lines()[0].rfind("Input line 3: the screenshot " + (dir / "file/two.png").string() +
                                           " was not written: cannot create the folder",
                                       0),
              0u)
        << console.lines()[0];
    EXPECT_EQ(ends, 1);
    // Nothing half-written is left beside the picture.
    for (auto& e : std::filesystem::directory_iterator(dir / "shots/deep")) EXPECT_EQ(e.path().filename(), "one.png");
}

TEST_F(InputPlayerTest, WithoutAWindowTouchesAreSkippedAndSaid) {
    window.reset();
    ConsoleCapture console;
    play("tap 10 10\ndrag 1 1 50 50 0.1\n");
    env.advance(1);
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Input line 1: no window is on the screen; the tap was skipped",
                                                         "Input line 2: no window is on the screen; the gesture was skipped"}));
    EXPECT_EQ(ends, 1);
}

// The accessibility elements on the screen, and the views with one identifier: a label reads
// its text, a view inside a zoomed (scaled) container reports its frame on the screen, hidden
// views and views clipped away are left out.
TEST_F(InputPlayerTest, ElementsListsWhatIsOnTheScreenAndFindsViewsByIdentifier) {
    auto title = Label::make(Rect(18, 60, 200, 30));
    title->setText("24 photos");
    window->addSubview(title);
    auto zoomed = View::make(Rect(0, 0, 390, 844));
    auto image = View::make(Rect(0, 0, 390, 844));
    image->setAccessibilityIdentifier("imgView");
    zoomed->addSubview(image);
    zoomed->setTransform(AffineTransform::scale(2, 2));
    window->insertSubview(zoomed, 0);
    auto hidden = View::make(Rect(0, 0, 10, 10));
    hidden->setAccessibilityIdentifier("gone");
    hidden->setHidden(true);
    window->addSubview(hidden);
    auto clip = View::make(Rect(0, 0, 50, 50));
    clip->setClipsToBounds(true);
    auto outside = View::make(Rect(60, 60, 10, 10));
    outside->setAccessibilityIdentifier("gone");
    clip->addSubview(outside);
    window->addSubview(clip);
    EXPECT_EQ(window->viewWithAccessibilityIdentifier("imgView"), image.get());
    EXPECT_EQ(title->accessibilityLabel(), "24 photos");

    ConsoleCapture console;
    play("elements\nelements imgView\nelements gone\n");
    env.advance(1);
    EXPECT_EQ(console.lines(), (std::vector<std::string>{
                                   "Element id=\"imgView\" label=\"\" frame=-195 -422 780 1688",
                                   "Element id=\"\" label=\"24 photos\" frame=18 60 200 30",
                                   "Element id=\"imgView\" label=\"\" frame=-195 -422 780 1688",
                                   "Element id=\"gone\" is not on the screen",
                               }));
}
