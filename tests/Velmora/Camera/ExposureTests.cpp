// The camera screen's exposure: presses and the self-timer, the per-frame step, the seconds and
// metadata written with the photograph, the motion pointer, and the screen's reactions to the
// device (volume buttons, rotation), the photo library (thumbnail) and the intents.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "TestSupport.h"
#include "Velmora/Gallery/AssetManagerViewModel.h"
#include "Velmora/Camera/QLDelayTimerView.h"
#include "Velmora/Camera/QLProgressView.h"
#include "Velmora/App/SharedManager.h"
#include "Velmora/Camera/ViewController.h"
#include "kit/capture/CaptureDevice.h"
#include "kit/capture/CaptureSession.h"
#include "kit/capture/FrameSource.h"
#include "kit/capture/ManualFrameSource.h"
#include "kit/capture/SampleBuffer.h"
#include "kit/capture/SyntheticScene.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/SystemSound.h"
#include "kit/foundation/Timer.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/gpu/Metal.h"
#include "kit/imageio/ExifMetadata.h"
#include "kit/photos/Asset.h"
#include "kit/photos/FetchResult.h"
#include "kit/photos/PhotoLibrary.h"
#include "kit/ui/Application.h"
#include "kit/ui/Button.h"
#include "kit/ui/CaptureEventInteraction.h"
#include "kit/ui/Device.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/Layer.h"
#include "kit/ui/Window.h"

using testing_support::AppEnvironment;

namespace {

constexpr int kFrameWidth = 1080;
constexpr int kFrameHeight = 1920;

// One hand-held scene for every test (its texture takes a moment to make).
const kit::SyntheticScene& scene() {
    static const kit::SyntheticScene instance([] {
        kit::SyntheticSceneOptions options;
        options.width = kFrameWidth;
        options.height = kFrameHeight;
        options.movingParts = false;
        return options;
    }());
    return instance;
}

std::shared_ptr<kit::PixelBuffer> sceneFrame(int64_t index, kit::SyntheticFrameKind kind = kit::SyntheticFrameKind::normal) {
    return scene().renderFrame(index, kit::PixelFormat::YUV420BiPlanarFullRange, 1.0, kind);
}

struct SavedPhoto {
    kit::ImageProperties properties;
};

// The camera screen loaded in a window; its camera delivers nothing by itself (a skipping manual
// source), so a test hands frames to the per-frame step directly. Stills still arrive (without a
// frame) and bring their metadata.
class ExposureScreen : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("POCL_CACHE_DIR", "/tmp/pocl-cache", 0);
        kit::CaptureDevice::resetDevices();
        kit::SimulatedDevice::shared().set("cameras", "wide");
        for (auto& device : kit::CaptureDevice::allDevices()) {
            auto source = std::make_shared<kit::ManualFrameSource>();
            source->setSkipping(true);
            device->setFrameSource(source);
        }
        kit::Device::current().setOrientation(kit::DeviceOrientation::portrait);
    }
    void TearDown() override {
        velmora::SharedManager::shared().delegate = nullptr;
        if (camera && camera->captureSession) camera->captureSession->stopRunning();
        if (camera) camera->onExposureEnded = nullptr;
        // A loaded screen lives on (the ring and the still delegate hold it): keep its volume
        // buttons from answering the next test's presses.
        if (camera && camera->eventInteraction) camera->eventInteraction->setEnabled(false);
        if (window) window->setRootViewController(nullptr);
        window.reset();
        camera.reset();
        env.drain();
        kit::Device::current().setOrientation(kit::DeviceOrientation::portrait);
        kit::CaptureDevice::resetDevices();
        kit::PhotoLibrary::resetShared();
        kit::Application::shared().setIdleTimerDisabled(false);
    }

    void load() {
        camera = velmora::ViewController::make();
        window = kit::Window::make();
        window->setRootViewController(camera);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        env.drain();
        camera->onExposureEnded = [this] { ++endedCount; };
    }

    void press() {
        camera->handleShutter();
        env.drain();
    }
    // Hands frame `index` of the scene to the per-frame step, as "videoQueue" would.
    void deliver(int64_t index, kit::SyntheticFrameKind kind = kit::SyntheticFrameKind::normal) {
        camera->processFrame(kit::SampleBuffer(sceneFrame(index, kind), scene().timeOfFrame(index)));
        env.drain();
    }

    size_t libraryCount() const { return kit::Asset::fetchAssets(kit::FetchOptions{}).count(); }

    // The properties of the photograph the last save added.
    kit::ImageProperties lastSavedProperties() {
        EXPECT_TRUE(camera->lastSavedAssetIdentifier.has_value());
        if (!camera->lastSavedAssetIdentifier) return {};
        auto result = kit::Asset::fetchAssets(std::vector<std::string>{*camera->lastSavedAssetIdentifier});
        EXPECT_EQ(result.count(), 1u);
        if (result.count() == 0 || result.objectAtIndex(0)->resources.empty()) return {};
        auto text = kit::readFile(result.objectAtIndex(0)->resources.front().file);
        EXPECT_TRUE(text.has_value());
        if (!text) return {};
        std::string error;
        auto properties = kit::readImageProperties(kit::Bytes(text->begin(), text->end()), &error);
        EXPECT_TRUE(error.empty()) << error;
        return properties;
    }

    bool pointerHidden() const { return camera->bgkPointerView->isHidden() && camera->movingPointerView->isHidden(); }
    bool pointerShown() const { return !camera->bgkPointerView->isHidden() && !camera->movingPointerView->isHidden(); }
    bool exifTimerRunning() const { return camera->exifTimer && camera->exifTimer->isValid(); }
    bool countdownRunning() const { return camera->delayTimer && camera->delayTimer->isValid(); }

    AppEnvironment env;
    std::shared_ptr<velmora::ViewController> camera;
    std::shared_ptr<kit::Window> window;
    int endedCount = 0;
};

