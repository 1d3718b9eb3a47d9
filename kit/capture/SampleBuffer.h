#pragma once
#include <memory>

#include "kit/graphics/PixelBuffer.h"

namespace kit {

// One camera frame as an output hands it over: the image (none for a dropped frame) and when it
// was taken, in seconds on the main run loop's clock. The pixel buffer comes from the session's
// pool and goes back to it when the last holder lets go; do not write into it.
class SampleBuffer {
public:
    SampleBuffer(std::shared_ptr<PixelBuffer> imageBuffer, double presentationTimeStamp)
        : image_(std::move(imageBuffer)), time_(presentationTimeStamp) {}

    const std::shared_ptr<PixelBuffer>& imageBuffer() const { return image_; }
    double presentationTimeStamp() const { return time_; }

private:
    std::shared_ptr<PixelBuffer> image_;
    double time_;
};

}  // namespace kit
