// The camera screen's capture side: session set-up, the usable back cameras and switching between
// them, the choice of capture format, tap to focus, and the conditions that stop the app.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestSupport.h"
#include "Velmora/App/SharedManager.h"
#include "Velmora/Camera/ViewController.h"
#include "kit/capture/CaptureDevice.h"
#include "kit/capture/CaptureDeviceInput.h"
#include "kit/capture/CapturePhotoOutput.h"
#include "kit/capture/CaptureSession.h"
#include "kit/capture/CaptureVideoDataOutput.h"
#include "kit/capture/ManualFrameSource.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Fatal.h"
#include "kit/photos/PhotoLibrary.h"
#include "kit/ui/Application.h"
#include "kit/ui/Button.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Window.h"

using testing_support::AppEnvironment;
using velmora::ActiveBackCamera;

namespace {

using Format = std::shared_ptr<const kit::CaptureDeviceFormat>;
// The 8-bit bi-planar 4:2:0 subtypes in full range and video range, the only two the format choice
// accepts in the cases below.
constexpr auto k420f = kit::kPixelFormat420YpCbCr8BiPlanarFullRange;
constexpr auto k420v = kit::kPixelFormat420YpCbCr8BiPlanarVideoRange;

// The camera screen loaded in a visible window, with the simulated device's cameras chosen by the
// test. Every camera is fed by a manual source that delivers nothing, so no frame work runs.
class CaptureScreen : public ::testing::Test {
protected:
    // Devices are reset before each test so that cameras, formats and lock failures from an
    // earlier test don't carry over.
    void SetUp() override {
        setenv("POCL_CACHE_DIR", "/tmp/pocl-cache", 0);
        kit::CaptureDevice::resetDevices();
    }
    void TearDown() override {
        velmora::SharedManager::shared().delegate = nullptr;
        // The session is stopped before the controller and window go, but only if set-up got as
        // far as creating it.
        if (camera && camera->captureSession) camera->captureSession->stopRunning();
        if (window) window->setRootViewController(nullptr);
        window.reset();
        camera.reset();
        env.drain();
        // Devices are reset again so that lock failures and formats set here don't reach the next
        // test.
        kit::CaptureDevice::resetDevices();
        kit::PhotoLibrary::resetShared();
        kit::Application::shared().setIdleTimerDisabled(false);
    }

    // The cameras setting is written first, and the device list is read afterwards. Each listed
    // device then gets a fresh manual source that skips every frame.
    void useCameras(const std::string& cameras) {
        kit::SimulatedDevice::shared().set("cameras", cameras);
        for (auto& device : kit::CaptureDevice::allDevices()) {
            auto source = std::make_shared<kit::ManualFrameSource>();
            source->setSkipping(true);
            device->setFrameSource(source);
        }
    }

    // Loads the screen; its view's loading queues the session set-up, which runs when drained.
    void load(const std::string& cameras, bool runSetup = true) {
        // layoutIfNeeded loads the view, and loading queues the session set-up. With runSetup
        // false that set-up stays queued, so a test can act before it runs.
        useCameras(cameras);
        camera = velmora::ViewController::make();
        window = kit::Window::make();
        window->setRootViewController(camera);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        if (runSetup) env.drain();
    }

    // The default back video device of the type that matches the given camera, used to compare
    // against what the screen picked.
    std::shared_ptr<kit::CaptureDevice> device(ActiveBackCamera which) {
        return kit::CaptureDevice::defaultDevice(velmora::deviceType(which), kit::MediaType::video,
                                                 kit::CaptureDevicePosition::back);
    }

    std::shared_ptr<kit::CaptureInput> inputOf(ActiveBackCamera which) {
        switch (which) {
            case ActiveBackCamera::wideAngle: return camera->backInput;
            case ActiveBackCamera::ultraWideAngle: return camera->backInputUltraWide;
            case ActiveBackCamera::telefoto: return camera->backInputTeleFoto;
        }
        // Reached only for a value outside the three enumerators.
        return nullptr;
    }

