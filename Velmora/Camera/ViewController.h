#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Velmora/Camera/ActiveBackCamera.h"
#include "Velmora/Camera/AnimationFireDelegate.h"
#include "Velmora/Gallery/AssetChange.h"
#include "Velmora/Gallery/TransitionProtocol.h"
#include "Velmora/Camera/FiringMetadataDelegate.h"
#include "Velmora/Camera/JPGCaptureDelegate.h"
#include "Velmora/Camera/QLAligner.h"
#include "Velmora/Camera/QLMetalManager.h"
#include "Velmora/Camera/QLMetalView.h"
#include "Velmora/App/SharedManager.h"
#include "kit/capture/CaptureTypes.h"
#include "kit/capture/CaptureVideoDataOutput.h"
#include "kit/ui/MTKView.h"
#include <mutex>
#include "kit/foundation/Publisher.h"
#include "kit/graphics/Geometry.h"
#include "kit/imaging/CIImage.h"
#include "kit/imageio/ImageProperties.h"
#include "kit/ui/Coder.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/ViewController.h"

namespace kit {
class Asset;
class CaptureDeviceFormat;
class Button;
class CaptureDevice;
class CaptureDeviceDiscoverySession;
class CaptureEventInteraction;
class NavigationController;
class CaptureInput;
class CapturePhotoOutput;
class CaptureSession;
class CaptureVideoDataOutput;
class CIContext;
class DispatchQueue;
class ImageView;
class Label;
class MTLTexture;
class SelectionFeedbackGenerator;
class Timer;
}  // namespace kit