// MARK: - Presses and the self-timer

TEST_F(ExposureScreen, SelfTimerCountsDownCancelsAndRestarts) {
    load();
    camera->didTapTimerButton();
    ASSERT_TRUE(camera->isTimerActive);
    auto& overlay = *camera->timerView;
    ASSERT_TRUE(overlay.isHidden());

    // A press shows "3"; each second counts down; the third second starts the exposure.
    press();
    EXPECT_FALSE(overlay.isHidden());
    EXPECT_EQ(overlay.timer->text(), "3");
    env.advance(1);
    EXPECT_EQ(overlay.timer->text(), "2");
    env.advance(1);
    EXPECT_EQ(overlay.timer->text(), "1");
    EXPECT_FALSE(camera->captureState().isCapturing);
    env.advance(1);
    EXPECT_TRUE(camera->captureState().isCapturing);
    EXPECT_TRUE(overlay.isHidden());
    EXPECT_FALSE(countdownRunning());
    EXPECT_EQ(camera->delayRunCount, 0);
    EXPECT_TRUE(camera->shutter->isSelected());

    // While exposing, a press stops at once (no countdown).
    press();
    EXPECT_FALSE(camera->captureState().isCapturing);
    EXPECT_TRUE(overlay.isHidden());
    EXPECT_FALSE(countdownRunning());
    EXPECT_FALSE(camera->shutter->isSelected());
    EXPECT_EQ(endedCount, 1);

    // A second press during the countdown cancels it and starts nothing.
    press();
    env.advance(1.5);
    EXPECT_EQ(overlay.timer->text(), "2");
    press();
    EXPECT_TRUE(overlay.isHidden());
    EXPECT_FALSE(countdownRunning());
    EXPECT_EQ(camera->delayRunCount, 0);
    env.advance(5);
    EXPECT_FALSE(camera->captureState().isCapturing);
    EXPECT_TRUE(overlay.isHidden());

    // The next press starts again from "3".
    press();
    EXPECT_EQ(overlay.timer->text(), "3");
    env.advance(1);
    EXPECT_EQ(overlay.timer->text(), "2");
    env.advance(2);
    EXPECT_TRUE(camera->captureState().isCapturing);
    EXPECT_EQ(libraryCount(), 0u) << "no frames came: nothing to save";
}