    // The session runs the chosen camera with its best format, both outputs attached, frames upright.
    void expectRunning(ActiveBackCamera which) {
        SCOPED_TRACE(velmora::cameraIconName(which));
        auto& session = *camera->captureSession;
        EXPECT_TRUE(session.isRunning());
        ASSERT_NE(inputOf(which), nullptr);
        // Exactly one input: switching replaces the previous camera's input rather than adding to
        // it.
        EXPECT_EQ(session.inputs(), std::vector<std::shared_ptr<kit::CaptureInput>>{inputOf(which)});
        EXPECT_EQ(camera->videoInput, inputOf(which));
        ASSERT_EQ(camera->videoDevice, device(which));
        // bestFormat is the static selector tested on its own below, so the running device must
        // use whatever it would pick.
        EXPECT_EQ(camera->videoDevice->activeFormat(), velmora::ViewController::bestFormat(*camera->videoDevice));
        auto outputs = session.outputs();
        // Exactly two outputs, the video data one and the photo one, each found by identity.
        ASSERT_EQ(outputs.size(), 2u);
        EXPECT_NE(std::find(outputs.begin(), outputs.end(), camera->videoOutput), outputs.end());
        EXPECT_NE(std::find(outputs.begin(), outputs.end(), camera->photoOutput), outputs.end());
        ASSERT_EQ(camera->videoOutput->connections().size(), 1u);
        EXPECT_EQ(camera->videoOutput->connections()[0]->videoOrientation(), kit::CaptureVideoOrientation::portrait);
    }

    AppEnvironment env;
    std::shared_ptr<velmora::ViewController> camera;
    std::shared_ptr<kit::Window> window;
};

TEST_F(CaptureScreen, SetUpRunsTheWideCameraInItsBestFormatWithBothOutputs) {
    kit::ConsoleCapture console;
    load("wide,ultrawide,tele");

    expectRunning(ActiveBackCamera::wideAngle);
    auto& vc = *camera;
    EXPECT_EQ(vc.activeBackCamera, ActiveBackCamera::wideAngle);
    EXPECT_EQ(vc.availableDevicesType,
              (std::vector<kit::CaptureDeviceType>{kit::CaptureDeviceType::builtInWideAngleCamera(),
                                                   kit::CaptureDeviceType::builtInUltraWideCamera(),
                                                   kit::CaptureDeviceType::builtInTelephotoCamera()}));
    EXPECT_EQ(vc.backCamera, device(ActiveBackCamera::wideAngle));
    EXPECT_EQ(vc.backCameraUltraWide, device(ActiveBackCamera::ultraWideAngle));
    EXPECT_EQ(vc.backCameraTeleFoto, device(ActiveBackCamera::telefoto));
    // Of the simulated formats the 8-bit full-range 1920 × 1080 one wins: the 4K one has no sRGB.
    auto active = vc.videoDevice->activeFormat();
    EXPECT_EQ(active->mediaSubType(), k420f);
    EXPECT_EQ(active->dimensions(), (kit::CaptureDimensions{1920, 1080}));
    // The ultra-wide and telephoto cameras get their formats only when chosen.
    EXPECT_EQ(vc.backCameraTeleFoto->activeFormat()->mediaSubType(), k420v);
    EXPECT_TRUE(vc.captureSession->automaticallyConfiguresCaptureDeviceForWideColor());

    // Frames go to the screen, held weakly, on a queue of the output's own.
    EXPECT_EQ(vc.videoOutput->sampleBufferDelegate().get(),
              static_cast<kit::CaptureVideoDataOutputSampleBufferDelegate*>(camera.get()));
    auto queue = vc.videoOutput->sampleBufferCallbackQueue();
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->label(), "videoQueue");
    EXPECT_EQ(queue->qos(), kit::QoS::userInteractive);
    // With three usable cameras, the switch button is enabled.
    EXPECT_TRUE(vc.cameraButton->isEnabled());

    // The number of usable cameras, then the device's formats as one list.
    auto lines = console.lines();
    // The console holds the number of usable cameras on a line of its own, here "3", and the
    // format list on the next line. That list is matched by the descriptions of its first and last
    // formats.
    auto count = std::find(lines.begin(), lines.end(), "3");
    ASSERT_NE(count, lines.end());
    ASSERT_NE(count + 1, lines.end());
    const auto& formats = *(count + 1);
    EXPECT_EQ(formats.front(), '[');
    EXPECT_NE(formats.find(vc.videoDevice->formats().front()->description()), std::string::npos);
    EXPECT_NE(formats.find(vc.videoDevice->formats().back()->description()), std::string::npos);
    // When the lock succeeds, no lock failure is logged.
    EXPECT_FALSE(console.contains("Could not lock the device"));
}

