// The camera screen's layout: one builder per control, run once from viewDidLoad in a fixed order.
// Each adds its view to the screen's view (the focus reticle to the preview), switches off
// autoresizing-mask translation and activates its constraints. Views added later lie above earlier
// ones: the self-timer overlay covers the preview, the pointer views lie above the overlay, the
// ring above the shutter. All distances are in points.
#include <algorithm>

#include "Velmora/App/Colors.h"
#include "Velmora/Camera/QLDelayTimerView.h"
#include "Velmora/Camera/QLIndicatorView.h"
#include "Velmora/Camera/QLMetalView.h"
#include "Velmora/Camera/QLProgressView.h"
#include "Velmora/Camera/ViewController.h"
#include "kit/ui/Button.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/LayoutGuide.h"
#include "kit/ui/Screen.h"
#include "kit/ui/TapGestureRecognizer.h"

namespace velmora {

namespace {

// The system's light grey (white 2/3).
kit::Color lightGray() { return kit::Color::white(2.0 / 3.0); }

// Looks up a named image and tints it. A missing image gives nullptr instead of a failed call, so
// the control simply shows no image.
std::shared_ptr<kit::Image> tinted(const char* name, kit::Color color) {
    auto image = kit::Image::named(name);
    return image ? image->withTintColor(color) : nullptr;
}

}  // namespace

// Must run before the builders that read isSmallDevice: setupPickerView, setupSettingsButton and
// setupTimerButton.
void ViewController::detectSmallDevice() {
    const auto size = kit::Screen::main().bounds().size;
    // The longer side decides, so the result is the same in either orientation. For example,
    // 414×736 counts as small and 390×844 does not.
    isSmallDevice = std::max(size.width, size.height) <= 736;
}

// Pins the preview full width under the safe-area top, with height equal to width × 4/3. For
// example, 390 points wide gives 520 tall. Later builders place their views against this one, so
// it runs first.
void ViewController::setupMetalView() {
    auto& root = view();
    root->addSubview(metalView);
    metalView->setTranslatesAutoresizingMaskIntoConstraints(false);
    kit::LayoutConstraint::activate({
        metalView->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        metalView->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        metalView->topAnchor().constraintEqualTo(root->safeAreaLayoutGuide()->topAnchor()),
        metalView->heightAnchor().constraintEqualTo(root->widthAnchor(), 4.0 / 3.0, 0),
    });
    // The rounded corners work together with clipsToBounds below, which keeps the preview's
    // content inside them.
    metalView->layer()->setBorderWidth(1);
    metalView->layer()->setCornerRadius(10);
    metalView->setClipsToBounds(true);
    metalView->setBackgroundColor(kit::Color::black());
    metalView->setup();
    // The screen draws the preview as its MTKView delegate, through drawInMTKView.
    metalView->setDelegate(std::static_pointer_cast<ViewController>(shared_from_this()));
    // Interaction is switched on so that the tap recognizer added below receives touches.
    metalView->setUserInteractionEnabled(true);
    // The recognizer holds the screen weakly because the screen owns the preview, and a strong
    // capture would form a cycle.
    std::weak_ptr<ViewController> weak = weakSelf();
    metalView->addGestureRecognizer(kit::TapGestureRecognizer::make([weak](kit::GestureRecognizer& tap) {
        // The tap is converted into the preview's own coordinates before it reaches didTapOnView.
        if (auto self = weak.lock()) self->didTapOnView(tap.locationIn(self->metalView.get()));
    }));
}

void ViewController::setupPickerView() {
    auto& root = view();
    auto preview = metalView;
    root->addSubview(pickerView);
    pickerView->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The ruler is 40 points tall and inset 100 points on each side. For example, on a
    // 390-point-wide screen it is 190 points wide.
    kit::LayoutConstraint::activate({
        pickerView->heightAnchor().constraintEqualToConstant(40),
        pickerView->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 100),
        pickerView->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -100),
        // On a small screen the ruler lies over the preview's lower edge.
        isSmallDevice ? pickerView->bottomAnchor().constraintEqualTo(preview->bottomAnchor(), -10)
                      : pickerView->topAnchor().constraintEqualTo(preview->bottomAnchor(), 50),
    });
    // The scroller gets only a weak reference, so the ruler does not keep the screen alive.
    pickerView->scrollerIndicator->delegate = weakSelf();
}

// Needs setupPickerView to have run, because the label is centred on the ruler and sits 5 points
// above it.
void ViewController::setupTimeLabel() {
    view()->addSubview(timeLabel);
    timeLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
    kit::LayoutConstraint::activate({
        timeLabel->centerXAnchor().constraintEqualTo(pickerView->centerXAnchor()),
        timeLabel->bottomAnchor().constraintEqualTo(pickerView->topAnchor(), -5),
    });
    timeLabel->setFont(kit::Font::systemFont(25, kit::FontWeight::regular));
    timeLabel->setTextColor(paletteAccent());
    // Starts at "1s", which matches captureTime's initial 1.0 seconds.
    timeLabel->setText("1s");
}

