#pragma once
#include <memory>

#include "Velmora/Camera/FiringMetadataDelegate.h"
#include "kit/capture/CapturePhotoOutput.h"

namespace velmora {

// Receives the metadata stills the camera screen takes at every start and stop of an exposure and
// hands their metadata on. Its callbacks arrive on the capture framework's thread.
class JPGCaptureDelegate : public kit::CapturePhotoCaptureDelegate {
public:
    // The receiver of the still's metadata (held strongly: the camera screen and this delegate
    // keep each other alive for the life of the process).
    std::shared_ptr<FiringMetadataDelegate> firingDelegate;

    // Silences the shutter sound of the still.
    void willCapturePhoto(kit::CapturePhotoOutput& output, const kit::CaptureResolvedPhotoSettings& settings) override;
    // Logs "Finish processing" and passes the still's metadata to firingDelegate.
    void didFinishProcessingPhoto(kit::CapturePhotoOutput& output, const kit::CapturePhoto& photo,
                                  const std::optional<std::string>& error) override;
};

}  // namespace velmora
