/*
 * Takes one unattended exposure. A repeating 0.1 s timer polls until the shared delegate is the
 * camera screen and its preview has presented a frame, giving up with status 1 after 30 seconds.
 * It then installs an end-of-exposure handler, sets the capture time and presses the shutter. When
 * the exposure ends, report prints the saved asset and its file and finishes.
 */
#include "Velmora/Launch/HeadlessExposure.h"

#include <memory>

#include "Velmora/Camera/QLMetalView.h"
#include "Velmora/App/SharedManager.h"
#include "Velmora/Camera/ViewController.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Timer.h"
#include "kit/photos/Asset.h"
#include "kit/photos/FetchResult.h"

namespace velmora {

namespace {
constexpr double waitForCameraSeconds = 30;

void report(ViewController& camera, const std::function<void(int)>& finished) {
    // No saved identifier means the exposure produced nothing, so the status is 1.
    if (!camera.lastSavedAssetIdentifier) {
        kit::print("No photograph was saved.");
        finished(1);
        return;
    }
    auto result = kit::Asset::fetchAssets(std::vector<std::string>{*camera.lastSavedAssetIdentifier});
    std::string file;
    // An asset that is not found or has no resources still reports status 0, with an empty file.
    if (result.count() > 0) {
        auto asset = result.objectAtIndex(0);
        if (!asset->resources.empty()) file = asset->resources.front().file.string();
    }
    kit::printResult("Saved asset: " + *camera.lastSavedAssetIdentifier);
    kit::printResult("File: " + file);
    finished(0);
}
}  // namespace

void runHeadlessExposure(int seconds, std::function<void(int status)> finished) {
    const double start = kit::RunLoop::main().now();
    kit::Timer::scheduledTimer(0.1, true, [start, seconds, finished](kit::Timer& timer) {
        auto camera = std::dynamic_pointer_cast<ViewController>(SharedManager::shared().delegate);
        // The exposure starts once the camera screen shows live frames.
        if (!camera || camera->metalView->presentedCount() == 0) {
            // The timer is invalidated before finished runs, so it cannot report twice.
            if (kit::RunLoop::main().now() - start > waitForCameraSeconds) {
                timer.invalidate();
                kit::print(camera ? "No camera frames arrived; no exposure was taken."
                                  : "The camera screen is not shown (camera and photo access are needed); "
                                    "no exposure was taken.");
                finished(1);
            }
            return;
        }
        timer.invalidate();
        std::weak_ptr<ViewController> weak = camera;
        // The handler captures the camera weakly, because the camera owns the handler.
        camera->onExposureEnded = [weak, finished] {
            if (auto self = weak.lock()) {
                // Clearing the handler destroys this closure and its captures: keep what is used.
                auto done = finished;
                self->onExposureEnded = nullptr;
                report(*self, done);
            }
        };
        // The handler is set before the shutter is pressed, so even an exposure that ends at once
        // is reported.
        camera->setCaptureTime(seconds);
        camera->handleShutter();
    });
}

}  // namespace velmora
