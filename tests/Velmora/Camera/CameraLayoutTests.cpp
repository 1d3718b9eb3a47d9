/*
 * Checks where the camera screen places its views on simulated screens, and how they look. The
 * fixture writes the screen size and safe-area insets into the simulated device, then makes the
 * screen controller the root of a key window and forces layout, so each test reads settled frames.
 * Tests cover frames on an ordinary and a small screen, the preview's 4:3 height across several
 * sizes, the order in which views stack, the ruler's redraw, and the timer button's tint while
 * selected. TearDown takes apart what show builds and resets the shared state the screen changes,
 * so the next test starts from the defaults.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestSupport.h"
#include "Velmora/App/Colors.h"
#include "Velmora/Camera/QLDelayTimerView.h"
#include "Velmora/Camera/QLIndicatorView.h"
#include "Velmora/Camera/QLProgressView.h"
#include "Velmora/App/SharedManager.h"
#include "Velmora/Camera/ViewController.h"
#include "kit/photos/PhotoLibrary.h"
#include "kit/ui/Application.h"
#include "kit/ui/Button.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/Window.h"

using testing_support::AppEnvironment;

namespace {

// Point sizes for the simulated device: the whole screen plus the top and bottom safe-area insets.
struct Screen {
    double width, height, safeTop, safeBottom;
};

// A camera screen loaded as the root of a visible window on a simulated screen of the given size.
class CameraScreen : public ::testing::Test {
protected:
    // The last argument 0 keeps any value the environment already sets, so the path is used only
    // when the variable is absent.
    void SetUp() override { setenv("POCL_CACHE_DIR", "/tmp/pocl-cache", 0); }
    // Runs after each test and also between cases in the preview test, so each step must cope with
    // repeating: with no window the detach is skipped, and resetting null pointers does nothing.
    void TearDown() override {
        // Cleared first because the screen makes itself the shared manager's delegate when it
        // loads.
        velmora::SharedManager::shared().delegate = nullptr;
        if (window) window->setRootViewController(nullptr);
        window.reset();
        camera.reset();
        // Work the screen queued is run off before the shared photo library and the idle timer are
        // reset.
        env.drain();
        kit::PhotoLibrary::resetShared();
        // The screen disables the idle timer while it is shown, so it is switched back on for the
        // tests that follow.
        kit::Application::shared().setIdleTimerDisabled(false);
    }

    // The screen values must be in place before the controller is made, since layout reads them.
    // advance(0) runs work that is due at once, and layoutIfNeeded settles the frames so tests can
    // read them right away.
    void show(Screen screen) {
        auto& device = kit::SimulatedDevice::shared();
        device.set("screenWidth", screen.width);
        device.set("screenHeight", screen.height);
        device.set("safeTop", screen.safeTop);
        device.set("safeBottom", screen.safeBottom);
        camera = velmora::ViewController::make();
        window = kit::Window::make();
        window->setRootViewController(camera);
        window->makeKeyAndVisible();
        env.advance(0);
        window->layoutIfNeeded();
    }

    AppEnvironment env;
    std::shared_ptr<velmora::ViewController> camera;
    std::shared_ptr<kit::Window> window;
};

// Tint of a button's image for a state (nullopt: drawn in its own colours).
std::optional<kit::Color> tintOf(const kit::Button& button, unsigned state) {
    auto image = button.imageForState(state);
    // nullopt covers two cases: a state with no image, and an image that has no tint.
    return image ? image->tintColor() : std::nullopt;
}

// Two-thirds white, the tint the tests expect on the small icons in their normal state.
const kit::Color lightGray = kit::Color::white(2.0 / 3.0);

}  // namespace

TEST_F(CameraScreen, OrdinaryScreenPlacesTheControlsBelowThePreview) {
    // The preview is 390 × 4/3 = 520 high from the safe top 47, so it ends at 567. The ruler sits
    // 50 lower at 617, inset 100 on each side (390 − 200 = 190 wide). The shutter is 40 below the
    // ruler's bottom 657, at 697, centred at x = (390 − 80) / 2 = 155.
    show({390, 844, 47, 34});
    ASSERT_FALSE(camera->isSmallDevice);
    auto& v = *camera;

    EXPECT_EQ(v.metalView->frame(), kit::Rect(0, 47, 390, 520));
    EXPECT_EQ(v.pickerView->frame(), kit::Rect(100, 617, 190, 40));  // 50 below the preview
    EXPECT_EQ(v.shutter->frame(), kit::Rect(155, 697, 80, 80));
    EXPECT_EQ(v.progressView->frame(), v.shutter->frame());
    EXPECT_EQ(v.thumbnail->frame(), kit::Rect(30, 697, 80, 80));
    // The camera button is 30 from the right edge (390 − 30 − 40 = 320) and centred on the
    // shutter's height: 697 + (80 − 40) / 2 = 717.
    EXPECT_EQ(v.cameraButton->frame(), kit::Rect(320, 717, 40, 40));
    // Both small buttons are 7 below the ruler's top: 617 + 7 = 624.
    EXPECT_EQ(v.settingsButton->frame(), kit::Rect(37, 624, 33, 33));
    EXPECT_EQ(v.delayTimerButton->frame(), kit::Rect(320, 624, 33, 33));
    // The timer overlay and both pointers are centred on the preview, whose middle is at 47 + 260
    // = 307: 307 − 75 = 232 and 307 − 50 = 257.
    EXPECT_EQ(v.timerView->frame(), kit::Rect(95, 232, 200, 150));
    EXPECT_EQ(v.bgkPointerView->frame(), kit::Rect(145, 257, 100, 100));
    EXPECT_EQ(v.movingPointerView->frame(), kit::Rect(145, 257, 100, 100));
    // The reticle lives in the preview but rests at the centre of the screen.
    EXPECT_EQ(v.focusView->superview(), v.metalView.get());
    // The reticle's centre y is 372 + 50 = 422, half of the 844 screen height, not the preview's
    // middle at 307.
    EXPECT_EQ(v.focusView->convertRectTo(v.focusView->bounds(), v.view().get()), kit::Rect(145, 372, 100, 100));

    // The time label sits centred 5 points above the ruler, at its own size.
    auto label = v.timeLabel->frame();
    EXPECT_DOUBLE_EQ(label.midX(), 195);
    // 612 is the ruler's top 617 minus 5.
    EXPECT_DOUBLE_EQ(label.maxY(), 612);
    EXPECT_EQ(label.size, v.timeLabel->intrinsicContentSize());
    EXPECT_EQ(v.timeLabel->text(), "1s");
    EXPECT_EQ(v.timeLabel->textColor(), velmora::paletteAccent());
    EXPECT_EQ(v.timeLabel->font(), kit::Font::systemFont(25));

    EXPECT_EQ(tintOf(*v.settingsButton, kit::ControlState::normal), lightGray);
    EXPECT_EQ(tintOf(*v.delayTimerButton, kit::ControlState::normal), lightGray);
    EXPECT_EQ(tintOf(*v.cameraButton, kit::ControlState::normal), lightGray);
}

TEST_F(CameraScreen, SmallScreenLaysTheRulerOverThePreviewsLowerEdge) {
    // The preview is 414 × 4/3 = 552 high from 20, so it ends at 572. The ruler's bottom 562 is 10
    // above that, giving y = 522. The shutter sits 40 lower at 602, at x = (414 − 80) / 2 = 167,
    // and the ruler is 414 − 200 = 214 wide.
    show({414, 736, 20, 0});
    ASSERT_TRUE(camera->isSmallDevice);
    auto& v = *camera;

    EXPECT_EQ(v.metalView->frame(), kit::Rect(0, 20, 414, 552));
    EXPECT_EQ(v.pickerView->frame(), kit::Rect(100, 522, 214, 40));  // bottom 10 above the preview's
    EXPECT_EQ(v.shutter->frame(), kit::Rect(167, 602, 80, 80));
    EXPECT_EQ(v.progressView->frame(), v.shutter->frame());
    EXPECT_EQ(v.thumbnail->frame(), kit::Rect(30, 602, 80, 80));
    EXPECT_EQ(v.cameraButton->frame(), kit::Rect(344, 622, 40, 40));
    EXPECT_EQ(v.settingsButton->frame(), kit::Rect(37, 529, 33, 33));
    EXPECT_EQ(v.delayTimerButton->frame(), kit::Rect(344, 529, 33, 33));
    // Centred on the preview's middle at 20 + 276 = 296: y = 296 − 75 = 221 and x = (414 − 200) /
    // 2 = 107.
    EXPECT_EQ(v.timerView->frame(), kit::Rect(107, 221, 200, 150));

    // On a small screen the settings and timer icons are tinted white, while the camera icon keeps
    // the gray.
    EXPECT_EQ(tintOf(*v.settingsButton, kit::ControlState::normal), kit::Color::whiteColor());
    EXPECT_EQ(tintOf(*v.delayTimerButton, kit::ControlState::normal), kit::Color::whiteColor());
    EXPECT_EQ(tintOf(*v.cameraButton, kit::ControlState::normal), lightGray);  // not whitened
}

TEST_F(CameraScreen, PreviewIsFourThirdsOfTheWidthWhateverTheSafeArea) {
    struct Case { Screen screen; bool small; };
    // Each case states whether its screen counts as small. The 732 × 414 case expects a 976-high
    // preview, taller than the screen, since the rule takes only the width.
    for (auto c : {Case{{375, 812, 44, 34}, false}, Case{{390, 844, 0, 0}, false}, Case{{375, 667, 20, 0}, true},
                   Case{{732, 414, 0, 0}, true}}) {
        SCOPED_TRACE(c.screen.width);
        show(c.screen);
        EXPECT_EQ(camera->isSmallDevice, c.small);
        EXPECT_EQ(camera->metalView->frame(),
                  kit::Rect(0, c.screen.safeTop, c.screen.width, c.screen.width * 4 / 3));
        // Each round loads a fresh screen, so the previous one is taken down first. The fixture's
        // own TearDown then repeats this with nothing left to take down.
        TearDown();
    }
}

TEST_F(CameraScreen, ControlsAreBuiltInOrderWithTheirLooks) {
    show({390, 844, 47, 34});
    auto& v = *camera;
    auto root = v.view();

    // Later views lie above earlier ones.
    std::vector<kit::View*> expected{v.metalView.get(), v.pickerView.get(),       v.timeLabel.get(),
                                     v.shutter.get(),       v.thumbnail.get(),        v.cameraButton.get(),
                                     v.progressView.get(),  v.settingsButton.get(),   v.delayTimerButton.get(),
                                     v.timerView.get(),     v.bgkPointerView.get(),   v.movingPointerView.get()};
    std::vector<kit::View*> order;
    for (auto& s : root->subviews()) order.push_back(s.get());
    // Subviews run from back to front, so this order decides which control draws over which.
    EXPECT_EQ(order, expected);
    // Every control is placed by constraints, not by autoresizing masks.
    for (auto* view : order) EXPECT_FALSE(view->translatesAutoresizingMaskIntoConstraints());

    EXPECT_EQ(root->backgroundColor(), kit::Color::black());
    auto preview = v.metalView;
    EXPECT_EQ(preview->layer()->borderWidth(), 1);
    EXPECT_EQ(preview->layer()->cornerRadius(), 10);
    EXPECT_TRUE(preview->clipsToBounds());
    EXPECT_EQ(preview->gestureRecognizers().size(), 1u);
    EXPECT_EQ(preview->backgroundColor(), kit::Color::whiteColor());  // set by the preview's own set-up

    EXPECT_EQ(v.shutter->imageForState(kit::ControlState::normal), kit::Image::named("shutter_normal2"));
    EXPECT_EQ(v.thumbnail->image(), kit::Image::named("thumbnail"));
    EXPECT_EQ(v.thumbnail->contentMode(), kit::ContentMode::scaleAspectFill);
    EXPECT_EQ(v.thumbnail->layer()->borderColor(), lightGray);
    EXPECT_EQ(v.thumbnail->layer()->borderWidth(), 1.5);
    EXPECT_TRUE(v.thumbnail->isUserInteractionEnabled());
    EXPECT_TRUE(v.focusView->isHidden());
    EXPECT_TRUE(v.timerView->isHidden());
    EXPECT_EQ(v.timerView->layer()->cornerRadius(), 30);
    EXPECT_TRUE(v.bgkPointerView->isHidden());
    EXPECT_TRUE(v.movingPointerView->isHidden());
    EXPECT_EQ(v.bgkPointerView->image()->tintColor(), kit::Color::white(1, 0.7));
    // The moving pointer has no tint, so it is drawn in its image's own colours.
    EXPECT_FALSE(v.movingPointerView->image()->tintColor().has_value());

    // Every named image exists among the assets.
    for (auto* name : {"shutter_normal2", "shutter_selected", "thumbnail", "camera_wide", "camera_ultra",
                       "camera_tele", "settings2", "timer3", "focusReticle", "pointer_bkg", "pointer_moving",
                       "overlayDx", "overlaySx"})
        EXPECT_NE(kit::Image::named(name), nullptr) << name;

    // The screen itself is the progress view's animation delegate, the ruler strip's scroll
    // delegate (held weakly, hence lock) and the shared manager's delegate.
    EXPECT_EQ(v.progressView->animationDelegate.get(), static_cast<velmora::AnimationFireDelegate*>(camera.get()));
    EXPECT_EQ(v.pickerView->scrollerIndicator->delegate.lock().get(), static_cast<kit::ScrollViewDelegate*>(camera.get()));
    EXPECT_EQ(velmora::SharedManager::shared().delegate.get(), static_cast<velmora::SharingResources*>(camera.get()));
    EXPECT_TRUE(kit::Application::shared().isIdleTimerDisabled());
}

TEST_F(CameraScreen, EveryLayoutPassRedrawsTheRulerForItsWidth) {
    show({390, 844, 47, 34});
    auto& scroller = *camera->pickerView->scrollerIndicator;
    EXPECT_EQ(scroller.frame(), kit::Rect(0, 0, 190, 40));
    // The content width is 29 × 12 + 190 = 538 for the 190-wide strip. The shape layer holds 30
    // sublayers, one more than the 29 steps of 12.
    EXPECT_EQ(scroller.contentSize(), (kit::Size{29 * 12 + 190, 40}));
    EXPECT_EQ(scroller.shapeLayer->sublayers().size(), 30u);
}

TEST_F(CameraScreen, TimerButtonShowsTheAccentIconExactlyWhileSelected) {
    show({390, 844, 47, 34});
    auto& button = *camera->delayTimerButton;
    // The selected-state image carries the accent from the start, but the current image is the
    // normal, gray one until the button is pressed.
    EXPECT_EQ(tintOf(button, kit::ControlState::selected), velmora::paletteAccent());
    EXPECT_EQ(button.currentImage()->tintColor(), lightGray);

    // Each touch-up toggles the selection and the timer flag together, and the second press
    // restores both.
    button.sendActions(kit::ControlEvent::touchUpInside);
    EXPECT_TRUE(button.isSelected());
    EXPECT_TRUE(camera->isTimerActive);
    EXPECT_EQ(button.currentImage()->tintColor(), velmora::paletteAccent());

    button.sendActions(kit::ControlEvent::touchUpInside);
    EXPECT_FALSE(button.isSelected());
    EXPECT_FALSE(camera->isTimerActive);
    EXPECT_EQ(button.currentImage()->tintColor(), lightGray);
}
