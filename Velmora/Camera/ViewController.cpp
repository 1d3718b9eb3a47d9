// The camera screen: creation, loading and layout passes.
#include "Velmora/Camera/ViewController.h"

#include "Velmora/Gallery/AssetManagerViewModel.h"
#include "Velmora/Camera/QLDelayTimerView.h"
#include "Velmora/Camera/QLIndicatorView.h"
#include "Velmora/Camera/QLMetalView.h"
#include "Velmora/Camera/QLProgressView.h"
#include "kit/capture/CaptureDeviceDiscoverySession.h"
#include "kit/capture/CapturePhotoOutput.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Fatal.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/imaging/CIContext.h"
#include "kit/ui/Application.h"
#include "kit/ui/Button.h"
#include "kit/ui/FeedbackGenerator.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"

namespace velmora {

// Creates every control and capture object up front, but nothing is added to the view until
// viewDidLoad. The discovery session looks only at back cameras of the three listed types.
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
      progressView(QLProgressView::make()),
      jpgCaptureDelegate(std::make_shared<JPGCaptureDelegate>()) {}

ViewController::~ViewController() = default;

// Needs the screen to be owned by a shared_ptr, as make() does. Otherwise shared_from_this throws
// std::bad_weak_ptr.
std::weak_ptr<ViewController> ViewController::weakSelf() {
    return std::static_pointer_cast<ViewController>(shared_from_this());
}

void ViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    view()->setBackgroundColor(kit::Color::black());

    // The order matters. detectSmallDevice comes first and setupMetalView next, because later
    // builders read isSmallDevice and constrain against the preview, ruler, shutter and thumbnail
    // built before them.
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

    setPointerVisibility(false);
    auto weak = weakSelf();
    // The token is kept in a member so the observation lasts. The block holds the screen only
    // weakly.
    terminationObservation_ = kit::NotificationCenter::defaultCenter().addObserver(
        kit::ApplicationWillTerminateNotification, nullptr, [weak](const kit::Notification&) {
            if (auto self = weak.lock()) self->appWillTerminate();
        });

    // The screen cannot work without a compute device behind its preview.
    if (!metalView->device()) kit::fatal("The preview has no compute device");
    // The image context renders on the preview's device in 8-bit RGBA, with no working colour
    // space set, no cached intermediates and high-quality downsampling.
    kit::CIContextOptions options;
    options.workingFormat = kit::CIFormat::RGBA8;
    options.workingColorSpace = std::nullopt;
    options.cacheIntermediates = false;
    options.highQualityDownsample = true;
    ciContext = kit::CIContext::contextWithMTLDevice(metalView->device(), options);

    // The GPU set-up finishes before the session starts: no frame arrives without a texture cache.
    manager.setupMetal();
    // The capture session is set up on the serial session queue, away from the main thread.
    sessionQueue->async([weak] {
        if (auto self = weak.lock()) self->setupCaptureSession();
    });

    // The still delegate holds the screen strongly, and through it fireMetadata receives each
    // still's properties.
    jpgCaptureDelegate->firingDelegate = std::static_pointer_cast<ViewController>(shared_from_this());

    // The newest asset, if there is one, becomes the thumbnail. An empty library leaves the
    // placeholder image in place.
    assetManager->fetchAssets([weak](const kit::AssetPtr& newest) {
        if (auto self = weak.lock(); self && newest) self->updateThumbnail(newest);
    });
    // Library changes keep updating the thumbnail for as long as the subscription is kept in
    // cancellables.
    cancellables.push_back(assetManager->changes().sink([weak](const AssetChange& change) {
        if (auto self = weak.lock()) self->updateThumbnailForChange(change);
    }));

    // Disabling the idle timer keeps the display from dimming or locking once the screen has
    // loaded.
    kit::Application::shared().setIdleTimerDisabled(true);
    setupVolumeButtons();
    // SharedManager holds the screen strongly as its delegate. The intents reach appOpened and
    // setExposureTime through it.
    SharedManager::shared().delegate = std::static_pointer_cast<ViewController>(shared_from_this());
}

void ViewController::viewDidLayoutSubviews() {
    // Ticks for 1 to 30 seconds, redrawn for the ruler's current size at every layout pass.
    pickerView->scrollerIndicator->setup(29);
}

void ViewController::didTapSettings() { presentSettings(); }

}  // namespace velmora
