#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kit/capture/CaptureOutput.h"
#include "kit/capture/SampleBuffer.h"
#include "kit/foundation/DispatchQueue.h"

namespace kit {

class CaptureVideoDataOutput;

// Receives the frames of a video data output, on the queue given with the delegate, one at a time.
class CaptureVideoDataOutputSampleBufferDelegate {
public:
    virtual ~CaptureVideoDataOutputSampleBufferDelegate() = default;
    virtual void didOutputSampleBuffer(CaptureVideoDataOutput& output, const SampleBuffer& sampleBuffer,
                                       CaptureConnection& connection) = 0;
    // A frame was discarded because the delegate was still busy with an earlier one (or no buffer
    // was free). The sample carries only its time.
    virtual void didDropSampleBuffer(CaptureVideoDataOutput& output, const SampleBuffer& sampleBuffer,
                                     CaptureConnection& connection) {}
};

// What the output delivers. No pixel format: the camera's active format ('420f' or '420v'; a
// 10-bit format arrives as '420v').
struct VideoSettings {
    std::optional<FourCharCode> pixelFormatType;
};

// Delivers camera frames to a delegate on a dispatch queue.
//
// With alwaysDiscardsLateVideoFrames (the default) at most one frame is on its way to the
// delegate: a frame that comes while the delegate has not yet returned from the previous one is
// dropped (counted, and reported through didDropSampleBuffer). Without it frames queue up, limited
// by the session's buffer pool. All members are thread-safe.
class CaptureVideoDataOutput : public CaptureOutput {
public:
    static std::shared_ptr<CaptureVideoDataOutput> make();

    // The delegate is held weakly, the queue strongly.
    void setSampleBufferDelegate(std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate,
                                 std::shared_ptr<DispatchQueue> queue);
    std::shared_ptr<CaptureVideoDataOutputSampleBufferDelegate> sampleBufferDelegate() const;
    std::shared_ptr<DispatchQueue> sampleBufferCallbackQueue() const;

    bool alwaysDiscardsLateVideoFrames() const;
    void setAlwaysDiscardsLateVideoFrames(bool discards);

    VideoSettings videoSettings() const;
    // The pixel format must be one of availableVideoPixelFormatTypes() (else the app stops).
    void setVideoSettings(const VideoSettings& settings);
    std::vector<FourCharCode> availableVideoPixelFormatTypes() const;

    uint64_t deliveredFrameCount() const;
    uint64_t droppedFrameCount() const;

    // Frame hand-over from the session's source thread. reserveFrame() says whether a frame now
    // would be delivered (and then holds the slot), dropped (counted and reported), or is not
    // wanted (no delegate, or the connection is disabled). A reserved slot ends with deliver() or
    // cancelFrame().
    enum class Slot { deliver, dropped, unwanted };
    Slot reserveFrame(double time);
    void deliver(std::shared_ptr<PixelBuffer> buffer, double time);
    void cancelFrame(double time, bool countAsDropped);

private:
    void reportDrop(double time, const std::shared_ptr<CaptureConnection>& connection);

    std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate_;
    std::shared_ptr<DispatchQueue> queue_;
    bool discardsLate_ = true;
    VideoSettings settings_;
    int inFlight_ = 0;
    uint64_t delivered_ = 0, dropped_ = 0;
    std::weak_ptr<CaptureVideoDataOutput> self_;
};

}  // namespace kit