// MARK: - Exposures end to end

TEST_F(ExposureScreen, ManualStopSavesOnceAndRingRunOutSavesOnce) {
    kit::ConsoleCapture console;
    load();
    ASSERT_EQ(libraryCount(), 0u);

    // A manual stop: saved once, and the ring's removal report (delivered after the stop) does
    // not save again.
    press();
    EXPECT_TRUE(camera->captureState().isCapturing);
    EXPECT_TRUE(exifTimerRunning());
    deliver(0);
    deliver(1);
    deliver(2);
    EXPECT_EQ(camera->captureState().count, 3);
    EXPECT_TRUE(camera->captureState().hasSaveImage);
    press();
    EXPECT_FALSE(camera->captureState().isCapturing);
    EXPECT_EQ(camera->captureState().count, 0);
    env.advance(2);
    EXPECT_EQ(libraryCount(), 1u);
    EXPECT_EQ(endedCount, 1);
    EXPECT_FALSE(exifTimerRunning());
    EXPECT_EQ(camera->exifRunCount, 0);
    camera->animationFired();  // a late report finds nothing running
    env.drain();
    EXPECT_EQ(libraryCount(), 1u);

    // The ring running out ends the exposure and saves once.
    camera->setCaptureTime(2);
    press();
    deliver(10);
    deliver(11);
    env.advance(2.5);
    EXPECT_FALSE(camera->captureState().isCapturing);
    EXPECT_FALSE(camera->shutter->isSelected());
    env.advance(1);
    EXPECT_EQ(libraryCount(), 2u);
    EXPECT_EQ(endedCount, 2);
    EXPECT_EQ(console.count("Photo saved"), 2);
}

// A stop and a new start in the same turn of the run loop: the ring's report of the stop's
// removal arrives after the new start and must not end the new exposure.
TEST_F(ExposureScreen, StopThenStartAtOnceKeepsTheNewExposure) {
    load();
    camera->setCaptureTime(5);
    press();
    deliver(0);
    deliver(3);
    camera->handleShutter();  // stop: saves
    camera->handleShutter();  // start again before the removal is reported
    env.advance(0.5);
    EXPECT_TRUE(camera->captureState().isCapturing);
    EXPECT_TRUE(camera->shutter->isSelected());
    EXPECT_EQ(libraryCount(), 1u);
    EXPECT_EQ(endedCount, 1);
    deliver(10);
    deliver(13);
    env.advance(5);  // the new ring runs out and saves the new exposure
    EXPECT_FALSE(camera->captureState().isCapturing);
    EXPECT_EQ(libraryCount(), 2u);
    EXPECT_EQ(endedCount, 2);
}

// The seconds written with the photograph: the exposure's real length in whole seconds (halves
// away from zero, at least 1), whether the ring or a second press ended it.
struct SecondsCase {
    const char* name;
    double captureTime;
    double stopAfter;  // a manual stop after this long; 0 lets the ring run out
    double written;
};