// The lock failure is set on the wide device before loading. load calls useCameras again, and the
// test relies on the same device coming back, so the failure is still in place when set-up runs.
TEST_F(CaptureScreen, RefusedDeviceLockKeepsTheFormatAndTheSessionStillRuns) {
    kit::ConsoleCapture console;
    useCameras("wide");
    auto wide = device(ActiveBackCamera::wideAngle);
    const auto before = wide->activeFormat();
    wide->simulateLockFailure("busy");
    load("wide");

    EXPECT_TRUE(console.contains("Could not lock the device"));
    // Without the lock the active format is left unchanged, yet the session still starts, holding
    // only the wide input.
    EXPECT_EQ(wide->activeFormat(), before);
    EXPECT_TRUE(camera->captureSession->isRunning());
    EXPECT_EQ(camera->captureSession->inputs(), std::vector<std::shared_ptr<kit::CaptureInput>>{camera->backInput});
}

// What each set of back cameras allows: the usable cameras, whether the button works, and where
// each press of it leads.
struct SwitchCase {
    // Comma-separated camera list written into the simulated device.
    const char* cameras;
    // The cameras expected as usable, in order. Presses step through this order, wrapping around,
    // starting from the wide camera.
    std::vector<ActiveBackCamera> usable;
    std::vector<ActiveBackCamera> presses;  // the selected camera after each press
};

// Makes failure output show a parameter as its camera list alone.
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.cameras; }

class CameraSwitching : public CaptureScreen, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(CameraSwitching, ButtonStepsThroughTheUsableCameras) {
    const auto& c = GetParam();
    kit::ConsoleCapture console;
    load(c.cameras);

    EXPECT_EQ(camera->availableDeviceEnum, c.usable);
    // The usable count appears somewhere in the console: "1" for a single camera.
    EXPECT_TRUE(console.contains(std::to_string(c.usable.size())));
    // The button is enabled only with two or more usable cameras.
    EXPECT_EQ(camera->cameraButton->isEnabled(), c.usable.size() > 1);
    for (auto which : c.usable) EXPECT_NE(inputOf(which), nullptr);

    for (auto expected : c.presses) {
        // switchCamera changes the selection at once but queues the device change, so the session
        // is checked only after the drain.
        camera->switchCamera();
        EXPECT_EQ(camera->activeBackCamera, expected) << "selected at once, on the main thread";
        env.drain();
        EXPECT_EQ(camera->activeBackCamera, expected);
        expectRunning(expected);
        auto icon = camera->cameraButton->imageForState(kit::ControlState::normal);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->name(), velmora::cameraIconName(expected));
        EXPECT_EQ(icon->tintColor(), kit::Color::white(2.0 / 3.0));
    }
}

const ActiveBackCamera wide = ActiveBackCamera::wideAngle, ultra = ActiveBackCamera::ultraWideAngle,
                       tele = ActiveBackCamera::telefoto;

// Trace for three cameras: from wide, the presses give ultra-wide, telephoto, wide again, then
// ultra-wide. With two cameras they alternate, and with one the selection never moves.
INSTANTIATE_TEST_SUITE_P(
    Sets, CameraSwitching,
    ::testing::Values(
        // One camera: the button is disabled, and a press that reaches the screen anyway (before the
        // disabling lands) changes nothing.
        SwitchCase{"wide", {wide}, {wide}},
        SwitchCase{"wide,tele", {wide, tele}, {tele, wide, tele}},
        SwitchCase{"wide,ultrawide", {wide, ultra}, {ultra, wide, ultra}},
        SwitchCase{"wide,ultrawide,tele", {wide, ultra, tele}, {ultra, tele, wide, ultra}}),
    [](const auto& param) {
        // gtest test names may hold only letters, digits and underscores, so "wide,ultrawide"
        // becomes "wide_ultrawide".
        std::string name = param.param.cameras;
        std::replace(name.begin(), name.end(), ',', '_');
        return name;
    });

TEST_F(CaptureScreen, QuickPressesEachFollowTheLatestSelection) {
    load("wide,ultrawide,tele");
    // Two presses move the selection wide → ultra-wide → telephoto before either queued change
    // runs.
    camera->switchCamera();
    camera->switchCamera();
    EXPECT_EQ(camera->activeBackCamera, tele);
    env.drain();
    // Both queued changes read the selection when they run: the camera ends on the telephoto one.
    expectRunning(tele);
    EXPECT_EQ(camera->cameraButton->imageForState(kit::ControlState::normal)->name(), "camera_tele");
}

