#pragma once
#include <mutex>
#include <vector>

#include "kit/capture/FrameSource.h"

namespace kit {

// A source a test drives: every render() paints the frame in the current colour, or skips, or
// fails, as the test has set up. Attach it to a camera with CaptureDevice::setFrameSource; frames
// then come as the main run loop's clock is advanced (one per 1/frameRate seconds) and the queues
// are drained. Thread-safe.
class ManualFrameSource : public FrameSource {
public:
    explicit ManualFrameSource(double frameRate = 30) : frameRate_(frameRate) {}

    std::string open() override;
    double frameRate() const override { return frameRate_; }
    FrameOutcome render(PixelBuffer& out, const FrameRequest& request) override;

    // The colour of the following frames (8-bit B, G, R).
    void setColor(uint8_t b, uint8_t g, uint8_t r);
    // The next open() fails with this reason.
    void failOpen(std::string reason);
    // The next render() fails with this reason (and ends the source).
    void failNextFrame(std::string reason);
    // While set, render() delivers nothing.
    void setSkipping(bool skipping);

    int openCount() const;
    int renderCount() const;
    std::vector<FrameRequest> requests() const;

private:
    mutable std::mutex mutex_;
    double frameRate_;
    uint8_t color_[3] = {128, 128, 128};
    std::string openFailure_, frameFailure_;
    bool skipping_ = false;
    int opens_ = 0;
    std::vector<FrameRequest> requests_;
};

}  // namespace kit