TEST_F(ExposureScreen, WritesTheExposuresRealLengthAsExposureTimeOnA3024By4032Photo) {
    const std::vector<SecondsCase> cases = {
        {"ring runs out after 1 s", 1, 0, 1},
        {"ring runs out after 2 s", 2, 0, 2},
        {"ring runs out after 30 s", 30, 0, 30},
        {"second press after 1 s", 5, 1, 1},
        {"second press after 2 s", 5, 2, 2},
        {"second press after 29.6 s", 30, 29.6, 30},
        {"second press after 2.5 s", 5, 2.5, 3},
        {"second press before the first second", 5, 0.4, 1},
    };
    load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::ConsoleCapture console;
        camera->setCaptureTime(c.captureTime);
        const auto savedBefore = libraryCount();
        press();
        env.drain();  // the start still brings its metadata
        deliver(20);
        deliver(21);
        if (c.stopAfter > 0) {
            env.advance(c.stopAfter);
            press();
        } else {
            env.advance(c.captureTime);
        }
        ASSERT_FALSE(camera->captureState().isCapturing);
        env.advance(1);
        ASSERT_EQ(libraryCount(), savedBefore + 1);
        auto properties = lastSavedProperties();
        ASSERT_TRUE(properties.is_object());
        EXPECT_EQ(properties.value(kit::kCGImagePropertyPixelWidth, 0), 3024);
        EXPECT_EQ(properties.value(kit::kCGImagePropertyPixelHeight, 0), 4032);
        ASSERT_TRUE(properties.contains(kit::kCGImagePropertyExifDictionary));
        const auto& exif = properties[kit::kCGImagePropertyExifDictionary];
        // The pixel-dimension tags describe the saved pixels, not the still's.
        EXPECT_EQ(exif.value("PixelXDimension", 0), 3024);
        EXPECT_EQ(exif.value("PixelYDimension", 0), 4032);
        EXPECT_EQ(exif.value(kit::kCGImagePropertyExifExposureTime, -1.0), c.written);
        EXPECT_EQ(properties.value(kit::kCGImagePropertyOrientation, 0), 1);
        EXPECT_EQ(camera->exifRunCount, 0);
        EXPECT_FALSE(exifTimerRunning());
    }
}

// A new installation's first exposure: the first live frame builds every kernel an exposure
// needs (frame render, convert, warp render, average, the preview of the average, the saved
// photograph), so no kernel is built while the exposure runs and its frames are all averaged.
TEST_F(ExposureScreen, TheFirstLiveFrameBuildsEveryKernelTheFirstExposureNeeds) {
    load();
    auto device = kit::MTLCreateSystemDefaultDevice();
    ASSERT_TRUE(device);
    deliver(0);  // the live preview's first frame
    const size_t built = device->compiledProgramCount();
    EXPECT_GT(built, 0u);

    camera->setCaptureTime(1);
    press();
    float averaged = 0;
    for (int i = 1; i <= 40 && camera->captureState().isCapturing; ++i) {
        deliver(i);
        averaged = std::max(averaged, camera->captureState().count);
        env.advance(1.0 / 30);
    }
    EXPECT_FALSE(camera->captureState().isCapturing) << "the 1 s ring has run out";
    env.advance(1);
    EXPECT_EQ(libraryCount(), 1u);
    EXPECT_EQ(device->compiledProgramCount(), built) << "a kernel was built during the first exposure or its save";
    EXPECT_GE(averaged, 28) << "a 1 s exposure at 30 frames/s averages about 30 frames";
    auto properties = lastSavedProperties();
    EXPECT_EQ(properties[kit::kCGImagePropertyExifDictionary].value(kit::kCGImagePropertyExifExposureTime, -1.0), 1.0);
}

TEST_F(ExposureScreen, StopBeforeTheSecondFrameSavesNothingButResetsTheTicker) {
    kit::UserDefaults::standard().setBool("indicatorVisible", true);
    load();
    camera->setCaptureTime(5);
    for (int framesBeforeStop : {0, 1}) {
        SCOPED_TRACE(framesBeforeStop);
        press();
        EXPECT_TRUE(pointerShown());
        for (int i = 0; i < framesBeforeStop; ++i) deliver(30 + i);
        env.advance(1.2);
        EXPECT_EQ(camera->exifRunCount, 1);
        EXPECT_FALSE(camera->captureState().hasSaveImage);
        kit::ConsoleCapture console;
        press();
        env.advance(1);
        EXPECT_EQ(libraryCount(), 0u);
        EXPECT_EQ(console.count("Exposure not saved: " + std::to_string(framesBeforeStop) +
                                (framesBeforeStop == 1 ? " frame was" : " frames were") +
                                " averaged, at least 2 are needed"),
                  1);
        EXPECT_EQ(camera->exifRunCount, 0);
        EXPECT_FALSE(exifTimerRunning());
        EXPECT_TRUE(pointerHidden());
        EXPECT_FALSE(camera->lastSavedAssetIdentifier.has_value());
    }
    EXPECT_EQ(endedCount, 2);
}