namespace velmora {

class AssetManagerViewModel;
class QLDelayTimerView;
class QLIndicatorView;
class QLProgressView;

// The camera screen: the live preview in a 3:4 area under the top of the safe area and, beneath
// it, the exposure ruler with its time label, the shutter inside the progress ring, the gallery
// thumbnail, the camera switch, the settings button and the self-timer switch. It owns the whole
// capture core. Its member functions are split over seven files by role:
//   ViewController.cpp             creation, loading and layout passes
//   ViewController+Layout.cpp      the builders of the controls
//   ViewController+Appearance.cpp  appearance, rotation of the controls, volume buttons, thumbnail
//   ViewController+Controls.cpp    the exposure ruler, the self-timer switch, the intents' entry points
//   ViewController+Capture.cpp     capture session, cameras and focus
//   ViewController+Exposure.cpp    presses, self-timer, seconds ticker, start and stop, per-frame step
//   ViewController+Saving.cpp      the metadata still and the saving of an exposure
//
// Ownership: the progress ring, the still delegate and SharedManager hold the screen strongly, so
// a loaded camera screen lives for the rest of the process (intended).
class ViewController : public kit::ViewController,
                       public kit::ScrollViewDelegate,
                       public AnimationFireDelegate,
                       public SharingResources,
                       public FiringMetadataDelegate,
                       public kit::CaptureVideoDataOutputSampleBufferDelegate,
                       public kit::MTKViewDelegate,
                       public kit::ViewControllerTransitioningDelegate,
                       public TransitionProtocol {
public:
    static std::shared_ptr<ViewController> make() { return std::make_shared<ViewController>(); }
    // Unarchiving gives the same screen as building it in code.
    static std::shared_ptr<ViewController> make(const kit::Coder& coder) { return make(); }
    ViewController();
    ~ViewController() override;

    // --- Fields, in declaration order, with their initial values ---
    std::shared_ptr<AssetManagerViewModel> assetManager;  // the app's one photo-library model
    std::vector<kit::AnyCancellable> cancellables;
    std::shared_ptr<const kit::Asset> currentAssetDisplayed;  // whose picture the thumbnail shows
    std::shared_ptr<kit::ImageView> bgkPointerView;
    std::shared_ptr<kit::ImageView> movingPointerView;
    kit::Point movingViewCenter;  // resting centre of the motion pointer
    std::shared_ptr<QLMetalView> metalView;  // the live preview
    std::shared_ptr<kit::ImageView> thumbnail;
    std::shared_ptr<kit::Button> shutter;
    std::shared_ptr<kit::Button> cameraButton;
    std::shared_ptr<kit::Button> settingsButton;
    std::shared_ptr<QLIndicatorView> pickerView;  // the exposure ruler
    std::shared_ptr<kit::SelectionFeedbackGenerator> feedbackGenerator;
    double distanceDiscrete = 0;  // the ruler's step: exposure seconds − 1
    std::shared_ptr<kit::Label> timeLabel;
    std::shared_ptr<kit::Button> delayTimerButton;
    bool isTimerActive = false;
    float delayRunCount = 0;  // self-timer seconds elapsed
    float exifRunCount = 0;   // whole exposure seconds elapsed
    std::shared_ptr<QLDelayTimerView> timerView;
    // The self-timer and exposure-seconds tickers: null until scheduled (a timer that has never
    // run and one that has been invalidated both read as "not running").
    std::shared_ptr<kit::Timer> delayTimer;
    std::shared_ptr<kit::Timer> exifTimer;
    std::shared_ptr<kit::ImageView> focusView;  // tap-to-focus reticle
    // Capture side: the session and cameras are found and attached on `sessionQueue`.
    std::shared_ptr<kit::CaptureSession> captureSession;
    std::shared_ptr<kit::CaptureDevice> backCamera;
    std::shared_ptr<kit::CaptureDevice> backCameraUltraWide;
    std::shared_ptr<kit::CaptureDevice> backCameraTeleFoto;
    std::shared_ptr<kit::CaptureDevice> videoDevice;  // the camera feeding the session
    std::shared_ptr<kit::CaptureInput> videoInput;    // the input attached to the session
    std::shared_ptr<kit::CaptureInput> backInput;
    std::shared_ptr<kit::CaptureInput> backInputUltraWide;
    std::shared_ptr<kit::CaptureInput> backInputTeleFoto;
    std::shared_ptr<kit::DispatchQueue> sessionQueue;  // serial, "session queue"
    std::shared_ptr<kit::CaptureVideoDataOutput> videoOutput;
    std::shared_ptr<kit::CapturePhotoOutput> photoOutput;
    // The back wide-angle, ultra-wide and telephoto cameras, in that order.
    std::shared_ptr<kit::CaptureDeviceDiscoverySession> discoverySession;
    std::vector<kit::CaptureDeviceType> availableDevicesType;
    std::vector<ActiveBackCamera> availableDeviceEnum;  // usable back cameras, in enumeration order
    ActiveBackCamera activeBackCamera = ActiveBackCamera::wideAngle;
    std::shared_ptr<kit::CIContext> ciContext;
    std::optional<kit::CIImage> currentCIImage;
    std::optional<kit::CIImage> refImage;
    std::optional<kit::CIImage> alignedImage;
    float count = 0;  // frames folded into the running exposure's stack
    bool isCapturing = false;
    bool mustCapture = false;
    QLMetalManager manager;
    std::shared_ptr<kit::MTLTexture> stackTexture;
    std::optional<kit::CIImage> stackImage;
    std::optional<kit::CIImage> toSaveImage;
    QLAligner aligner;
    std::shared_ptr<QLProgressView> progressView;
    double captureTime = 1.0;  // exposure seconds
    std::shared_ptr<JPGCaptureDelegate> jpgCaptureDelegate;
    std::optional<kit::ImageProperties> currentMetadata;
    std::shared_ptr<kit::CaptureEventInteraction> eventInteraction;
    bool isSmallDevice = false;  // layout variant for screens whose longer side is ≤ 736 points

    // --- Loading, appearance and layout ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    // The volume buttons act as the shutter only while this screen is the one in front.
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void deviceDidRotate();
    // Turns the six rotating controls to `angle` (absolute) in 0.25 s.
    void rotateControls(double angle);
    // Volume presses act as the shutter.
    void setupVolumeButtons();
    void updateThumbnail(const std::shared_ptr<const kit::Asset>& asset);
    void updateThumbnailForChange(const AssetChange& change);

    // --- Exposure ---
    void handleShutter();
    void startDelayCountdown();
    void fireDelayTimer();
    void fireExifTimer();
    void toggleCapture();
    // One camera frame (on "videoQueue"): the live preview, or one more frame of the exposure.
    void processFrame(const kit::SampleBuffer& sampleBuffer);
    void setPointerVisibility(bool visible);
    void didOutputSampleBuffer(kit::CaptureVideoDataOutput& output, const kit::SampleBuffer& sampleBuffer,
                               kit::CaptureConnection& connection) override;
    // The preview drawing.
    void drawInMTKView(kit::MTKView& view) override;
    void mtkViewDrawableSizeWillChange(kit::MTKView& view, kit::Size size) override;
    // The state the main thread and "videoQueue" share, read together (tests and the headless run).
    struct CaptureState {
        bool isCapturing;
        float count;
        bool hasSaveImage;
    };
    CaptureState captureState() const;
    // Runs on the main thread once an ended exposure is settled: after its photograph has been
    // added to the library (or failed to be), or at once when there was nothing to save.
    std::function<void()> onExposureEnded;
    // The local identifier of the photograph the last save added (none when it added nothing).
    std::optional<std::string> lastSavedAssetIdentifier;

    // --- Metadata still and saving ---
    void captureMetadataPhoto();
    void fireMetadata(const kit::ImageProperties& metadata) override;
    void saveImage(const kit::CIImage& image);

    // --- Capture session, cameras and focus (run on `sessionQueue` unless noted) ---
    void setupCaptureSession();
    void configureDevices();
    void configureVideoOutput();
    static std::shared_ptr<const kit::CaptureDeviceFormat> bestFormat(const kit::CaptureDevice& device);
    void changeCamera(ActiveBackCamera camera);
    void updateCameraIcon(ActiveBackCamera camera);  // main thread
    void focusAtPoint(kit::Point point);             // main thread; point in the preview

    // --- Builders of the controls, in the order viewDidLoad runs them ---
    void detectSmallDevice();
    void setupMetalView();
    void setupPickerView();
    void setupTimeLabel();
    void setupShutter();
    void setupThumbnail();
    void setupCameraButton();
    void setupFocusView();
    void setupProgressView();
    void setupSettingsButton();
    void setupTimerButton();
    void setupTimerView();
    void setupPointerViews();

    // --- Exposure ruler ---
    // Turns the ruler's offset into the step, exposure time and label, with one selection haptic
    // per change of step.
    void updateCaptureTimeFromRuler();
    // Sets the exposure time (whole seconds 1…30; the caller keeps it in range) and moves the
    // ruler there without animation.
    void setCaptureTime(double seconds);
    void scrollViewDidScroll(kit::ScrollView& scrollView) override;
    void scrollViewWillEndDragging(kit::ScrollView& scrollView, kit::Point velocity,
                                   kit::Point& targetContentOffset) override;
    void scrollViewDidEndDecelerating(kit::ScrollView& scrollView) override;

    // --- Self-timer switch ---
    void didTapTimerButton();

    // --- The one-time campaign pop-up, the last step of viewDidAppear: shown at the first
    // appearance of a camera screen in this installation ("promoPopupShown"), never again ---
    void showPromoPopupIfNeeded();

    // --- Intents (SharingResources) ---
    void appOpened() override;
    void setExposureTime(std::optional<long long> seconds) override;

    // --- Progress ring (AnimationFireDelegate); the exposure step gives it its body ---
    void animationFired() override;

    // --- Actions of the controls; their bodies belong to the exposure, capture, gallery and
    // settings steps ---
    void didTapShutter();
    void didTapOnView(kit::Point location);
    void showCameraRollVC();
    // The gallery: a navigation stack with the grid at its root and a pager at the newest
    // photograph on top, presented full screen (ViewController+Gallery.cpp).
    void presentGallery();
    void switchCamera();
    void didTapSettings();
    // Opens the settings full screen in their own navigation stack (orientation lock 26).
    void presentSettings();

    // --- Zoom transition from the thumbnail (ViewController+Transitions.cpp): the screen
    // offers its thumbnail, and as the gallery stack's transitioning delegate it hands out the
    // presentation's animator (none for the dismissal, which the pager supplies) ---
    std::shared_ptr<kit::ImageView> transitionImageView() override;
    void hideTransitionImageView() override;
    void showTransitionImageView() override;
    // nullptr when the thumbnail shows no picture or the library is empty.
    std::shared_ptr<kit::ViewControllerAnimatedTransitioning> makePresentAnimator();
    std::shared_ptr<kit::ViewControllerAnimatedTransitioning> animationControllerForPresented(
        kit::ViewController& presented, kit::ViewController& presenting, kit::ViewController& source) override;
    std::shared_ptr<kit::ViewControllerAnimatedTransitioning> animationControllerForDismissed(
        kit::ViewController& dismissed) override;

private:
    // Ends an exposure that has nothing to save (`framesAveraged` frames in its stack, fewer than
    // two): one console line says why; pointer hidden, ticker stopped, seconds reset.
    void endExposureWithoutSaving(float framesAveraged);
    // When the running exposure started, on the main run loop's clock (main thread only).
    double exposureStartedAt_ = 0;

    // Builds and runs every kernel an exposure of frames like `buffer` needs (render of a first
    // frame, convert, warp render, average, the preview of the average and the saved photograph)
    // once, on "videoQueue" before the first live frame of a new size or pixel format is shown,
    // so that the first exposure of a new installation does not spend its first seconds building
    // kernels while its frames are dropped.
    void warmUpPipeline(const std::shared_ptr<kit::PixelBuffer>& buffer,
                        const std::shared_ptr<kit::MTLTexture>& cameraTexture);
    struct FrameFormat {
        int width = 0, height = 0;
        uint32_t pixelFormat = 0;
        bool operator==(const FrameFormat&) const = default;
    };
    std::optional<FrameFormat> warmedFor_;  // "videoQueue" only

    // Guards the capture state shared by the main thread and "videoQueue": isCapturing, count,
    // toSaveImage, currentCIImage and the exposure's generation. A frame reads the state once at
    // its top and commits its results only if the same exposure is still running, so a stop or a
    // new start never sees a frame of the exposure before it.
    mutable std::mutex captureStateMutex_;
    uint64_t exposureGeneration_ = 0;
    kit::AnyCancellable orientationObservation_;
    kit::AnyCancellable terminationObservation_;
    // The app is ending: an exposure still running is lost, and the console says so.
    void appWillTerminate();

    // Guards the capture-side fields the main thread shares with "session queue": videoDevice and
    // availableDeviceEnum (written on the session queue, read by taps and camera-button presses)
    // and activeBackCamera (written by presses, read by the switch block on the session queue).
    mutable std::mutex cameraMutex_;

    // The ruler centres the tick of the current step under its centre line, animated.
    void snapRulerToStep();
    // A weak reference to this screen, for the controls' actions (the screen owns the controls).
    std::weak_ptr<ViewController> weakSelf();
};

}  // namespace velmora
