#pragma once
#include <memory>

#include "kit/capture/FrameSource.h"
#include "kit/capture/VideoReader.h"

namespace kit {

// Frames from a video file (decoded by FFmpeg, paced at the file's frame rate and looping at its
// end) or from a V4L2 webcam (paced by the device). A portrait file is taken as a portrait
// recording: its frames count as the sensor's landscape frames turned a quarter clockwise, so a
// portrait connection delivers them upright. Frames are turned to the connection's orientation and
// scaled to the active format's size. The decoding is done by the video module (VideoReader.h);
// when it cannot be loaded, open() and probe() say so.
class VideoCaptureFrameSource : public FrameSource {
public:
    explicit VideoCaptureFrameSource(CameraSourceSpec spec);
    ~VideoCaptureFrameSource() override;

    std::string open() override;
    double frameRate() const override { return frameRate_; }
    bool isSelfPaced() const override { return spec_.kind == CameraSourceSpec::Kind::v4l2; }
    FrameOutcome render(PixelBuffer& out, const FrameRequest& request) override;

    // Opens the source briefly for its size and rate (landscape). None when it cannot be opened,
    // with `error` (when given) set if the video module itself cannot be loaded, and `reason` to
    // the decoder's own reason when it gave one.
    static std::optional<FrameSourceProbe> probe(const CameraSourceSpec& spec, std::string* error = nullptr,
                                                 std::string* reason = nullptr);

private:
    std::string openCapture();
    CameraSourceSpec spec_;
    std::unique_ptr<VideoReader> capture_;
    double frameRate_ = 30;
    bool readSinceOpen_ = false;
};

}  // namespace kit
