#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "kit/host/DesktopInput.h"
#include "kit/ui/Device.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TapGestureRecognizer.h"
#include "kit/ui/TextView.h"
#include "kit/ui/Window.h"

using namespace kit;
using Kind = DesktopAction::Kind;

namespace {

// Synthetic SDL events, as the window receives them (coordinates in window pixels).
SDL_Event button(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    return e;
}
SDL_Event motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}
SDL_Event wheel(float x, float y, int mouseX, int mouseY, bool flipped = false) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.x = static_cast<Sint32>(x);
    e.wheel.y = static_cast<Sint32>(y);
    e.wheel.preciseX = x;
    e.wheel.preciseY = y;
    e.wheel.mouseX = mouseX;
    e.wheel.mouseY = mouseY;
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    return e;
}
SDL_Event key(Uint32 type, SDL_Keycode sym, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}
SDL_Event text(const char* typed) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, typed, sizeof e.text.text - 1);
    return e;
}

DesktopAction touch(Kind kind, Point p, int finger = 0) { return DesktopAction::touch(kind, p, finger); }
std::vector<DesktopAction> pair(Kind kind, Point centre, double half) {
    return {touch(kind, {centre.x - half, centre.y}, 0), touch(kind, {centre.x + half, centre.y}, 1)};
}
std::vector<DesktopAction> operator+(std::vector<DesktopAction> a, const std::vector<DesktopAction>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// At 2 pixels a point. A wheel is a scroll of whatever lies under the pointer, in notches that grow
// toward the content's end; it never touches the screen, so no pan (a dismissal) can follow.
TEST(DesktopInput, WheelsAndTouchpadsScrollUnderThePointerWithoutTouching) {
    struct Case {
        const char* what;
        SDL_Event event;
        unsigned modifiers;
        Point notches;
    };
    const Case cases[] = {
        {"notch down", wheel(0, -1, 200, 400), 0, {0, 1}},
        {"notch up", wheel(0, 1, 200, 400), 0, {0, -1}},
        {"natural scrolling", wheel(0, 1, 200, 400, true), 0, {0, 1}},
        {"sideways", wheel(1, 0, 200, 400), 0, {1, 0}},
        {"touchpad", wheel(0.25f, -0.5f, 200, 400), 0, {0.25, 0.5}},
        {"shift turns it sideways", wheel(0, -1, 200, 400), KMOD_LSHIFT, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DesktopInput input(2);
        EXPECT_EQ(input.translate(c.event, c.modifiers, false), std::vector{DesktopAction::scroll({100, 200}, c.notches)});
    }
    // While the button is held the mouse is a finger: the wheel does nothing.
    DesktopInput input(2);
    input.translate(button(SDL_MOUSEBUTTONDOWN, 10, 10), 0, false);
    EXPECT_TRUE(input.translate(wheel(0, -1, 10, 10), 0, false).empty());
}

// Ctrl + drag and Ctrl + wheel are pinches: two fingers a pinch distance apart, symmetric about the
// press point (the pointer), that move apart and together. Fingers on one point would give the
// pinch recogniser no distance to scale.
TEST(DesktopInput, CtrlDragAndCtrlWheelPinchAboutThePointer) {
    const double half = DesktopInput::pinchDistance / 2;
    DesktopInput input(2);
    EXPECT_EQ(input.translate(button(SDL_MOUSEBUTTONDOWN, 400, 800), KMOD_LCTRL, false),
              pair(Kind::touchDown, {200, 400}, half));
    // 30 points to the right: each finger 30 points further out.
    EXPECT_EQ(input.translate(motion(460, 800), KMOD_LCTRL, false), pair(Kind::touchMove, {200, 400}, half + 30));
    // Far to the left: together, never crossed.
    EXPECT_EQ(input.translate(motion(200, 800), KMOD_LCTRL, false), pair(Kind::touchMove, {200, 400}, 2));
    EXPECT_EQ(input.translate(button(SDL_MOUSEBUTTONUP, 420, 800), 0, false), pair(Kind::touchUp, {200, 400}, half + 10));
    // Without Ctrl the next press is one finger again.
    EXPECT_EQ(input.translate(button(SDL_MOUSEBUTTONDOWN, 400, 800), 0, false),
              std::vector{touch(Kind::touchDown, {200, 400})});
    input.translate(button(SDL_MOUSEBUTTONUP, 400, 800), 0, false);

    // A notch up spreads the fingers by zoomPerNotch, a notch down closes them as much; each a
    // whole pinch about the pointer.
    for (double notch : {1.0, -1.0}) {
        SCOPED_TRACE(notch);
        double end = notch > 0 ? half * DesktopInput::zoomPerNotch : half / DesktopInput::zoomPerNotch;
        auto want = pair(Kind::touchDown, {150, 300}, half) + pair(Kind::touchMove, {150, 300}, (half + end) / 2) +
                    pair(Kind::touchMove, {150, 300}, end) + pair(Kind::touchUp, {150, 300}, end);
        auto got = input.translate(wheel(0, static_cast<float>(notch), 300, 600), KMOD_RCTRL, false);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, want[i].kind) << i;
            EXPECT_EQ(got[i].finger, want[i].finger) << i;
            EXPECT_NEAR(got[i].point.x, want[i].point.x, 1e-9) << i;
            EXPECT_EQ(got[i].point.y, want[i].point.y) << i;
        }
    }
}

