/*
 * Provides the shared capture test helpers: per-frame records, a delegate that collects them, the
 * frame interval and a ready-wired rig. The delegate copies what each frame shows into a
 * FrameRecord and appends it under a mutex, so the test thread can take snapshots while frames
 * arrive on the video queue. Rig builds its members in declaration order, then wires everything in
 * its constructor inside one configuration transaction. It stops the session when it is destroyed.
 */
#pragma once
// A capture rig for tests: a session with the back wide camera fed by a ManualFrameSource, a
// video data output with a recording delegate on its own queue, and a photo output.
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "kit/capture/CaptureDevice.h"
#include "kit/capture/CaptureDeviceInput.h"
#include "kit/capture/CapturePhotoOutput.h"
#include "kit/capture/CaptureSession.h"
#include "kit/capture/CaptureVideoDataOutput.h"
#include "kit/capture/ManualFrameSource.h"

namespace capture_test {

// Holds plain copies of the frame's values, so a record stays valid after its pixel buffer returns
// to the pool.
struct FrameRecord {
    int width = 0, height = 0;
    kit::PixelFormat format = kit::PixelFormat::BGRA8;
    uint8_t first[4] = {0, 0, 0, 0};  // plane 0: the first pixel's bytes
    uint8_t chroma[2] = {0, 0};       // plane 1 (bi-planar): the first CbCr pair
    double time = 0;
    bool onQueue = false;
    kit::CaptureVideoOrientation orientation = kit::CaptureVideoOrientation::portrait;
};

class RecordingDelegate : public kit::CaptureVideoDataOutputSampleBufferDelegate {
public:
    void didOutputSampleBuffer(kit::CaptureVideoDataOutput&, const kit::SampleBuffer& sample,
                               kit::CaptureConnection& connection) override {
        FrameRecord r;
        const auto& pb = sample.imageBuffer();
        r.width = pb->width();
        r.height = pb->height();
        r.format = pb->format();
        // A planar buffer contributes one byte from plane 0, the first pixel's luma. A packed BGRA
        // buffer contributes four bytes: B, G, R and A.
        std::copy(pb->baseAddress(0), pb->baseAddress(0) + (pb->isPlanar() ? 1 : 4), r.first);
        if (pb->isPlanar()) std::copy(pb->baseAddress(1), pb->baseAddress(1) + 2, r.chroma);
        r.time = sample.presentationTimeStamp();
        // True only when a queue is set and this callback runs on it, which is how tests check the
        // delivery thread.
        r.onQueue = queue && queue->isCurrent();
        r.orientation = connection.videoOrientation();
        // Only the append and onFrame run under the lock. onFrame runs while the non-recursive
        // mutex is held, so it must not call snapshot.
        std::lock_guard lock(mutex);
        frames.push_back(r);
        if (onFrame) onFrame();
    }
    void didDropSampleBuffer(kit::CaptureVideoDataOutput&, const kit::SampleBuffer& sample,
                             kit::CaptureConnection&) override {
        std::lock_guard lock(mutex);
        // Frames that are dropped are never rendered, so their sample carries no image buffer.
        EXPECT_EQ(sample.imageBuffer(), nullptr);
        ++drops;
    }
    // Returns a copy, so callers can iterate without holding the lock while delivery continues.
    std::vector<FrameRecord> snapshot() {
        std::lock_guard lock(mutex);
        return frames;
    }

    std::mutex mutex;
    std::vector<FrameRecord> frames;
    int drops = 0;
    std::shared_ptr<kit::DispatchQueue> queue;
    std::function<void()> onFrame;
};

// The manual source runs at 8 frames per second so clock steps of 1/8 s are exact.
constexpr double kFrameInterval = 0.125;

struct Rig {
    std::shared_ptr<kit::CaptureDevice> device;
    std::shared_ptr<kit::ManualFrameSource> source = std::make_shared<kit::ManualFrameSource>(8);
    std::shared_ptr<kit::CaptureDeviceInput> input;
    std::shared_ptr<kit::CaptureSession> session = kit::CaptureSession::make();
    std::shared_ptr<kit::CaptureVideoDataOutput> videoOutput = kit::CaptureVideoDataOutput::make();
    std::shared_ptr<kit::CapturePhotoOutput> photoOutput = kit::CapturePhotoOutput::make();
    std::shared_ptr<kit::DispatchQueue> queue = kit::DispatchQueue::make("videoQueue", kit::QoS::userInteractive);
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

    explicit Rig(bool start = true) {
        // The default back wide camera is a shared device, so the frame source set on it stays
        // until resetDevices.
        device = kit::CaptureDevice::defaultDevice(kit::CaptureDeviceType::builtInWideAngleCamera(), kit::MediaType::video,
                                                   kit::CaptureDevicePosition::back);
        device->setFrameSource(source);
        input = kit::CaptureDeviceInput::make(device);
        // The queue is set before the delegate is installed, so onQueue is correct from the first
        // frame.
        delegate->queue = queue;
        videoOutput->setSampleBufferDelegate(delegate, queue);
        session->beginConfiguration();
        session->addInput(input);
        session->addOutput(videoOutput);
        session->addOutput(photoOutput);
        session->commitConfiguration();
        // Passing false lets a test change the device, source or delegate before anything runs.
        if (start) session->startRunning();
    }
    // Stops the session before the members are released, so no frame reaches a delegate that is
    // being torn down.
    ~Rig() { session->stopRunning(); }
};

}  // namespace capture_test