TEST_F(ExposureScreen, FirstAndUnregisteredFramesLeaveThePreviewAlone) {
    load();
    deliver(0);  // idle: a live preview
    ASSERT_TRUE(camera->currentCIImage.has_value());
    EXPECT_EQ(camera->currentCIImage->extent(), kit::Rect(0, 0, kFrameWidth - 240, (kFrameWidth - 240) * 4.0 / 3));
    auto live = camera->currentCIImage->node();

    press();
    deliver(1);  // the first frame: the reference, not shown
    EXPECT_EQ(camera->captureState().count, 1);
    EXPECT_EQ(camera->currentCIImage->node(), live);
    EXPECT_FALSE(camera->captureState().hasSaveImage);

    deliver(2);
    EXPECT_EQ(camera->captureState().count, 2);
    ASSERT_TRUE(camera->currentCIImage.has_value());
    auto averaged = camera->currentCIImage->node();
    EXPECT_NE(averaged, live);

    for (auto kind : {kit::SyntheticFrameKind::dark, kit::SyntheticFrameKind::covered}) {
        kit::ConsoleCapture console;
        deliver(3, kind);
        EXPECT_TRUE(console.contains("Could not register"));
        EXPECT_EQ(camera->captureState().count, 2);
        EXPECT_EQ(camera->currentCIImage->node(), averaged);
    }
    deliver(4);
    EXPECT_EQ(camera->captureState().count, 3);
    EXPECT_NE(camera->currentCIImage->node(), averaged);
    press();
    env.advance(1);
    EXPECT_EQ(libraryCount(), 1u);
}

// The second exposure takes its own first frame as reference: the pointer then moves by that
// frame's shake, not the first exposure's.
TEST_F(ExposureScreen, EachExposureRegistersOntoItsOwnFirstFrameAndMovesThePointer) {
    kit::UserDefaults::standard().setBool("indicatorVisible", true);
    load();
    const kit::Point rest = camera->movingViewCenter;
    ASSERT_EQ(rest, camera->metalView->center());
    EXPECT_TRUE(pointerHidden());

    struct Run {
        int64_t first, second;
    };
    // Two exposures whose first frames are far apart in the hand's shake.
    for (Run run : {Run{0, 3}, Run{45, 48}}) {
        SCOPED_TRACE(run.first);
        press();
        EXPECT_TRUE(pointerShown());
        auto firstFrame = sceneFrame(run.first);
        camera->processFrame(kit::SampleBuffer(firstFrame, 0));
        env.drain();
        ASSERT_TRUE(camera->refImage.has_value());
        EXPECT_EQ(camera->refImage->pixelBuffer(), firstFrame);
        EXPECT_EQ(camera->movingPointerView->center(), rest) << "the first frame does not move it";

        deliver(run.second);
        ASSERT_EQ(camera->captureState().count, 2);
        const auto truth = scene().trueHomography(run.second, run.first);
        if (run.first != 0) {
            // Registered onto the first exposure's reference instead, the pointer would be far off.
            const auto stale = scene().trueHomography(run.second, 0);
            ASSERT_GT(std::hypot(stale.columns[2][0] - truth.columns[2][0], stale.columns[2][1] - truth.columns[2][1]), 20);
        }
        // The registration maps the floating frame onto the reference; the pointer shows its
        // translation in points (1/25 of a pixel).
        const kit::Point moved = camera->movingPointerView->center();
        EXPECT_NEAR((moved.x - rest.x) * 25, truth.columns[2][0], 6);
        EXPECT_NEAR((moved.y - rest.y) * 25, truth.columns[2][1], 6);
        EXPECT_TRUE(pointerShown());

        press();
        EXPECT_TRUE(pointerHidden());
        env.advance(1);
        camera->movingPointerView->setCenter(rest);
    }
    EXPECT_EQ(libraryCount(), 2u);
}

