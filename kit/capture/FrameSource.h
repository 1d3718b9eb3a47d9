#pragma once
#include <memory>
#include <optional>
#include <string>

#include "kit/capture/CaptureTypes.h"
#include "kit/graphics/PixelBuffer.h"

namespace kit {

// What a running session asks of its camera's source for one frame.
struct FrameRequest {
    // Presentation time on the main run loop's clock, seconds.
    double time = 0;
    // Quarter turns clockwise from the sensor's (landscape) frame to the delivered frame; the
    // buffer handed to render() already has the turned size.
    int quarterTurns = 0;
    // Horizontal field of view of the active format, degrees along the sensor's long side.
    double fieldOfView = 0;
};

// The outcome of one render(): a frame, no frame this time (the slot is skipped, nothing is
// delivered), or a failure that ends the source.
struct FrameOutcome {
    enum class Status { frame, skip, failed };
    Status status = Status::frame;
    std::string error;  // the reason, for failed

    static FrameOutcome frame() { return {}; }
    static FrameOutcome skip() { return {Status::skip, {}}; }
    static FrameOutcome failed(std::string reason) { return {Status::failed, std::move(reason)}; }
};

// The producer behind a camera: the synthetic handheld scene, a video file, a V4L2 webcam, or a
// test's manual source. A running session calls open() once and then render() for every frame, all
// on its source thread (never two calls at once).
class FrameSource {
public:
    virtual ~FrameSource() = default;

    // Prepares the source; an error text on failure, empty on success.
    virtual std::string open() = 0;
    // Frames per second the session paces the source at.
    virtual double frameRate() const = 0;
    // True when render() itself waits for the next frame (a webcam), so the session adds no pacing.
    virtual bool isSelfPaced() const { return false; }
    // Writes the next frame into `out` (the delivered size and pixel format).
    virtual FrameOutcome render(PixelBuffer& out, const FrameRequest& request) = 0;
};

// The size and rate a source reports before it runs, for the device's formats.
struct FrameSourceProbe {
    CaptureDimensions sensorDimensions;  // landscape
    double frameRate = 30;
    std::string cardName;  // a V4L2 device's own name for itself ("card"), empty when unknown
};

// Parses a camera option ("synthetic", "file:PATH", "v4l2:/dev/videoN"); an error text for anything
// else.
struct CameraSourceSpec {
    enum class Kind { synthetic, file, v4l2 };
    Kind kind = Kind::synthetic;
    std::string path;  // file or device path

    static std::optional<CameraSourceSpec> parse(const std::string& text, std::string* error = nullptr);
    std::string text() const;
};

// Creates the source for a camera spec. Field of view per frame comes with the request.
std::shared_ptr<FrameSource> makeFrameSource(const CameraSourceSpec& spec);

// Checks, before anything starts it, that a camera option names a source that can be used: the text
// parses, and a file or device exists, can be opened and reports a frame size. Empty when usable,
// otherwise the reason ("the file ... does not exist", "cannot open /dev/video9: Permission
// denied", ...).
std::string checkCameraSource(const std::string& text);

// Opens a file or V4L2 source just long enough to read its frame size and rate (landscape); none
// for the synthetic scene or when it cannot be opened.
std::optional<FrameSourceProbe> probeFrameSource(const CameraSourceSpec& spec);

}  // namespace kit