TEST_F(CaptureScreen, BeforeSetUpPressesAreIgnoredAndTapsOnlyAnimate) {
    kit::ConsoleCapture console;
    // Set-up is still queued, so the list of usable cameras is empty.
    load("wide,ultrawide,tele", /*runSetup=*/false);
    ASSERT_TRUE(camera->availableDeviceEnum.empty());

    // With no usable cameras listed yet, the press leaves the wide selection in place.
    camera->switchCamera();
    EXPECT_EQ(camera->activeBackCamera, wide);
    // The tap shows the reticle even though no device has been configured yet.
    camera->didTapOnView({100, 100});
    EXPECT_FALSE(camera->focusView->isHidden());

    env.drain();
    expectRunning(wide);
    EXPECT_EQ(camera->activeBackCamera, wide);
    auto wideDevice = device(wide);
    // After set-up runs, the wide device still has the centre point and nothing about focus
    // adjusting is logged, so the early tap set no focus.
    EXPECT_EQ(wideDevice->focusPointOfInterest(), kit::Point(0.5, 0.5));
    EXPECT_FALSE(console.contains("Is Adjusting"));
}

TEST_F(CaptureScreen, ReticleShrinksThenFadesAndHides) {
    load("wide");
    auto& reticle = *camera->focusView;
    camera->didTapOnView({120, 300});

    EXPECT_EQ(reticle.center(), kit::Point(120, 300));
    EXPECT_FALSE(reticle.isHidden());
    EXPECT_EQ(reticle.layer()->opacity(), 1);
    EXPECT_EQ(reticle.transform(), kit::AffineTransform::scale(0.7, 0.7));

    env.advance(0.2);  // the shrink is over; the fade waits 0.2 s, then takes 0.5 s
    EXPECT_EQ(reticle.layer()->opacity(), 0);
    EXPECT_FALSE(reticle.isHidden());
    // The fade ends 0.2 + 0.2 + 0.5 = 0.9 s after the tap, so the reticle is still shown at 0.85 s
    // and hidden by 0.95 s.
    env.advance(0.65);
    EXPECT_FALSE(reticle.isHidden());
    env.advance(0.1);
    EXPECT_TRUE(reticle.isHidden());
}

// Taps on the portrait preview (390 × 520 points) and the device's point of interest, whose axes
// are turned a quarter against the preview.
struct FocusCase {
    kit::Point tap;
    kit::Point pointOfInterest;
};

// Makes failure output show a parameter as its tap point.
void PrintTo(const FocusCase& c, std::ostream* os) { *os << "tap (" << c.tap.x << ", " << c.tap.y << ")"; }

class TapToFocus : public CaptureScreen, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(TapToFocus, SetsThePointOfInterestAndContinuousAutofocus) {
    kit::ConsoleCapture console;
    load("wide");
    ASSERT_EQ(camera->metalView->bounds().size, kit::Size(390, 520));
    auto& device = *camera->videoDevice;
    // Focus is locked first, so the tap's switch to continuous autofocus is a real change.
    ASSERT_TRUE(device.lockForConfiguration());
    device.setFocusMode(kit::CaptureFocusMode::locked);
    device.unlockForConfiguration();
    env.advance(1);  // any focus run is over

    camera->didTapOnView(GetParam().tap);

    EXPECT_EQ(device.focusPointOfInterest(), GetParam().pointOfInterest);
    EXPECT_EQ(device.focusMode(), kit::CaptureFocusMode::continuousAutoFocus);
    // The tests where the tap sets no focus expect this message to be absent.
    EXPECT_TRUE(console.contains("Is Adjusting"));
}

// Point of interest = (tap.y / 520, 1 − tap.x / 390). For example, (97.5, 390) gives (390 / 520, 1
// − 97.5 / 390) = (0.75, 0.75), while the corners (0, 0) and (390, 520) map to (0, 1) and (1, 0).
INSTANTIATE_TEST_SUITE_P(Points, TapToFocus,
                         ::testing::Values(FocusCase{{0, 0}, {0, 1}}, FocusCase{{195, 260}, {0.5, 0.5}},
                                           FocusCase{{390, 520}, {1, 0}}, FocusCase{{97.5, 390}, {0.75, 0.75}}));

TEST_F(CaptureScreen, RefusedLockOnTapIsLoggedAndLeavesTheDevice) {
    kit::ConsoleCapture console;
    load("wide");
    auto& device = *camera->videoDevice;
    env.advance(1);
    // From here on, locking this device fails and reports the given message.
    device.simulateLockFailure("The device is in use");

    camera->didTapOnView({0, 0});

    EXPECT_TRUE(console.contains("The device is in use"));
    // The point of interest stays at the centre (0.5, 0.5).
    EXPECT_EQ(device.focusPointOfInterest(), kit::Point(0.5, 0.5));
    EXPECT_FALSE(console.contains("Is Adjusting"));
    EXPECT_FALSE(camera->focusView->isHidden()) << "the reticle shows regardless";
}