TEST_F(ExposureScreen, PointerStaysHiddenWhenTheIndicatorIsOff) {
    kit::UserDefaults::standard().setBool("indicatorVisible", false);
    load();
    press();
    EXPECT_TRUE(pointerHidden());
    deliver(0);
    deliver(3);
    EXPECT_TRUE(pointerHidden());
    press();
    env.advance(1);
    EXPECT_TRUE(pointerHidden());
    EXPECT_EQ(libraryCount(), 1u);
}

// Every start and every stop takes a silent still; its metadata serves the saves after it. The
// first exposure, stopped before its start still has been processed, is saved without metadata.
TEST_F(ExposureScreen, StillsAtStartAndStopBringTheMetadataOfLaterSaves) {
    kit::ConsoleCapture console;
    load();
    camera->setCaptureTime(5);
    ASSERT_FALSE(camera->currentMetadata.has_value());

    camera->handleShutter();  // start; its still waits on the photo output's queue
    for (int64_t index : {0, 3}) camera->processFrame(kit::SampleBuffer(sceneFrame(index), 0));
    camera->handleShutter();  // stop, before any still has been processed
    env.advance(1);
    EXPECT_EQ(console.count("Finish processing"), 2u) << "one still at the start, one at the stop";
    EXPECT_TRUE(kit::isSystemSoundDisposed(1108));
    auto first = lastSavedProperties();
    EXPECT_FALSE(first.contains(kit::kCGImagePropertyExifDictionary));
    EXPECT_EQ(first.value(kit::kCGImagePropertyPixelWidth, 0), 3024);
    EXPECT_EQ(first.value(kit::kCGImagePropertyPixelHeight, 0), 4032);

    // The stills have arrived since: the next photograph carries their camera metadata.
    ASSERT_TRUE(camera->currentMetadata.has_value());
    ASSERT_TRUE(camera->currentMetadata->contains(kit::kCGImagePropertyExifDictionary));
    const auto lens = (*camera->currentMetadata)[kit::kCGImagePropertyExifDictionary].value(
        kit::kCGImagePropertyExifLensModel, std::string());
    EXPECT_FALSE(lens.empty());
    press();
    deliver(0);
    deliver(3);
    press();
    env.advance(1);
    EXPECT_EQ(console.count("Finish processing"), 4u);
    auto second = lastSavedProperties();
    ASSERT_TRUE(second.contains(kit::kCGImagePropertyExifDictionary));
    EXPECT_EQ(second[kit::kCGImagePropertyExifDictionary].value(kit::kCGImagePropertyExifLensModel, std::string()), lens);
    EXPECT_EQ(second.value(kit::kCGImagePropertyOrientation, 0), 1);
}

// MARK: - Orientation of the saved photograph

struct OrientationCase {
    kit::DeviceOrientation device;
    unsigned exif;
};

const std::vector<OrientationCase> kOrientations = {
    {kit::DeviceOrientation::landscapeRight, 6}, {kit::DeviceOrientation::landscapeLeft, 8},
    {kit::DeviceOrientation::portrait, 1},       {kit::DeviceOrientation::faceUp, 1},
    {kit::DeviceOrientation::portraitUpsideDown, 1},
};

TEST_F(ExposureScreen, WithStillMetadataTheOrientationTagFollowsTheDevice) {
    load();
    for (const auto& c : kOrientations) {
        SCOPED_TRACE(c.exif);
        press();
        deliver(0);
        deliver(3);
        kit::Device::current().setOrientation(c.device);
        press();
        env.advance(1);
        auto properties = lastSavedProperties();
        EXPECT_EQ(properties.value(kit::kCGImagePropertyOrientation, 0u), c.exif);
        EXPECT_EQ(properties.value(kit::kCGImagePropertyPixelWidth, 0), 3024);
        EXPECT_EQ(properties.value(kit::kCGImagePropertyPixelHeight, 0), 4032);
        EXPECT_TRUE(properties.contains(kit::kCGImagePropertyExifDictionary));
        kit::Device::current().setOrientation(kit::DeviceOrientation::portrait);
    }
}

