// The camera screen's exposure pipeline on real threads: frames are made on the capture source's
// thread and stepped on "videoQueue" while the main thread presses start and stop. Run under
// ThreadSanitizer in CI (label "pipeline").
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "TestSupport.h"
#include "Velmora/App/SharedManager.h"
#include "Velmora/Camera/ViewController.h"
#include "kit/capture/CaptureDevice.h"
#include "kit/capture/CaptureSession.h"
#include "kit/capture/FrameSource.h"
#include "kit/capture/SyntheticScene.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/RunLoop.h"
#include "kit/photos/Asset.h"
#include "kit/photos/FetchResult.h"
#include "kit/photos/PhotoLibrary.h"
#include "kit/ui/Application.h"
#include "kit/ui/Window.h"

using testing_support::AppEnvironment;

namespace {

const kit::SyntheticScene& scene() {
    static const kit::SyntheticScene instance([] {
        kit::SyntheticSceneOptions options;
        options.movingParts = false;
        return options;
    }());
    return instance;
}

// A camera source that shows the hand-held scene at each frame's time.
class SceneSource : public kit::FrameSource {
public:
    std::string open() override { return {}; }
    double frameRate() const override { return 30; }
    kit::FrameOutcome render(kit::PixelBuffer& out, const kit::FrameRequest& request) override {
        scene().render(out, request.time);
        ++rendered;
        return kit::FrameOutcome::frame();
    }
    std::atomic<int> rendered{0};
};

// Real queues: frames are made on the capture source's thread and stepped on "videoQueue" while
// the main thread presses start and stop. Every stop with averaged frames saves exactly once.
TEST(ExposureThreaded, StartsAndStopsWhileFramesArriveOnTheirOwnThreads) {
    setenv("POCL_CACHE_DIR", "/tmp/pocl-cache", 0);
    AppEnvironment env(/*threaded=*/true);
    kit::CaptureDevice::resetDevices();
    kit::SimulatedDevice::shared().set("cameras", "wide");
    auto source = std::make_shared<SceneSource>();
    for (auto& d : kit::CaptureDevice::allDevices()) d->setFrameSource(source);

    auto vc = velmora::ViewController::make();
    auto window = kit::Window::make();
    window->setRootViewController(vc);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    std::atomic<int> ended{0};
    vc->onExposureEnded = [&ended] { ++ended; };
    vc->setCaptureTime(30);

    auto settle = [] {
        kit::DispatchQueue::waitUntilIdle();
        kit::RunLoop::main().runUntilIdle();
        kit::DispatchQueue::waitUntilIdle();
        kit::RunLoop::main().runUntilIdle();
    };
    // Runs the clock in frame steps until `ready` or a bound.
    auto runFrames = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            kit::RunLoop::main().advance(1.0 / 30);
            if (i % 3 == 0) kit::DispatchQueue::waitUntilIdle();
        }
    };
    settle();
    runFrames(6);
    settle();

    int saves = 0;
    for (int round = 0; round < 3; ++round) {
        vc->handleShutter();  // start
        runFrames(8);
        // Let the frames in flight land so the stop has something to save.
        for (int tries = 0; tries < 200 && vc->captureState().count < 2; ++tries) runFrames(1);
        ASSERT_GE(vc->captureState().count, 2) << "round " << round;
        vc->handleShutter();  // stop while frames keep coming
        runFrames(4);
        settle();
        ++saves;
        EXPECT_EQ(ended.load(), saves) << "round " << round;
        EXPECT_EQ(kit::Asset::fetchAssets(kit::FetchOptions{}).count(), static_cast<size_t>(saves));
        EXPECT_FALSE(vc->captureState().isCapturing);
    }
    // A stop and a new start in one go while frames arrive: the stop saves, the new exposure
    // keeps running (the ring's late removal report does not end it) and saves at its own stop.
    vc->handleShutter();
    runFrames(8);
    for (int tries = 0; tries < 200 && vc->captureState().count < 2; ++tries) runFrames(1);
    ASSERT_GE(vc->captureState().count, 2);
    vc->handleShutter();
    vc->handleShutter();
    runFrames(8);
    settle();
    EXPECT_TRUE(vc->captureState().isCapturing);
    EXPECT_EQ(ended.load(), saves + 1);
    for (int tries = 0; tries < 200 && vc->captureState().count < 2; ++tries) runFrames(1);
    vc->handleShutter();
    settle();
    saves += 2;
    EXPECT_EQ(ended.load(), saves);
    EXPECT_EQ(kit::Asset::fetchAssets(kit::FetchOptions{}).count(), static_cast<size_t>(saves));

    // A start and a stop in one go, with no frame in flight: nothing to save, the exposure ends.
    vc->handleShutter();
    vc->handleShutter();
    runFrames(4);
    settle();
    EXPECT_FALSE(vc->captureState().isCapturing);
    EXPECT_EQ(ended.load(), saves + 1);
    EXPECT_EQ(kit::Asset::fetchAssets(kit::FetchOptions{}).count(), static_cast<size_t>(saves));
    EXPECT_GT(source->rendered.load(), 0);

    velmora::SharedManager::shared().delegate = nullptr;
    vc->onExposureEnded = nullptr;
    vc->sessionQueue->sync([&] { vc->captureSession->stopRunning(); });
    window->setRootViewController(nullptr);
    settle();
    kit::CaptureDevice::resetDevices();
    kit::PhotoLibrary::resetShared();
    kit::Application::shared().setIdleTimerDisabled(false);
}

}  // namespace