// The shutter is 80×80, centred horizontally, 40 points below the ruler. It needs the ruler to be
// laid out first.
void ViewController::setupShutter() {
    auto& root = view();
    root->addSubview(shutter);
    shutter->setTranslatesAutoresizingMaskIntoConstraints(false);
    kit::LayoutConstraint::activate({
        shutter->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        shutter->widthAnchor().constraintEqualToConstant(80),
        shutter->heightAnchor().constraintEqualToConstant(80),
        shutter->topAnchor().constraintEqualTo(pickerView->bottomAnchor(), 40),
    });
    shutter->setImage(kit::Image::named("shutter_normal2"), kit::ControlState::normal);
    std::weak_ptr<ViewController> weak = weakSelf();
    // Fires on touch-up inside, so a press that is dragged off the button does not trigger the
    // shutter.
    shutter->addTarget([weak] { if (auto self = weak.lock()) self->didTapShutter(); }, kit::ControlEvent::touchUpInside);
}

// Vertically aligned with the shutter and 30 points from the leading edge, so setupShutter must
// run before this.
void ViewController::setupThumbnail() {
    auto& root = view();
    root->addSubview(thumbnail);
    thumbnail->setTranslatesAutoresizingMaskIntoConstraints(false);
    kit::LayoutConstraint::activate({
        thumbnail->centerYAnchor().constraintEqualTo(shutter->centerYAnchor()),
        thumbnail->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 30),
        thumbnail->widthAnchor().constraintEqualToConstant(80),
        thumbnail->heightAnchor().constraintEqualToConstant(80),
    });
    thumbnail->layer()->setCornerRadius(10);
    thumbnail->layer()->setBorderWidth(1.5);
    thumbnail->layer()->setBorderColor(lightGray());
    thumbnail->setClipsToBounds(true);
    thumbnail->setImage(kit::Image::named("thumbnail"));
    // Aspect fill combined with clipping crops any picture to the 80-point square.
    thumbnail->setContentMode(kit::ContentMode::scaleAspectFill);
    thumbnail->setUserInteractionEnabled(true);
    std::weak_ptr<ViewController> weak = weakSelf();
    thumbnail->addGestureRecognizer(kit::TapGestureRecognizer::make([weak](kit::GestureRecognizer&) {
        // A tap on the thumbnail opens the gallery.
        if (auto self = weak.lock()) self->showCameraRollVC();
    }));
}

// Sits 30 points in from the trailing edge on the thumbnail's centre line, so setupThumbnail must
// run first.
void ViewController::setupCameraButton() {
    auto& root = view();
    root->addSubview(cameraButton);
    cameraButton->setTranslatesAutoresizingMaskIntoConstraints(false);
    kit::LayoutConstraint::activate({
        cameraButton->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -30),
        cameraButton->widthAnchor().constraintEqualToConstant(40),
        cameraButton->heightAnchor().constraintEqualToConstant(40),
        cameraButton->centerYAnchor().constraintEqualTo(thumbnail->centerYAnchor()),
    });
    // The normal state shows the wide-camera icon in light grey.
    cameraButton->setImage(tinted("camera_wide", lightGray()), kit::ControlState::normal);
    std::weak_ptr<ViewController> weak = weakSelf();
    cameraButton->addTarget([weak] { if (auto self = weak.lock()) self->switchCamera(); },
                            kit::ControlEvent::touchUpInside);
}

void ViewController::setupFocusView() {
    auto& root = view();
    // Added to the preview instead of the screen's view, so it is clipped by the preview's rounded
    // corners. Its constraints still refer to the screen's view, which is a common ancestor of
    // both.
    metalView->addSubview(focusView);
    focusView->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Centred on the screen's view, not on the preview (the reticle rests there until a tap moves it).
    kit::LayoutConstraint::activate({
        focusView->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        focusView->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        focusView->widthAnchor().constraintEqualToConstant(100),
        focusView->heightAnchor().constraintEqualToConstant(100),
    });
    // Stays hidden until something shows it. At rest its centre is the centre of the screen.
    focusView->setHidden(true);
    focusView->setImage(kit::Image::named("focusReticle"));
    focusView->setContentMode(kit::ContentMode::scaleAspectFill);
}