TEST_F(ExposureScreen, WithoutStillMetadataThePixelsAreTurnedAndNothingIsAttached) {
    load();
    // No still can be taken: the session is stopped, so no metadata ever arrives.
    camera->sessionQueue->sync([&] { camera->captureSession->stopRunning(); });
    env.drain();
    for (const auto& c : kOrientations) {
        SCOPED_TRACE(c.exif);
        press();
        deliver(0);
        deliver(3);
        kit::Device::current().setOrientation(c.device);
        press();
        env.advance(1);
        ASSERT_FALSE(camera->currentMetadata.has_value());
        auto properties = lastSavedProperties();
        const bool quarterTurn = c.exif != 1;
        EXPECT_EQ(properties.value(kit::kCGImagePropertyPixelWidth, 0), quarterTurn ? 4032 : 3024);
        EXPECT_EQ(properties.value(kit::kCGImagePropertyPixelHeight, 0), quarterTurn ? 3024 : 4032);
        EXPECT_FALSE(properties.contains(kit::kCGImagePropertyExifDictionary));
        EXPECT_FALSE(properties.contains(kit::kCGImagePropertyGPSDictionary));
        EXPECT_LE(properties.value(kit::kCGImagePropertyOrientation, 1u), 1u);
        kit::Device::current().setOrientation(kit::DeviceOrientation::portrait);
    }
}

// MARK: - Volume buttons, rotation, thumbnail, intents

TEST_F(ExposureScreen, VolumePressActsAsTheShutterOncePerPress) {
    kit::ConsoleCapture console;
    load();
    kit::CaptureEventInteraction::sendButtonPress();
    env.drain();
    EXPECT_EQ(console.count("Volume button pressed!"), 1u);
    EXPECT_TRUE(camera->captureState().isCapturing);

    // The press begins: nothing yet; it ends: the exposure stops.
    kit::CaptureEventInteraction::send({kit::CaptureEventPhase::began});
    EXPECT_TRUE(camera->captureState().isCapturing);
    EXPECT_EQ(console.count("Volume button pressed!"), 1u);
    kit::CaptureEventInteraction::send({kit::CaptureEventPhase::ended});
    env.drain();
    EXPECT_FALSE(camera->captureState().isCapturing);
    EXPECT_EQ(console.count("Volume button pressed!"), 2u);

    // With the self-timer on, a press starts the countdown like a tap.
    camera->didTapTimerButton();
    kit::CaptureEventInteraction::sendButtonPress();
    env.drain();
    EXPECT_FALSE(camera->timerView->isHidden());
    EXPECT_EQ(camera->timerView->timer->text(), "3");
    EXPECT_FALSE(camera->captureState().isCapturing);
}

TEST_F(ExposureScreen, RotationTurnsTheSixControls) {
    load();
    const std::vector<std::shared_ptr<kit::View>> turning = {camera->timeLabel, camera->delayTimerButton,
                                                             camera->thumbnail, camera->settingsButton,
                                                             camera->cameraButton, camera->timerView};
    const std::vector<std::shared_ptr<kit::View>> fixed = {camera->metalView, camera->shutter};
    struct Step {
        kit::DeviceOrientation orientation;
        double angle;
    };
    for (Step step : {Step{kit::DeviceOrientation::landscapeRight, 3 * M_PI / 2}, Step{kit::DeviceOrientation::faceUp, 3 * M_PI / 2},
                      Step{kit::DeviceOrientation::portrait, 0}, Step{kit::DeviceOrientation::landscapeLeft, M_PI / 2}}) {
        SCOPED_TRACE(static_cast<int>(step.orientation));
        kit::Device::current().setOrientation(step.orientation);
        env.drain();
        for (auto& view : turning) {
            EXPECT_EQ(view->transform(), kit::AffineTransform::rotation(step.angle));
            const auto keys = view->layer()->animationKeys();
            if (step.orientation != kit::DeviceOrientation::faceUp) {
                ASSERT_FALSE(keys.empty());
                EXPECT_DOUBLE_EQ(view->layer()->animationForKey(keys.front())->duration, 0.25);
            }
        }
        for (auto& view : fixed) EXPECT_EQ(view->transform(), kit::AffineTransform());
        env.advance(0.3);
        for (auto& view : turning) EXPECT_TRUE(view->layer()->animationKeys().empty());
    }
}