// MARK: - Capture format

struct FormatCase {
    const char* name;
    std::vector<Format> formats;
    int expected;  // index into formats, -1 for none
};

// Builds a format with the given subtype and size. Its colour spaces default to sRGB alone.
Format fmt(kit::FourCharCode subtype, int32_t w, int32_t h,
           std::vector<kit::CaptureColorSpace> spaces = {kit::CaptureColorSpace::sRGB}) {
    return std::make_shared<const kit::CaptureDeviceFormat>(subtype, kit::CaptureDimensions{w, h}, std::move(spaces),
                                                            30.0, 69.4);
}

TEST(BestFormat, PrefersTheLargestFullRangeSRGBFormat) {
    using CS = kit::CaptureColorSpace;
    // The order the cases fix: sRGB is required; 420f wins over 420v whatever the size; then the
    // largest area wins, and on a tie the first listed is kept. For example, 1920 × 1080 and 1080
    // × 1920 both cover 2,073,600 pixels, so index 1 wins.
    const std::vector<FormatCase> cases = {
        {"no formats", {}, -1},
        {"no sRGB", {fmt(k420f, 1920, 1080, {CS::P3_D65}), fmt(k420v, 1280, 720, {CS::HLG_BT2020})}, -1},
        {"sRGB among others", {fmt(k420f, 3840, 2160, {CS::P3_D65}), fmt(k420f, 1280, 720, {CS::P3_D65, CS::sRGB})}, 1},
        {"small 420f beats large 420v", {fmt(k420v, 3840, 2160), fmt(k420f, 1280, 720), fmt(k420v, 4032, 3024)}, 1},
        {"largest 420v without 420f", {fmt(k420v, 1280, 720), fmt(k420v, 1920, 1080), fmt(k420v, 640, 480)}, 1},
        {"equal areas: first listed", {fmt(k420f, 1280, 720), fmt(k420f, 1920, 1080), fmt(k420f, 1080, 1920)}, 1},
        {"other subtypes never",
         {fmt(kit::kPixelFormat420YpCbCr10BiPlanarVideoRange, 3840, 2160), fmt(kit::kPixelFormat32BGRA, 3840, 2160)},
         -1},
        {"other subtypes skipped",
         {fmt(kit::kPixelFormat420YpCbCr10BiPlanarVideoRange, 3840, 2160), fmt(k420v, 1280, 720)}, 1},
        {"zero area never", {fmt(k420f, 0, 0)}, -1},
    };
    for (const auto& c : cases) {
        // A device built straight from a spec, carrying only the case's formats.
        kit::CaptureDevice::Spec spec;
        spec.uniqueID = "test";
        spec.type = kit::CaptureDeviceType::builtInWideAngleCamera();
        spec.formats = c.formats;
        kit::CaptureDevice device(spec);
        auto best = velmora::ViewController::bestFormat(device);
        // -1 marks the cases where no format qualifies and bestFormat returns null.
        if (c.expected < 0) {
            EXPECT_EQ(best, nullptr) << c.name;
        } else {
            EXPECT_EQ(best, c.formats[c.expected]) << c.name;
        }
    }
}

// MARK: - Conditions that stop the app

struct FatalCase {
    const char* name;
    const char* cameras;
    int cameraStatus;
    // Which set-up stage the case calls directly.
    enum class Step { setup, devices, videoOutput } step;
    bool sessionHasCamera;       // the session already holds a camera input
    bool sessionHasVideoOutput;  // the session already holds a video data output
    const char* message;
};

