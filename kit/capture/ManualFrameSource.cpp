#include "kit/capture/ManualFrameSource.h"

#include "kit/capture/FrameConversion.h"

namespace kit {

std::string ManualFrameSource::open() {
    std::lock_guard lock(mutex_);
    ++opens_;
    return std::exchange(openFailure_, {});
}

FrameOutcome ManualFrameSource::render(PixelBuffer& out, const FrameRequest& request) {
    cv::Scalar color;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (!frameFailure_.empty()) return FrameOutcome::failed(std::exchange(frameFailure_, {}));
        if (skipping_) return FrameOutcome::skip();
        color = cv::Scalar(color_[0], color_[1], color_[2]);
    }
    capture_detail::writeBGR(cv::Mat(out.height(), out.width(), CV_8UC3, color), out);
    return FrameOutcome::frame();
}

void ManualFrameSource::setColor(uint8_t b, uint8_t g, uint8_t r) {
    std::lock_guard lock(mutex_);
    color_[0] = b, color_[1] = g, color_[2] = r;
}

void ManualFrameSource::failOpen(std::string reason) {
    std::lock_guard lock(mutex_);
    openFailure_ = std::move(reason);
}

void ManualFrameSource::failNextFrame(std::string reason) {
    std::lock_guard lock(mutex_);
    frameFailure_ = std::move(reason);
}

void ManualFrameSource::setSkipping(bool skipping) {
    std::lock_guard lock(mutex_);
    skipping_ = skipping;
}

int ManualFrameSource::openCount() const {
    std::lock_guard lock(mutex_);
    return opens_;
}

int ManualFrameSource::renderCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(requests_.size());
}

std::vector<FrameRequest> ManualFrameSource::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace kit
