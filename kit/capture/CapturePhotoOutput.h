#pragma once
#include <memory>
#include <optional>
#include <string>

#include "kit/capture/CaptureOutput.h"
#include "kit/capture/CapturePhoto.h"
#include "kit/capture/CapturePhotoSettings.h"

namespace kit {

class CapturePhotoOutput;
class CaptureDevice;

// Hears about one still, on the photo output's capture thread (never the main thread), in this
// order: willCapturePhoto, then didFinishProcessingPhoto.
class CapturePhotoCaptureDelegate {
public:
    virtual ~CapturePhotoCaptureDelegate() = default;
    virtual void willCapturePhoto(CapturePhotoOutput& output, const CaptureResolvedPhotoSettings& settings) {}
    // `error` is set when the still could not be taken (then the photo has metadata but no file).
    virtual void didFinishProcessingPhoto(CapturePhotoOutput& output, const CapturePhoto& photo,
                                          const std::optional<std::string>& error) {}
};

// Takes JPEG stills from the session's camera: the most recent frame, turned back to the sensor's
// orientation, with an orientation tag from the connection's orientation (portrait by default, so
// tag 6) and the camera's metadata (exposure, lens, dates, make and model).
class CapturePhotoOutput : public CaptureOutput {
public:
    static std::shared_ptr<CapturePhotoOutput> make();

    // Starts a still; the output keeps the delegate until its last callback. Without an active
    // connection (no running session with a camera) nothing is taken and false is returned.
    bool capturePhoto(const CapturePhotoSettings& settings, std::shared_ptr<CapturePhotoCaptureDelegate> delegate);

    CaptureVideoOrientation initialVideoOrientation() const override { return CaptureVideoOrientation::portrait; }

    // The still's metadata for a camera, as it would be taken now.
    static ImageProperties stillMetadata(const CaptureDevice& device, CaptureDimensions dimensions,
                                         CaptureVideoOrientation orientation);

private:
    std::weak_ptr<CapturePhotoOutput> self_;
};

}  // namespace kit
