#pragma once
#include <atomic>
#include <memory>

#include "kit/capture/CaptureTypes.h"

namespace kit {

class CaptureDevice;

// The link a session makes between its camera input and one of its outputs. It exists while both
// are in the session; its orientation turns the frames (and stills) that reach the output.
// Thread-safe: the orientation may change while frames flow and applies from the next frame.
class CaptureConnection {
public:
    CaptureConnection(std::shared_ptr<CaptureDevice> device, CaptureVideoOrientation orientation)
        : device_(std::move(device)), orientation_(static_cast<int>(orientation)) {}

    MediaType mediaType() const { return MediaType::video; }
    const std::shared_ptr<CaptureDevice>& device() const { return device_; }

    bool isVideoOrientationSupported() const { return true; }
    CaptureVideoOrientation videoOrientation() const { return static_cast<CaptureVideoOrientation>(orientation_.load()); }
    void setVideoOrientation(CaptureVideoOrientation orientation) { orientation_.store(static_cast<int>(orientation)); }

    bool isEnabled() const { return enabled_.load(); }
    void setEnabled(bool enabled) { enabled_.store(enabled); }
    // True while the session runs with this connection's camera.
    bool isActive() const { return active_.load(); }
    void setActive(bool active) { active_.store(active); }  // by the session

private:
    std::shared_ptr<CaptureDevice> device_;
    std::atomic<int> orientation_;
    std::atomic<bool> enabled_{true};
    std::atomic<bool> active_{false};
};

}  // namespace kit
