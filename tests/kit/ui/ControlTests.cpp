/*
 * Tests a button driven through a window's simulated touches, recording the name of each control
 * event it sends so that a test can compare the ordered list. The fixture builds a visible window
 * holding one 80-point button at (100,100) and registers one target per event kind before any test
 * runs. The tests cover the tracking slop for lifts inside and outside the button, state set in
 * code, cancellation by a gesture, fallback of per-state values, intrinsic sizing and layout,
 * touches during an animation, and the Apple ID button's drawn logo.
 */
#include <cmath>
#include <string>
#include <vector>

#include "UITestSupport.h"
#include "kit/ui/AuthorizationAppleIDButton.h"
#include "kit/ui/Button.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/PanGestureRecognizer.h"
#include "kit/ui/TapGestureRecognizer.h"
#include "kit/ui/Window.h"

using namespace kit;

class ControlTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        window = Window::make();
        window->makeKeyAndVisible();
        button = Button::make();
        button->setFrame(Rect(100, 100, 80, 80));
        window->addSubview(button);
        // One target per event kind appends that kind's name to events, so a test sees exactly
        // which events fired and in what order. Because valueChanged is registered too, an
        // unexpected value change shows up as an extra entry.
        for (auto [event, name] : {std::pair{ControlEvent::touchDown, "down"}, {ControlEvent::touchUpInside, "upInside"},
                                   {ControlEvent::touchUpOutside, "upOutside"}, {ControlEvent::touchCancel, "cancel"},
                                   {ControlEvent::valueChanged, "valueChanged"}})
            button->addTarget([this, n = std::string(name)] { events.push_back(n); }, event);
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<Button> button;
    std::vector<std::string> events;
};

TEST_F(ControlTest, TouchUpInsideVersusOutsideUsesTheTrackingSlop) {
    // Each case goes down at the centre (140,140) and lifts elsewhere. With bounds 100 to 180 and
    // 70 points of slop, x=240 is 60 past the right edge and counts as inside. x=260 is 80 past
    // and counts as outside, and so does y=20, which is 80 above the top edge.
    struct Case {
        Point lift;
        const char* expected;
    };
    // Bounds are 100…180; the slop reaches 70 points beyond them.
    for (auto [lift, expected] : {Case{{140, 140}, "upInside"}, Case{{240, 140}, "upInside"}, Case{{260, 140}, "upOutside"},
                                  Case{{140, 20}, "upOutside"}}) {
        events.clear();
        window->touchDown({140, 140});
        EXPECT_TRUE(button->isHighlighted());
        window->touchMove(lift);
        window->touchUp(lift);
        EXPECT_FALSE(button->isHighlighted());
        EXPECT_EQ(events, (std::vector<std::string>{"down", expected})) << lift.x << "," << lift.y;
        advance(1);  // no multi-tap between cases
    }
}

TEST_F(ControlTest, SettingStateInCodeSendsNothingAndDisabledControlsSwallowTouches) {
    button->setSelected(true);
    button->setHighlighted(true);
    button->setHighlighted(false);
    button->setEnabled(false);
    // None of these setters is a touch, and the test expects them to send no events at all.
    EXPECT_TRUE(events.empty());
    window->tap({140, 140});
    EXPECT_TRUE(events.empty());
    // The touch did not fall through to a view behind.
    EXPECT_EQ(window->hitTest({140, 140}), button.get());
    // Once re-enabled, the same tap produces the normal down then upInside pair.
    button->setEnabled(true);
    window->tap({140, 140});
    EXPECT_EQ(events, (std::vector<std::string>{"down", "upInside"}));
}

TEST_F(ControlTest, AGestureTakingTheTouchCancelsTracking) {
    auto pan = PanGestureRecognizer::make();
    window->addGestureRecognizer(pan);
    // The drag moves 80 points down in 8 steps over 0.2 s. When the window's pan takes the touch,
    // the button sends cancel instead of a touch-up and drops its highlight.
    window->drag({140, 140}, {140, 220}, 8, 0.2);
    EXPECT_EQ(events, (std::vector<std::string>{"down", "cancel"}));
    EXPECT_FALSE(button->isHighlighted());
}

TEST_F(ControlTest, ASuperviewsSingleTapDoesNotStealTheButtonsTap) {
    int taps = 0;
    // The window's tap recognizer does not win over the button's own tap, so taps stays 0. A tap
    // at (20,400), away from the button, does reach the recognizer.
    window->addGestureRecognizer(TapGestureRecognizer::make([&](GestureRecognizer&) { ++taps; }));
    window->tap({140, 140});
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(events, (std::vector<std::string>{"down", "upInside"}));
    window->tap({20, 400});
    EXPECT_EQ(taps, 1);
}

