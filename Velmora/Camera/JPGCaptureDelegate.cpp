/*
 * Handles the capture callbacks of metadata stills: before a capture it calls the system-sound
 * dispose routine with the shutter id, and after processing it logs and forwards the metadata.
 */
#include "Velmora/Camera/JPGCaptureDelegate.h"

#include "kit/capture/CapturePhoto.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/SystemSound.h"

namespace velmora {

void JPGCaptureDelegate::willCapturePhoto(kit::CapturePhotoOutput&, const kit::CaptureResolvedPhotoSettings&) {
    // 1108: the camera shutter sound.
    kit::AudioServicesDisposeSystemSoundID(1108);
}

void JPGCaptureDelegate::didFinishProcessingPhoto(kit::CapturePhotoOutput&, const kit::CapturePhoto& photo,
                                                  const std::optional<std::string>&) {
    kit::print("Finish processing");
    // Without a receiver, the still's metadata is dropped.
    if (firingDelegate) firingDelegate->fireMetadata(photo.metadata());
}

}  // namespace velmora
