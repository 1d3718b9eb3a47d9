#include "kit/capture/CaptureVideoDataOutput.h"

#include <algorithm>

#include "kit/foundation/Fatal.h"
#include "kit/foundation/Timeline.h"

namespace kit {

std::shared_ptr<CaptureVideoDataOutput> CaptureVideoDataOutput::make() {
    auto output = std::make_shared<CaptureVideoDataOutput>();
    output->self_ = output;
    return output;
}

void CaptureVideoDataOutput::setSampleBufferDelegate(std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate,
                                                     std::shared_ptr<DispatchQueue> queue) {
    std::lock_guard lock(outputMutex_);
    delegate_ = std::move(delegate);
    queue_ = std::move(queue);
}

std::shared_ptr<CaptureVideoDataOutputSampleBufferDelegate> CaptureVideoDataOutput::sampleBufferDelegate() const {
    std::lock_guard lock(outputMutex_);
    return delegate_.lock();
}

std::shared_ptr<DispatchQueue> CaptureVideoDataOutput::sampleBufferCallbackQueue() const {
    std::lock_guard lock(outputMutex_);
    return queue_;
}

bool CaptureVideoDataOutput::alwaysDiscardsLateVideoFrames() const {
    std::lock_guard lock(outputMutex_);
    return discardsLate_;
}

void CaptureVideoDataOutput::setAlwaysDiscardsLateVideoFrames(bool discards) {
    std::lock_guard lock(outputMutex_);
    discardsLate_ = discards;
}

VideoSettings CaptureVideoDataOutput::videoSettings() const {
    std::lock_guard lock(outputMutex_);
    return settings_;
}

std::vector<FourCharCode> CaptureVideoDataOutput::availableVideoPixelFormatTypes() const {
    return {kPixelFormat420YpCbCr8BiPlanarVideoRange, kPixelFormat420YpCbCr8BiPlanarFullRange, kPixelFormat32BGRA};
}

void CaptureVideoDataOutput::setVideoSettings(const VideoSettings& settings) {
    if (settings.pixelFormatType) {
        auto available = availableVideoPixelFormatTypes();
        if (std::find(available.begin(), available.end(), *settings.pixelFormatType) == available.end())
            fatal("Unsupported pixel format '" + fourCharCodeString(*settings.pixelFormatType) + "' in video settings");
    }
    std::lock_guard lock(outputMutex_);
    settings_ = settings;
}

uint64_t CaptureVideoDataOutput::deliveredFrameCount() const {
    std::lock_guard lock(outputMutex_);
    return delivered_;
}

uint64_t CaptureVideoDataOutput::droppedFrameCount() const {
    std::lock_guard lock(outputMutex_);
    return dropped_;
}

CaptureVideoDataOutput::Slot CaptureVideoDataOutput::reserveFrame(double time) {
    std::shared_ptr<CaptureConnection> connection;
    {
        std::lock_guard lock(outputMutex_);
        connection = connectionWithMediaTypeLocked();
        if (!queue_ || delegate_.expired() || !connection || !connection->isEnabled()) return Slot::unwanted;
        if (!discardsLate_ || inFlight_ == 0) {
            ++inFlight_;
            return Slot::deliver;
        }
        ++dropped_;
    }
    Timeline::mark("frame: dropped late");
    reportDrop(time, connection);
    return Slot::dropped;
}

void CaptureVideoDataOutput::cancelFrame(double time, bool countAsDropped) {
    std::shared_ptr<CaptureConnection> connection;
    {
        std::lock_guard lock(outputMutex_);
        inFlight_ = std::max(0, inFlight_ - 1);
        if (!countAsDropped) return;
        ++dropped_;
        connection = connectionWithMediaTypeLocked();
    }
    if (connection) reportDrop(time, connection);
}

void CaptureVideoDataOutput::reportDrop(double time, const std::shared_ptr<CaptureConnection>& connection) {
    std::shared_ptr<DispatchQueue> queue;
    std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate;
    {
        std::lock_guard lock(outputMutex_);
        queue = queue_;
        delegate = delegate_;
    }
    if (!queue) return;
    queue->async([weakSelf = self_, delegate, connection, time] {
        auto self = weakSelf.lock();
        auto d = delegate.lock();
        if (self && d) d->didDropSampleBuffer(*self, SampleBuffer(nullptr, time), *connection);
    });
}

void CaptureVideoDataOutput::deliver(std::shared_ptr<PixelBuffer> buffer, double time) {
    std::shared_ptr<DispatchQueue> queue;
    std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate;
    std::shared_ptr<CaptureConnection> connection;
    {
        std::lock_guard lock(outputMutex_);
        queue = queue_;
        delegate = delegate_;
        connection = connectionWithMediaTypeLocked();
        if (!queue || !connection) {
            inFlight_ = std::max(0, inFlight_ - 1);
            return;
        }
    }
    Timeline::mark("frame: delivered");
    queue->async([weakSelf = self_, delegate, connection, buffer = std::move(buffer), time]() mutable {
        Timeline::mark("frame: delegate called");
        auto self = weakSelf.lock();
        if (!self) return;
        auto d = delegate.lock();
        if (d) {
            SampleBuffer sample(std::move(buffer), time);
            d->didOutputSampleBuffer(*self, sample, *connection);
        }
        // The delegate has returned: the next frame may come.
        std::lock_guard lock(self->outputMutex_);
        self->inFlight_ = std::max(0, self->inFlight_ - 1);
        if (d) ++self->delivered_;
    });
}

}  // namespace kit