TEST_F(ControlTest, PerStateValuesFallBackToNormal) {
    auto normal = Image::systemNamed("circle");
    auto selected = Image::systemNamed("checkmark");
    button->setImage(normal, ControlState::normal);
    button->setImage(selected, ControlState::selected);
    button->setTitle("Go");
    button->setTitleColor(Color::systemRed(), ControlState::highlighted);
    EXPECT_EQ(button->currentImage(), normal);
    button->setSelected(true);
    EXPECT_EQ(button->currentImage(), selected);
    EXPECT_EQ(button->imageView()->image(), selected);
    // No title was set for the selected state, so this combined state is expected to fall back to
    // Go. The title colour expectations are white for normal and red for highlighted combined with
    // selected.
    EXPECT_EQ(button->titleForState(ControlState::selected | ControlState::highlighted), "Go");
    EXPECT_EQ(button->titleColorForState(ControlState::normal), Color::whiteColor());
    EXPECT_EQ(button->titleColorForState(ControlState::highlighted | ControlState::selected), Color::systemRed());
    // A system-type button takes its normal title colour from its tint.
    auto system = Button::make(ButtonType::system);
    system->setTintColor(Color::systemYellow());
    EXPECT_EQ(system->titleColorForState(ControlState::normal), Color::systemYellow());
    button->setSelected(false);
    EXPECT_EQ(button->currentImage(), normal);
    EXPECT_TRUE(events.empty());
}

TEST_F(ControlTest, ButtonSizesItselfFromImageTitleAndInsets) {
    auto b = Button::make();
    b->setImage(Image::systemNamed("xmark"));
    // The xmark image alone gives 24x24. Insets of 5 above and below and 10 at each side then make
    // it 24+20=44 wide and 24+10=34 high.
    EXPECT_EQ(b->intrinsicContentSize(), (Size{24, 24}));
    b->setContentEdgeInsets(EdgeInsets{5, 10, 5, 10});
    EXPECT_EQ(b->intrinsicContentSize(), (Size{44, 34}));
    b->setTitle("Continue");
    Size withTitle = b->intrinsicContentSize();
    EXPECT_GT(withTitle.width, 44 + 40);
    b->setFrame(Rect(0, 0, 300, 60));
    b->layoutIfNeeded();
    // Image then title, centred together.
    Rect image = b->imageView()->frame(), title = b->titleLabel()->frame();
    // The image's right edge meets the title's left edge. The pair is centred at x=150, half of
    // the 300-wide frame, and the image is centred at y=30, half of the 60-high frame.
    EXPECT_DOUBLE_EQ(image.maxX(), title.minX());
    EXPECT_NEAR((image.minX() + title.maxX()) / 2, 150, 0.5);
    EXPECT_NEAR(image.midY(), 30, 1e-9);
}

TEST_F(ControlTest, AnimatingControlsTakeTouchesOnlyWhenTheAnimationAllowsIt) {
    // Without allowUserInteraction, the tap during this 0.25 s animation sends nothing. After
    // advancing 0.3 s the animation is over, and the tap is taken.
    View::animate(0.25, [&] { button->setTransform(AffineTransform::rotation(M_PI / 2)); });
    window->tap({140, 140});
    EXPECT_TRUE(events.empty());
    advance(0.3);
    window->tap({140, 140});
    EXPECT_EQ(events, (std::vector<std::string>{"down", "upInside"}));
    events.clear();
    advance(1);
    // With allowUserInteraction, the tap is taken while the scale animation is still running.
    View::animate(0.1, 0, AnimationOptions::allowUserInteraction | AnimationOptions::curveEaseOut,
                  [&] { button->setTransform(AffineTransform::scale(0.95, 0.95)); });
    window->tap({140, 140});
    EXPECT_EQ(events, (std::vector<std::string>{"down", "upInside"}));
}

TEST_F(ControlTest, TheAppleIDButtonDrawsItsLogoAsAShapeBeforeItsTitle) {
    using Button = AuthorizationAppleIDButton;
    struct Case {
        Button::Type type;
        Button::Style style;
        const char* title;
        Color ink;
    };
    for (const Case& c : {Case{Button::Type::signIn, Button::Style::white, "Sign in with Apple", Color::black()},
                          Case{Button::Type::continueWith, Button::Style::black, "Continue with Apple", Color::whiteColor()},
                          Case{Button::Type::signUp, Button::Style::whiteOutline, "Sign up with Apple", Color::black()}}) {
        SCOPED_TRACE(c.title);
        auto appleID = Button::make(c.type, c.style);
        EXPECT_EQ(appleID->currentTitle(), c.title) << "no stand-in glyph in the text";
        // In a 326x38 frame the logo must be wider than 10, end before the title begins, and sit
        // centred at y=19, half of 38.
        appleID->setFrame(Rect(0, 0, 326, 38));
        appleID->layoutIfNeeded();
        Rect logo = appleID->imageView()->frame(), title = appleID->titleLabel()->frame();
        ASSERT_TRUE(appleID->currentImage());
        EXPECT_GT(logo.width(), 10);
        EXPECT_LE(logo.maxX(), title.minX());
        EXPECT_NEAR(logo.midY(), 19, 0.5);
        // The shape is drawn in the title's colour: its middle is solid ink, its corner empty.
        Bitmap b = renderView(*appleID->imageView(), 3);
        auto at = [&](double fx, double fy) { return b.pixel(int(b.width * fx), int(b.height * fy)); };
        const uint8_t* middle = at(0.45, 0.65);
        // Byte 3 of the middle sample must be 255, and byte 0 must equal the ink's r8. The sample
        // near the bottom-left corner must have byte 3 equal to 0.
        EXPECT_EQ(middle[3], 255);
        EXPECT_EQ(middle[0], c.ink.r8());
        EXPECT_EQ(at(0.05, 0.95)[3], 0);
    }
}
