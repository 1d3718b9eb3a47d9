// The camera screen: appearance, rotation of the controls, the volume buttons and the thumbnail
// that follows the photo library.
#include <cmath>

#include "Velmora/Gallery/AssetManagerViewModel.h"
#include "Velmora/App/FirebaseManager.h"
#include "Velmora/Camera/QLDelayTimerView.h"
#include "Velmora/Camera/QLProgressView.h"
#include "Velmora/Camera/ViewController.h"
#include "kit/capture/CaptureDevice.h"
#include "kit/capture/CaptureDeviceFormat.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/photos/ImageManager.h"
#include "kit/ui/Button.h"
#include "kit/ui/CaptureEventInteraction.h"
#include "kit/ui/Device.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"

namespace velmora {

void ViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    kit::print("this is called also when dismissing");
}

void ViewController::viewDidAppear(bool animated) {
    kit::ViewController::viewDidAppear(animated);
    progressView->resetProgressLayer();
    progressView->setUserInteractionEnabled(false);

    kit::Device::current().beginGeneratingDeviceOrientationNotifications();
    auto weak = weakSelf();
    orientationObservation_ = kit::NotificationCenter::defaultCenter().addObserver(
        kit::DeviceOrientationDidChangeNotification, nullptr, [weak](const kit::Notification&) {
            if (auto self = weak.lock()) self->deviceDidRotate();
        });

    FacebookManager::logAppEvent("viewAppear");
    movingViewCenter = metalView->center();

    kit::print("---- VIDEO FORMAT ----\n");
    // The device is chosen on the session queue and shared under the camera lock: read it there
    // rather than wait for the session queue, which may be busy setting the session up.
    std::shared_ptr<kit::CaptureDevice> device;
    {
        std::lock_guard lock(cameraMutex_);
        device = videoDevice;
    }
    std::string format;
    if (device && device->activeFormat()) format = device->activeFormat()->description();
    if (!format.empty()) kit::print(format);
    kit::print("--------\n");

    showPromoPopupIfNeeded();
}

void ViewController::deviceDidRotate() {
    switch (kit::Device::current().orientation()) {
        case kit::DeviceOrientation::portrait: rotateControls(0); break;
        case kit::DeviceOrientation::landscapeRight: rotateControls(3 * M_PI / 2); break;
        case kit::DeviceOrientation::landscapeLeft: rotateControls(M_PI / 2); break;
        default: break;
    }
}

void ViewController::rotateControls(double angle) {
    // The preview, the ruler and the shutter never turn; the interface stays in portrait.
    std::vector<std::shared_ptr<kit::View>> views = {timeLabel, delayTimerButton, thumbnail,
                                                     settingsButton, cameraButton, timerView};
    for (auto& v : views) {
        kit::View::animate(0.25, 0, kit::AnimationOptions{}, [v, angle] {
            v->setTransform(kit::AffineTransform::rotation(angle));
        });
    }
}

void ViewController::setupVolumeButtons() {
    auto weak = weakSelf();
    eventInteraction = kit::CaptureEventInteraction::make([weak](const kit::CaptureEvent& event) {
        if (event.phase != kit::CaptureEventPhase::ended) return;
        kit::print("Volume button pressed!");
        if (auto self = weak.lock()) self->handleShutter();
    });
    eventInteraction->setEnabled(true);
}

void ViewController::updateThumbnail(const std::shared_ptr<const kit::Asset>& asset) {
    kit::print("set photo for thumbnail called");
    auto weak = weakSelf();
    kit::DispatchQueue::global(kit::QoS::utility).async([weak, asset] {
        kit::ImageManager::defaultManager().requestImage(asset, kit::Size{200, 200}, kit::ImageContentMode::aspectFit, kit::ImageRequestOptions{},
                             [weak](kit::ImagePtr image, const kit::ImageResultInfo&) {
                                 if (!image) return;
                                 kit::DispatchQueue::main().async([weak, image] {
                                     auto self = weak.lock();
                                     if (!self) return;
                                     auto thumb = self->thumbnail;
                                     auto picture = kit::Image::fromBitmap(image);
                                     kit::View::animate(0.3, [thumb, picture] { thumb->setImage(picture); });
                                 });
                             });
    });
}

void ViewController::updateThumbnailForChange(const AssetChange& change) {
    std::vector<kit::AssetPtr> assets;
    if (auto snapshot = change.asSnapshot()) assets = snapshot->assets;
    else assets = assetManager->internalAssets();  // already updated, newest first

    if (assets.empty()) {
        // The thumbnail keeps its last picture.
        currentAssetDisplayed = nullptr;
        return;
    }
    const auto& newest = assets.front();
    if (currentAssetDisplayed && currentAssetDisplayed->localIdentifier == newest->localIdentifier) return;
    currentAssetDisplayed = newest;
    updateThumbnail(newest);
}

}  // namespace velmora
