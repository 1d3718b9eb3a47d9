#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "kit/capture/CaptureConnection.h"
#include "kit/capture/CaptureDevice.h"
#include "kit/capture/CaptureVideoDataOutput.h"
#include "kit/capture/FrameSource.h"
#include "kit/foundation/Clock.h"
#include "kit/foundation/Thread.h"
#include "kit/graphics/PixelBuffer.h"

namespace kit {

// Runs a camera's frame source for a running session: asks it for a frame every 1/frameRate
// seconds of the main run loop's clock, into buffers of a pool sized for the video connection's
// orientation and the output's pixel format, and hands the frames to the video data output.
//
// On the system clock frames are made on a thread of the feed's own. On a manual clock (tests) a
// repeating timer on the main run loop asks for each frame, and the frame is made on the shared
// "capture source" queue, so advancing the clock and draining the queues steps the camera
// deterministically.
//
// A source that cannot open or fails prints "Camera source failed: <reason>" and the feed stops:
// nothing more is delivered, and everything already delivered stays valid.
class FrameFeed {
public:
    struct Targets {
        std::shared_ptr<CaptureDevice> device;
        std::shared_ptr<CaptureVideoDataOutput> videoOutput;        // may be null
        std::shared_ptr<CaptureConnection> videoConnection;         // may be null
        std::shared_ptr<CaptureConnection> photoConnection;         // may be null
    };
    // The most recent frame made, whether or not it was delivered (for stills).
    struct Frame {
        std::shared_ptr<PixelBuffer> buffer;
        int quarterTurns = 0;
        double time = 0;
    };

    static std::shared_ptr<FrameFeed> start(Targets targets);
    ~FrameFeed();
    // Stops making frames; on return no further frame will be handed to the output.
    void stop();
    bool failed() const { return failed_.load(); }
    std::optional<Frame> latestFrame() const;

    explicit FrameFeed(Targets targets);

private:
    void runThread();
    void tick(double time);
    // Makes one frame stamped `time`; false once the feed has ended.
    bool produce(double time);
    bool openSource();
    void fail(const std::string& reason);

    Targets targets_;
    std::shared_ptr<FrameSource> source_;
    std::shared_ptr<Clock> clock_;
    bool sourceOpen_ = false;  // source thread only
    std::unique_ptr<PixelBufferPool> pool_;  // source thread only

    std::atomic<bool> stopped_{false};
    std::atomic<bool> failed_{false};
    std::mutex waitMutex_;
    std::condition_variable wake_;
    Thread thread_;
    std::atomic<uint64_t> timerId_{0};
    std::mutex produceMutex_;  // held while a timer-driven frame is made

    mutable std::mutex latestMutex_;
    std::optional<Frame> latest_;
};

}  // namespace kit