TEST_F(CaptureScreen, UnusableCameraConfigurationsStopTheApp) {
    using Step = FatalCase::Step;
    const std::vector<FatalCase> cases = {
        {"no wide camera", "ultrawide,tele", 3, Step::setup, false, false, "no back camera"},
        {"no cameras", "front", 3, Step::setup, false, false, "no back camera"},
        {"wide input refused", "wide", 2, Step::setup, false, false, "could not create input device from back camera"},
        {"ultra-wide input refused", "wide,ultrawide", 2, Step::devices, false, false,
         "could not create input device from back camera"},
        {"telephoto input refused", "wide,tele", 2, Step::devices, false, false,
         "could not create input device from back camera"},
        {"session refuses the ultra-wide input", "wide,ultrawide", 3, Step::devices, true, false,
         "could not add back camera input to capture session"},
        {"session refuses the telephoto input", "wide,tele", 3, Step::devices, true, false,
         "could not add back camera input to capture session"},
        {"session refuses the video output", "wide", 3, Step::videoOutput, false, true, "could not add video output"},
    };
    // FatalTrap turns the app's fatal stops into a thrown FatalError, so each case can check its
    // message and the loop can carry on.
    kit::FatalTrap trap;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The refused-input cases use status 2 and the rest use 3. The status goes back to 3 after
        // every case.
        kit::SimulatedDevice::shared().set("cameraStatus", c.cameraStatus);
        useCameras(c.cameras);
        auto vc = velmora::ViewController::make();
        // The stages are called directly, so the session is supplied here. For the refused-add
        // cases it is pre-filled just below.
        vc->captureSession = kit::CaptureSession::make();
        if (c.sessionHasCamera) {
            // Status 3 is set before the pre-filled wide input is made, so that input can be
            // created whatever status the case chose.
            kit::SimulatedDevice::shared().set("cameraStatus", 3);
            vc->captureSession->addInput(kit::CaptureDeviceInput::make(device(wide)));
        }
        if (c.sessionHasVideoOutput) vc->captureSession->addOutput(kit::CaptureVideoDataOutput::make());
        try {
            switch (c.step) {
                case Step::setup: vc->setupCaptureSession(); break;
                case Step::devices: vc->configureDevices(); break;
                case Step::videoOutput: vc->configureVideoOutput(); break;
            }
            // Reached only if the stage returns instead of stopping.
            ADD_FAILURE() << "did not stop";
        } catch (const kit::FatalError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // Work queued by the half-built controller is run off before the next case.
        env.drain();
        kit::SimulatedDevice::shared().set("cameraStatus", 3);
    }
}

// The main thread presses and taps while the session queue switches cameras on its own thread.
TEST(CaptureScreenThreaded, PressesAndTapsWhileTheSessionQueueSwitches) {
    setenv("POCL_CACHE_DIR", "/tmp/pocl-cache", 0);
    // threaded: queued work runs on its own threads instead of being drained by hand.
    AppEnvironment env(/*threaded=*/true);
    kit::CaptureDevice::resetDevices();
    kit::SimulatedDevice::shared().set("cameras", "wide,ultrawide,tele");
    for (auto& d : kit::CaptureDevice::allDevices()) {
        auto source = std::make_shared<kit::ManualFrameSource>();
        source->setSkipping(true);
        d->setFrameSource(source);
    }
    auto vc = velmora::ViewController::make();
    auto window = kit::Window::make();
    window->setRootViewController(vc);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();

    // Forty rounds of a press and a tap. In rounds 0, 8, 16, 24 and 32 the main thread waits for
    // the queues to go idle, so some presses land on a finished switch and others on one still
    // running.
    for (int i = 0; i < 40; ++i) {
        vc->switchCamera();
        vc->didTapOnView({double(i * 9), double(i * 13)});
        if (i % 8 == 0) kit::DispatchQueue::waitUntilIdle();
        kit::RunLoop::main().runUntilIdle();
    }
    kit::DispatchQueue::waitUntilIdle();
    kit::RunLoop::main().runUntilIdle();

    // Presses that arrive before set-up has listed the cameras are ignored, so the final camera
    // can't be predicted from the 40 presses and is read back instead.
    ActiveBackCamera selected = vc->activeBackCamera;
    // The device and session are read on the session queue, so they are never read in the middle
    // of a switch running there.
    vc->sessionQueue->sync([&] {
        EXPECT_EQ(vc->videoDevice->deviceType(), velmora::deviceType(selected));
        EXPECT_TRUE(vc->captureSession->isRunning());
    });
    EXPECT_EQ(vc->cameraButton->imageForState(kit::ControlState::normal)->name(), velmora::cameraIconName(selected));

    velmora::SharedManager::shared().delegate = nullptr;
    // The session is stopped on its own queue, where the switches run, before the window lets go
    // of the controller.
    vc->sessionQueue->sync([&] { vc->captureSession->stopRunning(); });
    window->setRootViewController(nullptr);
    kit::DispatchQueue::waitUntilIdle();
    kit::RunLoop::main().runUntilIdle();
    kit::CaptureDevice::resetDevices();
    kit::PhotoLibrary::resetShared();
    kit::Application::shared().setIdleTimerDisabled(false);
}

}  // namespace