TEST_F(ExposureScreen, ThumbnailFollowsTheNewestAsset) {
    kit::ConsoleCapture console;
    load();
    auto makeAsset = [](const std::string& id) {
        auto asset = std::make_shared<kit::Asset>();
        asset->localIdentifier = id;
        return std::const_pointer_cast<const kit::Asset>(asset);
    };
    using velmora::AssetChange;
    auto a = makeAsset("A"), b = makeAsset("B"), aAgain = makeAsset("A");
    auto picture = camera->thumbnail->image();

    const auto calls = [&] { return static_cast<int>(console.count("set photo for thumbnail called")); };
    camera->updateThumbnailForChange(AssetChange::snapshot({a, b}));
    EXPECT_EQ(camera->currentAssetDisplayed, a);
    EXPECT_EQ(calls(), 1);
    // The same newest identifier (a new object, as after a favourite change): nothing.
    camera->updateThumbnailForChange(AssetChange::snapshot({aAgain, b}));
    EXPECT_EQ(camera->currentAssetDisplayed, a);
    EXPECT_EQ(calls(), 1);
    // An empty list forgets the asset and keeps the picture.
    env.drain();
    picture = camera->thumbnail->image();
    camera->updateThumbnailForChange(AssetChange::snapshot({}));
    EXPECT_EQ(camera->currentAssetDisplayed, nullptr);
    EXPECT_EQ(camera->thumbnail->image(), picture);
    EXPECT_EQ(calls(), 1);

    // An incremental change reads the model's list: a saved exposure becomes the thumbnail.
    press();
    deliver(0);
    deliver(3);
    press();
    env.advance(1);
    ASSERT_TRUE(camera->lastSavedAssetIdentifier.has_value());
    env.advance(1);
    ASSERT_NE(camera->currentAssetDisplayed, nullptr);
    EXPECT_EQ(camera->currentAssetDisplayed->localIdentifier, *camera->lastSavedAssetIdentifier);
    EXPECT_EQ(calls(), 2);
    EXPECT_NE(camera->thumbnail->image(), picture);
    EXPECT_FALSE(camera->assetManager->internalAssets().empty());
    camera->updateThumbnailForChange(AssetChange::incremental({}, {}, {}));
    EXPECT_EQ(calls(), 2) << "same newest asset";
}

TEST_F(ExposureScreen, SetExposureTimeIntentLimitsTheSeconds) {
    load();
    struct Case {
        std::optional<long long> asked;
        double seconds;
        const char* label;
    };
    auto& manager = velmora::SharedManager::shared();
    ASSERT_EQ(manager.delegate.get(), static_cast<velmora::SharingResources*>(camera.get()));
    for (Case c : {Case{45, 30, "30s"}, Case{std::nullopt, 1, "1s"}, Case{12, 12, "12s"}, Case{0, 1, "1s"},
                   Case{-3, 1, "1s"}, Case{30, 30, "30s"}}) {
        manager.delegate->setExposureTime(c.asked);
        env.advance(1);
        EXPECT_EQ(camera->captureTime, c.seconds) << c.label;
        EXPECT_EQ(camera->timeLabel->text(), c.label);
    }
}

}  // namespace
