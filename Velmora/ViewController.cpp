// The camera screen: creation, loading and layout passes.
#include "Velmora/ViewController.h"

#include "Velmora/AssetManagerViewModel.h"
#include "Velmora/QLDelayTimerView.h"
#include "Velmora/QLIndicatorView.h"
#include "Velmora/QLMetalView.h"
#include "Velmora/QLProgressView.h"
#include "kit/capture/CaptureDeviceDiscoverySession.h"
#include "kit/capture/CapturePhotoOutput.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/ui/Application.h"
#include "kit/ui/Button.h"
#include "kit/ui/FeedbackGenerator.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"

namespace velmora {

namespace {

// The preview as a view when its class is one; nullptr otherwise.
template <class T>
std::shared_ptr<kit::View> asView(const std::shared_ptr<T>& object) {
    if constexpr (std::is_base_of_v<kit::View, T>) {
        return object;
    } else {
        return nullptr;
    }
}

}  // namespace

ViewController::ViewController()
    : assetManager(AssetManagerViewModel::make()),
      bgkPointerView(kit::ImageView::make()),
      movingPointerView(kit::ImageView::make()),
      metalView(std::make_shared<QLMetalView>()),
      thumbnail(kit::ImageView::make()),
      shutter(kit::Button::make()),
      cameraButton(kit::Button::make()),
      settingsButton(kit::Button::make()),
      pickerView(QLIndicatorView::make()),
      feedbackGenerator(kit::SelectionFeedbackGenerator::make()),
      timeLabel(kit::Label::make()),
      delayTimerButton(kit::Button::make()),
      timerView(QLDelayTimerView::make()),
      focusView(kit::ImageView::make()),
      sessionQueue(kit::DispatchQueue::make("session queue")),
      photoOutput(kit::CapturePhotoOutput::make()),
      discoverySession(kit::CaptureDeviceDiscoverySession::make(
          {kit::CaptureDeviceType::builtInWideAngleCamera(), kit::CaptureDeviceType::builtInUltraWideCamera(),
           kit::CaptureDeviceType::builtInTelephotoCamera()},
          kit::MediaType::video, kit::CaptureDevicePosition::back)),
      progressView(QLProgressView::make()) {
    previewView_ = asView(metalView);
    if (!previewView_) previewView_ = kit::View::make();
}

ViewController::~ViewController() = default;

std::weak_ptr<ViewController> ViewController::weakSelf() {
    return std::static_pointer_cast<ViewController>(shared_from_this());
}

void ViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    view()->setBackgroundColor(kit::Color::black());

    detectSmallDevice();
    setupMetalView();
    setupPickerView();
    setupTimeLabel();
    setupShutter();
    setupThumbnail();
    setupCameraButton();
    setupFocusView();
    setupProgressView();
    setupSettingsButton();
    setupTimerButton();
    setupTimerView();
    setupPointerViews();

    // Still to come with the exposure, GPU, capture and library steps, in this order: hide the
    // pointer views (setPointerVisibility(false)); require the preview's compute device; create
    // ciContext on it; manager.setupMetal(); start the capture session on the session queue;
    // become the still delegate's receiver; fetch the library for the thumbnail and subscribe to
    // its changes.

    kit::Application::shared().setIdleTimerDisabled(true);

    // Still to come with the capture step: setupVolumeButtons().

    SharedManager::shared().delegate = std::static_pointer_cast<ViewController>(shared_from_this());
}

void ViewController::viewDidLayoutSubviews() {
    // Ticks for 1 to 30 seconds, redrawn for the ruler's current size at every layout pass.
    pickerView->scrollerIndicator->setup(29);
}

// Placeholders for the actions whose behaviour belongs to later steps (exposure pipeline,
// cameras and focus, gallery, settings); they are wired to the controls already.
void ViewController::didTapShutter() {}
void ViewController::didTapOnView(kit::Point) {}
void ViewController::showCameraRollVC() {}
void ViewController::switchCamera() {}
void ViewController::didTapSettings() {}
void ViewController::animationFired() {}

}  // namespace velmora