// Letters are shortcuts only while no text field has the keyboard; while one has it they are typed
// text, and a key pressed in the field is not released as hardware (the volume buttons act at
// release: typing must never fire the shutter).
TEST(DesktopInput, KeysTypeIntoAFocusedFieldAndAreShortcutsOnlyWithout) {
    struct Case {
        const char* what;
        SDL_Event event;
        bool editing;
        std::vector<DesktopAction> actions;
    };
    const auto landscape = DesktopAction::hardware(Kind::pressKey, HardwareKey::landscapeLeft);
    const Case cases[] = {
        {"l turns the device", key(SDL_KEYDOWN, SDLK_l), false, {landscape}},
        {"l while typing", key(SDL_KEYDOWN, SDLK_l), true, {}},
        {"its text while typing", text("l"), true, {DesktopAction::typed("l")}},
        {"its text otherwise", text("l"), false, {}},
        {"composed text", text("é"), true, {DesktopAction::typed("é")}},
        {"backspace, held", key(SDL_KEYDOWN, SDLK_BACKSPACE, true), true, {DesktopAction::of(Kind::deleteBackward)}},
        {"return", key(SDL_KEYDOWN, SDLK_RETURN), true, {DesktopAction::typed("\n")}},
        {"escape while typing", key(SDL_KEYDOWN, SDLK_ESCAPE), true, {DesktopAction::of(Kind::endEditing)}},
        {"up while typing", key(SDL_KEYDOWN, SDLK_UP), true, {}},
        {"a repeating shortcut", key(SDL_KEYDOWN, SDLK_l, true), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DesktopInput input;
        EXPECT_EQ(input.translate(c.event, 0, c.editing), c.actions);
    }
    DesktopInput input;
    input.translate(key(SDL_KEYDOWN, SDLK_UP), 0, true);
    EXPECT_TRUE(input.translate(key(SDL_KEYUP, SDLK_UP), 0, false).empty());
    input.translate(key(SDL_KEYDOWN, SDLK_UP), 0, false);
    EXPECT_EQ(input.translate(key(SDL_KEYUP, SDLK_UP), 0, true),
              std::vector{DesktopAction::hardware(Kind::releaseKey, HardwareKey::volumeUp)});
}

// The translated events carried out on a real window, on the manual clock.
class DesktopInputWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = Window::make();
        window->makeKeyAndVisible();
        RunLoop::main().runUntilIdle();
    }
    void send(const SDL_Event& e, unsigned modifiers = 0) {
        DesktopInput::perform(input.translate(e, modifiers, DesktopInput::isEditingText(window.get())), window.get());
    }
    void click(int x, int y) {
        send(button(SDL_MOUSEBUTTONDOWN, x, y));
        send(button(SDL_MOUSEBUTTONUP, x, y));
    }
    testing_support::AppEnvironment env;
    DesktopInput input{2};
    std::shared_ptr<Window> window;
};

// A double click is a double tap: two clicks 40 to 120 ms apart reach a two-tap recogniser.
TEST_F(DesktopInputWindowTest, ADoubleClickIsADoubleTap) {
    int doubles = 0;
    auto target = View::make(Rect(0, 0, 390, 844));
    auto doubleTap = TapGestureRecognizer::make([&](GestureRecognizer&) { ++doubles; });
    doubleTap->numberOfTapsRequired = 2;
    target->addGestureRecognizer(doubleTap);
    window->addSubview(target);
    RunLoop::main().runUntilIdle();
    for (double gap : {0.04, 0.08, 0.12}) {
        SCOPED_TRACE(gap);
        doubles = 0;
        click(400, 800);
        env.advance(gap);
        click(402, 801);
        EXPECT_EQ(doubles, 1);
        env.advance(1);
    }
}

// Typing in a text view: a click gives it the keyboard, text goes in at the caret, Backspace takes
// whole characters back, and meanwhile the letter keys leave the device as it is.
TEST_F(DesktopInputWindowTest, TypingFillsTheTextViewThatHasTheKeyboard) {
    auto field = TextView::make(Rect(20, 100, 350, 200));
    field->setText("Hi");
    window->addSubview(field);
    RunLoop::main().runUntilIdle();
    send(key(SDL_KEYDOWN, SDLK_l));  // nobody has the keyboard: a shortcut
    send(key(SDL_KEYUP, SDLK_l));
    EXPECT_EQ(Device::current().orientation(), DeviceOrientation::landscapeLeft);
    send(key(SDL_KEYDOWN, SDLK_p));
    send(key(SDL_KEYUP, SDLK_p));

    click(100, 300);
    ASSERT_TRUE(field->isFirstResponder());
    for (const char* typed : {" l", "é", "!"}) {
        send(key(SDL_KEYDOWN, typed[0] == ' ' ? SDLK_SPACE : SDLK_l));
        send(text(typed));
    }
    send(key(SDL_KEYDOWN, SDLK_BACKSPACE));
    send(key(SDL_KEYDOWN, SDLK_BACKSPACE, true));
    send(key(SDL_KEYDOWN, SDLK_RETURN));
    send(text("ok"));
    EXPECT_EQ(field->text(), "Hi l\nok");
    EXPECT_EQ(Device::current().orientation(), DeviceOrientation::portrait);
    send(key(SDL_KEYDOWN, SDLK_ESCAPE));
    EXPECT_FALSE(field->isFirstResponder());
    send(text("x"));
    EXPECT_EQ(field->text(), "Hi l\nok");
}

// A wheel notch over a list scrolls it a bounded distance and nothing else happens.
TEST_F(DesktopInputWindowTest, AWheelNotchScrollsTheListUnderThePointer) {
    auto list = ScrollView::make(Rect(0, 0, 390, 844));
    list->setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior::never);
    list->setContentSize({390, 10000});
    window->addSubview(list);
    RunLoop::main().runUntilIdle();
    send(wheel(0, -1, 400, 800));
    env.advance(2);
    EXPECT_EQ(list->contentOffset().y, list->wheelNotchDistance);
}