// The ring's four edges match the shutter's, so it is exactly 80×80 over the button. It needs
// setupShutter first.
void ViewController::setupProgressView() {
    view()->addSubview(progressView);
    progressView->setTranslatesAutoresizingMaskIntoConstraints(false);
    kit::LayoutConstraint::activate({
        progressView->leadingAnchor().constraintEqualTo(shutter->leadingAnchor()),
        progressView->trailingAnchor().constraintEqualTo(shutter->trailingAnchor()),
        progressView->topAnchor().constraintEqualTo(shutter->topAnchor()),
        progressView->bottomAnchor().constraintEqualTo(shutter->bottomAnchor()),
    });
    // The ring reports to the screen through animationFired.
    progressView->animationDelegate = std::static_pointer_cast<ViewController>(shared_from_this());
}

// Placed 30 points before the ruler's leading edge, with bottoms aligned. For example, with the
// ruler starting at x = 100, the 33-point button spans x = 37 to 70.
void ViewController::setupSettingsButton() {
    view()->addSubview(settingsButton);
    settingsButton->setTranslatesAutoresizingMaskIntoConstraints(false);
    kit::LayoutConstraint::activate({
        settingsButton->trailingAnchor().constraintEqualTo(pickerView->leadingAnchor(), -30),
        settingsButton->bottomAnchor().constraintEqualTo(pickerView->bottomAnchor()),
        settingsButton->widthAnchor().constraintEqualToConstant(33),
        settingsButton->heightAnchor().constraintEqualToConstant(33),
    });
    // White over the preview's edge on small screens, light grey on the black below it otherwise.
    settingsButton->setImage(tinted("settings2", isSmallDevice ? kit::Color::whiteColor() : lightGray()),
                             kit::ControlState::normal);
    std::weak_ptr<ViewController> weak = weakSelf();
    settingsButton->addTarget([weak] { if (auto self = weak.lock()) self->didTapSettings(); },
                              kit::ControlEvent::touchUpInside);
}

// Mirrors the settings button on the ruler's trailing side: 30 points after it, bottoms aligned,
// 33×33.
void ViewController::setupTimerButton() {
    view()->addSubview(delayTimerButton);
    delayTimerButton->setTranslatesAutoresizingMaskIntoConstraints(false);
    kit::LayoutConstraint::activate({
        delayTimerButton->leadingAnchor().constraintEqualTo(pickerView->trailingAnchor(), 30),
        delayTimerButton->bottomAnchor().constraintEqualTo(pickerView->bottomAnchor()),
        delayTimerButton->widthAnchor().constraintEqualToConstant(33),
        delayTimerButton->heightAnchor().constraintEqualToConstant(33),
    });
    delayTimerButton->setImage(tinted("timer3", isSmallDevice ? kit::Color::whiteColor() : lightGray()),
                               kit::ControlState::normal);
    // The selected state carries the accent tint, which sets it apart from the white or grey of
    // the normal state.
    delayTimerButton->setImage(tinted("timer3", paletteAccent()), kit::ControlState::selected);
    std::weak_ptr<ViewController> weak = weakSelf();
    delayTimerButton->addTarget([weak] { if (auto self = weak.lock()) self->didTapTimerButton(); },
                                kit::ControlEvent::touchUpInside);
}

// A 200×150 panel with corner radius 30, centred on the preview and hidden at first.
void ViewController::setupTimerView() {
    auto preview = metalView;
    view()->addSubview(timerView);
    timerView->setTranslatesAutoresizingMaskIntoConstraints(false);
    kit::LayoutConstraint::activate({
        timerView->centerXAnchor().constraintEqualTo(preview->centerXAnchor()),
        timerView->centerYAnchor().constraintEqualTo(preview->centerYAnchor()),
        timerView->heightAnchor().constraintEqualToConstant(150),
        timerView->widthAnchor().constraintEqualToConstant(200),
    });
    timerView->layer()->setCornerRadius(30);
    timerView->setHidden(true);
}

void ViewController::setupPointerViews() {
    auto preview = metalView;
    // The background pointer is tinted white at 70% opacity.
    bgkPointerView->setImage(tinted("pointer_bkg", kit::Color::white(1, 0.7)));
    movingPointerView->setImage(kit::Image::named("pointer_moving"));
    // Both pointers get identical 100×100 constraints centred on the preview, so they overlap. The
    // moving pointer is added second and lies on top.
    for (auto& pointer : {bgkPointerView, movingPointerView}) {
        view()->addSubview(pointer);
        pointer->setTranslatesAutoresizingMaskIntoConstraints(false);
        kit::LayoutConstraint::activate({
            pointer->centerXAnchor().constraintEqualTo(preview->centerXAnchor()),
            pointer->centerYAnchor().constraintEqualTo(preview->centerYAnchor()),
            pointer->heightAnchor().constraintEqualToConstant(100),
            pointer->widthAnchor().constraintEqualToConstant(100),
        });
    }
    // Both start hidden, and viewDidLoad also calls setPointerVisibility(false) afterwards.
    bgkPointerView->setHidden(true);
    movingPointerView->setHidden(true);
}

}  // namespace velmora
