// The camera screen: the metadata still and the saving of an exposure.
#include "Velmora/Camera/PhotoMetadata.h"
#include "Velmora/Camera/ViewController.h"
#include "kit/capture/CapturePhotoOutput.h"
#include "kit/capture/CapturePhotoSettings.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Timeline.h"
#include "kit/foundation/Timer.h"

namespace velmora {

void ViewController::captureMetadataPhoto() {
    auto settings = kit::CapturePhotoSettings::photoSettingsWithFormat(kit::VideoCodecType::jpeg);
    settings.photoQualityPrioritization = kit::PhotoQualityPrioritization::speed;
    // Without a running camera no still can be taken; the save then goes without metadata.
    photoOutput->capturePhoto(settings, jpgCaptureDelegate);
}

void ViewController::fireMetadata(const kit::ImageProperties& metadata) {
    std::lock_guard lock(captureStateMutex_);
    currentMetadata = metadata;
}

void ViewController::saveImage(const kit::CIImage& image) {
    setPointerVisibility(false);
    if (exifTimer) exifTimer->invalidate();
    std::optional<kit::ImageProperties> metadata;
    {
        std::lock_guard lock(captureStateMutex_);
        metadata = currentMetadata;
    }
    // The exposure's real length, whichever of the ring or a second press ended it.
    const float seconds = writtenExposureSeconds(kit::RunLoop::main().now() - exposureStartedAt_);
    std::optional<kit::Bytes> jpeg;
    if (ciContext) jpeg = renderPhotoForSaving(*ciContext, image, metadata, seconds);
    kit::Timeline::mark("JPEG rendered and encoded");
    exifRunCount = 0;
    auto weak = weakSelf();
    auto done = [weak](std::optional<std::string> identifier) {
        kit::DispatchQueue::main().async([weak, identifier] {
            kit::Timeline::mark("save reported on the main thread");
            if (auto self = weak.lock()) {
                self->lastSavedAssetIdentifier = identifier;
                if (self->onExposureEnded) self->onExposureEnded();
            }
        });
    };
    // An encoder that yields nothing leaves nothing to add: reported as not saved.
    savePhotoToLibrary(jpeg ? std::move(*jpeg) : kit::Bytes{}, done);
}

}  // namespace velmora
