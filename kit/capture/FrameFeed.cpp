#include "kit/capture/FrameFeed.h"

#include <algorithm>
#include <chrono>

#include "kit/foundation/Console.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/RunLoop.h"

namespace kit {
namespace {

// One queue for every feed's frames in manual-clock mode; it lives as long as the process, so a
// feed released by its own frame block never takes its queue down with it.
DispatchQueue& sourceQueue() {
    static auto* queue = new std::shared_ptr<DispatchQueue>(DispatchQueue::make("capture source", QoS::userInteractive));
    return **queue;
}

constexpr size_t kPoolSize = 10;

PixelFormat pixelFormatFor(FourCharCode code) {
    switch (code) {
        case kPixelFormat32BGRA: return PixelFormat::BGRA8;
        case kPixelFormat420YpCbCr8BiPlanarFullRange: return PixelFormat::YUV420BiPlanarFullRange;
        default: return PixelFormat::YUV420BiPlanarVideoRange;
    }
}

}  // namespace

FrameFeed::FrameFeed(Targets targets) : targets_(std::move(targets)) {
    source_ = targets_.device->makeFrameSource();
    clock_ = RunLoop::main().clock();
}

std::shared_ptr<FrameFeed> FrameFeed::start(Targets targets) {
    auto feed = std::make_shared<FrameFeed>(std::move(targets));
    if (!feed->clock_->isManual()) {
        feed->thread_ = Thread("camera feed", QoS::userInteractive, [raw = feed.get()] { raw->runThread(); });
        return feed;
    }
    // Manual clock: open now, then one frame per timer tick.
    if (!feed->openSource()) return feed;
    const double interval = 1.0 / std::clamp(feed->source_->frameRate(), 1.0, 240.0);
    std::weak_ptr<FrameFeed> weak = feed;
    auto& loop = RunLoop::main();
    feed->timerId_ = loop.addTimer(loop.now() + interval, interval, true, [weak] {
        // The frame is taken now; it is made and delivered on the source queue.
        const double time = RunLoop::main().now();
        sourceQueue().async([weak, time] {
            if (auto f = weak.lock()) f->tick(time);
        });
    });
    return feed;
}

FrameFeed::~FrameFeed() { stop(); }

void FrameFeed::stop() {
    {
        std::lock_guard lock(waitMutex_);
        stopped_.store(true);
    }
    wake_.notify_all();
    if (auto id = timerId_.exchange(0)) RunLoop::main().removeTimer(id);
    // Wait for a frame being made on the source queue right now.
    { std::lock_guard lock(produceMutex_); }
    // Stopped by a frame's own delivery, the thread is let go and ends after that frame.
    thread_.join();
}

std::optional<FrameFeed::Frame> FrameFeed::latestFrame() const {
    std::lock_guard lock(latestMutex_);
    return latest_;
}

void FrameFeed::fail(const std::string& reason) {
    failed_.store(true);
    stopped_.store(true);
    print("Camera source failed: " + reason);
}

bool FrameFeed::openSource() {
    if (sourceOpen_) return true;
    auto error = source_ ? source_->open() : std::string("no frame source");
    if (!error.empty()) {
        fail(error);
        return false;
    }
    sourceOpen_ = true;
    return true;
}

void FrameFeed::tick(double time) {
    std::lock_guard lock(produceMutex_);
    if (stopped_.load()) return;
    if (!produce(time)) {
        // The source has ended: no more ticks.
        if (auto id = timerId_.exchange(0)) RunLoop::main().removeTimer(id);
    }
}

void FrameFeed::runThread() {
    if (!openSource()) return;
    const double interval = 1.0 / std::clamp(source_->frameRate(), 1.0, 240.0);
    double next = clock_->now();
    while (!stopped_.load()) {
        if (!produce(clock_->now())) return;
        if (source_->isSelfPaced()) continue;
        next += interval;
        const double now = clock_->now();
        if (next < now) next = now;  // fell behind: carry on from now rather than burst
        std::unique_lock lock(waitMutex_);
        wake_.wait_for(lock, std::chrono::duration<double>(next - now), [this] { return stopped_.load(); });
    }
}

bool FrameFeed::produce(double time) {
    if (stopped_.load()) return false;
    auto format = targets_.device->activeFormat();
    if (!format) {
        fail(targets_.device->localizedName() + " has no active format");
        return false;
    }
    const auto& connection = targets_.videoConnection ? targets_.videoConnection : targets_.photoConnection;
    const int turns = connection ? quarterTurns(connection->videoOrientation()) : 0;
    FourCharCode code = format->mediaSubType();
    if (targets_.videoOutput) {
        if (auto requested = targets_.videoOutput->videoSettings().pixelFormatType) code = *requested;
    }
    const PixelFormat pixelFormat = pixelFormatFor(code);
    auto dims = format->dimensions();
    if (turns % 2 == 1) std::swap(dims.width, dims.height);

    auto slot = targets_.videoOutput ? targets_.videoOutput->reserveFrame(time) : CaptureVideoDataOutput::Slot::unwanted;
    if (slot == CaptureVideoDataOutput::Slot::dropped) return true;
    const bool reserved = slot == CaptureVideoDataOutput::Slot::deliver;

    if (!pool_ || pool_->width() != dims.width || pool_->height() != dims.height || pool_->format() != pixelFormat) {
        pool_ = std::make_unique<PixelBufferPool>(dims.width, dims.height, pixelFormat, kPoolSize);
    }
    auto buffer = pool_->makeBuffer();
    if (!buffer) {
        // Every buffer is still held downstream: this frame is lost.
        if (reserved) targets_.videoOutput->cancelFrame(time, true);
        return true;
    }
    FrameRequest request{time, turns, format->videoFieldOfView()};
    FrameOutcome outcome = source_->render(*buffer, request);
    if (outcome.status != FrameOutcome::Status::frame) {
        if (reserved) targets_.videoOutput->cancelFrame(time, false);
        if (outcome.status == FrameOutcome::Status::failed) {
            fail(outcome.error);
            return false;
        }
        return true;
    }
    {
        std::lock_guard lock(latestMutex_);
        latest_ = Frame{buffer, turns, time};
    }
    if (reserved) targets_.videoOutput->deliver(std::move(buffer), time);
    return true;
}

}  // namespace kit
