/*
 * Exercises capture sessions under a simulated clock: which inputs and outputs a session accepts,
 * connections that follow them at once, frames shaped by orientation, pixel format and active
 * format, dropping of late frames, buffer pool exhaustion, source failures, photo capture with
 * metadata, and one run on real threads. Devices are shared objects looked up by ID, so each
 * fixture resets them before and after a test. Without that, frame sources and active formats set
 * in one test would carry into the next. The step helper advances the environment one frame
 * interval at a time, so each step makes exactly one frame of an 8 fps source fall due.
 */
#include <gtest/gtest.h>

#include <condition_variable>

#include "CaptureTestSupport.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/Fatal.h"
#include "kit/imageio/ExifMetadata.h"
#include "kit/imageio/ImageCoding.h"

using namespace kit;
using capture_test::kFrameInterval;
using capture_test::Rig;

namespace {

class CaptureSessions : public ::testing::Test {
protected:
    CaptureSessions() { CaptureDevice::resetDevices(); }
    ~CaptureSessions() override { CaptureDevice::resetDevices(); }
    // Advancing one interval per call lets each due frame be delivered before the next falls due,
    // so nothing is dropped. The late-frame test instead jumps three intervals with
    // RunLoop::main().advance before draining, and two frames are dropped.
    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) env.advance(kFrameInterval);
    }
    testing_support::AppEnvironment env;
};

// Returns the shared device for an ID, so a frame source set through it stays on that device until
// resetDevices.
std::shared_ptr<CaptureDevice> camera(const char* id) { return CaptureDevice::deviceWithUniqueID(id); }

}  // namespace

TEST_F(CaptureSessions, OneCameraInputAndOneOutputOfEachKind) {
    // While the trap lives, the refused addInput below is expected to surface as a FatalError
    // exception.
    FatalTrap trap;
    auto session = CaptureSession::make();
    auto wide = CaptureDeviceInput::make(camera("back-wide"));
    auto tele = CaptureDeviceInput::make(camera("back-tele"));
    EXPECT_TRUE(session->canAddInput(wide));
    EXPECT_TRUE(session->canAddInput(tele));
    session->addInput(wide);
    // An input already in the session is refused too, not only a second camera.
    EXPECT_FALSE(session->canAddInput(wide));
    EXPECT_FALSE(session->canAddInput(tele));
    EXPECT_THROW(session->addInput(tele), FatalError);

    auto video = CaptureVideoDataOutput::make();
    auto photo = CapturePhotoOutput::make();
    EXPECT_TRUE(session->canAddOutput(video));
    session->addOutput(video);
    EXPECT_FALSE(session->canAddOutput(video));
    // A fresh second video data output is refused as well, so the limit is one output per kind,
    // not one per object.
    EXPECT_FALSE(session->canAddOutput(CaptureVideoDataOutput::make()));
    EXPECT_TRUE(session->canAddOutput(photo));
    session->addOutput(photo);
    EXPECT_FALSE(session->canAddOutput(CapturePhotoOutput::make()));

    // Swapping the camera: remove, then the other one fits.
    session->removeInput(wide);
    // Removing the only camera input frees the slot, so the other camera is accepted.
    EXPECT_TRUE(session->canAddInput(tele));
    session->addInput(tele);
    EXPECT_EQ(session->inputs().size(), 1u);
    EXPECT_EQ(session->outputs().size(), 2u);
}

TEST_F(CaptureSessions, ConnectionsFollowInputAndOutputsAtOnceEvenInsideATransaction) {
    // Both cameras share one 8 fps source, so frames keep coming from the same source after the
    // camera is swapped mid-run.
    auto source = std::make_shared<ManualFrameSource>(8);
    camera("back-wide")->setFrameSource(source);
    camera("back-ultrawide")->setFrameSource(source);
    auto session = CaptureSession::make();
    auto input = CaptureDeviceInput::make(camera("back-wide"));
    auto video = CaptureVideoDataOutput::make();
    auto photo = CapturePhotoOutput::make();

    session->beginConfiguration();
    session->addOutput(video);
    EXPECT_TRUE(video->connections().empty()) << "no camera yet";
    session->addInput(input);
    session->addOutput(photo);
    ASSERT_EQ(video->connections().size(), 1u);
    ASSERT_EQ(photo->connections().size(), 1u);
    // Initial orientation depends on the output kind: video data connections start in
    // landscapeRight, photo connections in portrait.
    EXPECT_EQ(video->connections()[0]->videoOrientation(), CaptureVideoOrientation::landscapeRight);
    EXPECT_EQ(photo->connectionWithMediaType(MediaType::video)->videoOrientation(), CaptureVideoOrientation::portrait);
    EXPECT_EQ(video->connections()[0]->device(), input->device());
    video->connections()[0]->setVideoOrientation(CaptureVideoOrientation::portrait);
    session->commitConfiguration();
    // An orientation set inside the transaction is kept through commitConfiguration.
    EXPECT_EQ(video->connections()[0]->videoOrientation(), CaptureVideoOrientation::portrait);
    // Connections exist before the session runs but only become active once startRunning is
    // called.
    EXPECT_FALSE(video->connections()[0]->isActive());

    session->startRunning();
    EXPECT_TRUE(session->isRunning());
    EXPECT_TRUE(video->connections()[0]->isActive());

    // Removing the camera takes the connections away; a new camera brings new ones in their
    // initial orientation.
    session->beginConfiguration();
    session->removeInput(input);
    EXPECT_TRUE(video->connections().empty());
    EXPECT_TRUE(photo->connections().empty());
    session->addInput(CaptureDeviceInput::make(camera("back-ultrawide")));
    session->commitConfiguration();
    ASSERT_EQ(video->connections().size(), 1u);
    // The new camera's connection starts in the initial landscapeRight, not the portrait set on
    // the removed one.
    EXPECT_EQ(video->connections()[0]->videoOrientation(), CaptureVideoOrientation::landscapeRight);
    EXPECT_EQ(video->connections()[0]->device()->uniqueID(), "back-ultrawide");
    session->removeOutput(video);
    EXPECT_TRUE(video->connections().empty());
    session->stopRunning();
    EXPECT_FALSE(session->isRunning());
}

TEST_F(CaptureSessions, FramesFollowTheClockTheOrientationAndThePixelFormat) {
    Rig rig;
    // The rig starts its session on construction, which opens the source once.
    EXPECT_EQ(rig.source->openCount(), 1);
    step();
    auto conn = rig.videoOutput->connections()[0];
    conn->setVideoOrientation(CaptureVideoOrientation::portrait);
    step();
    conn->setVideoOrientation(CaptureVideoOrientation::portraitUpsideDown);
    rig.videoOutput->setVideoSettings({kPixelFormat32BGRA});
    step();
    conn->setVideoOrientation(CaptureVideoOrientation::landscapeLeft);
    // Empty settings return to the active format's own pixel format, so the fourth frame follows
    // the '420f' format chosen just below.
    rig.videoOutput->setVideoSettings({});
    ASSERT_TRUE(rig.device->lockForConfiguration());
    rig.device->setActiveFormat(rig.device->formats()[1]);  // '420f' 1280x720
    rig.device->unlockForConfiguration();
    step();

    auto frames = rig.delegate->snapshot();
    ASSERT_EQ(frames.size(), 4u);
    struct Expect {
        int w, h;
        PixelFormat format;
        int turns;
    };
    // One row per step. Step 1 is landscapeRight on the default 1920x1080 video-range format with
    // no turn. Portrait turns one quarter and swaps the sides to 1080x1920. Upside-down portrait
    // with BGRA settings turns three quarters. Step 4 is landscapeLeft with native settings,
    // turning two quarters on the 1280x720 full-range format.
    const Expect expected[] = {{1920, 1080, PixelFormat::YUV420BiPlanarVideoRange, 0},
                               {1080, 1920, PixelFormat::YUV420BiPlanarVideoRange, 1},
                               {1080, 1920, PixelFormat::BGRA8, 3},
                               {1280, 720, PixelFormat::YUV420BiPlanarFullRange, 2}};
    auto requests = rig.source->requests();
    ASSERT_EQ(requests.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].width, expected[i].w);
        EXPECT_EQ(frames[i].height, expected[i].h);
        EXPECT_EQ(frames[i].format, expected[i].format);
        EXPECT_EQ(requests[i].quarterTurns, expected[i].turns);
        EXPECT_TRUE(frames[i].onQueue) << "delivered on the delegate's queue";
        // The clock starts at 1000 and each step adds 0.125 s, so frame 0 is stamped 1000.125 and
        // frame 3 is stamped 1000.5.
        EXPECT_DOUBLE_EQ(frames[i].time, 1000.0 + kFrameInterval * (i + 1)) << "stamped with the clock";
        // Every render request for the back wide camera carries a field of view of 69.4.
        EXPECT_NEAR(requests[i].fieldOfView, 69.4, 1e-9);
    }
    EXPECT_EQ(rig.videoOutput->deliveredFrameCount(), 4u);
    EXPECT_EQ(rig.videoOutput->droppedFrameCount(), 0u);

    // Stopped: the clock runs on, nothing more is made.
    rig.session->stopRunning();
    step(3);
    EXPECT_EQ(rig.source->renderCount(), 4);
    EXPECT_EQ(rig.delegate->snapshot().size(), 4u);
    // Started again: the source is opened again and frames resume.
    rig.session->startRunning();
    step();
    // Restarting opens the source a second time rather than reusing the earlier open.
    EXPECT_EQ(rig.source->openCount(), 2);
    EXPECT_EQ(rig.delegate->snapshot().size(), 5u);
}

TEST_F(CaptureSessions, FrameColoursSurviveEachPixelFormat) {
    // B, G, R = 30, 200, 90: BT.601 luma 147.7, Cb 61.6, Cr 86.8 in full range; 142.9, 69.6, 91.8 in video range.
    struct Case {
        std::optional<FourCharCode> format;
        uint8_t first[4];
        uint8_t chroma[2];
    };
    const Case cases[] = {{kPixelFormat32BGRA, {30, 200, 90, 255}, {0, 0}},
                          {kPixelFormat420YpCbCr8BiPlanarFullRange, {148, 0, 0, 0}, {62, 87}},
                          {kPixelFormat420YpCbCr8BiPlanarVideoRange, {143, 0, 0, 0}, {70, 92}}};
    for (const auto& c : cases) {
        // Every case has a format, so dereferencing the optional is valid here.
        SCOPED_TRACE(fourCharCodeString(*c.format));
        // Each iteration builds a new Rig that takes the default device and sets its source, so
        // the devices are reset first to start clean.
        CaptureDevice::resetDevices();
        Rig rig;
        rig.source->setColor(30, 200, 90);
        rig.videoOutput->setVideoSettings({c.format});
        step();
        auto frames = rig.delegate->snapshot();
        ASSERT_EQ(frames.size(), 1u);
        // BGRA frames compare all four bytes of the first pixel. Bi-planar frames compare only the
        // luma byte, plus the first Cb/Cr pair from plane 1. The tolerance of 1 absorbs rounding,
        // for example 147.7 against 148.
        const int n = frames[0].format == PixelFormat::BGRA8 ? 4 : 1;
        for (int i = 0; i < n; ++i) EXPECT_NEAR(frames[0].first[i], c.first[i], 1) << "byte " << i;
        if (n == 1) {
            EXPECT_NEAR(frames[0].chroma[0], c.chroma[0], 1);
            EXPECT_NEAR(frames[0].chroma[1], c.chroma[1], 1);
        }
    }
}

TEST_F(CaptureSessions, LateFramesAreDroppedWhileTheDelegateIsBusy) {
    Rig rig;
    EXPECT_TRUE(rig.videoOutput->alwaysDiscardsLateVideoFrames());
    // Three frames fall due before the delegate's queue gets to run: the first is on its way, the
    // other two arrive while it is and are discarded.
    RunLoop::main().advance(3 * kFrameInterval);
    env.drain();
    EXPECT_EQ(rig.delegate->snapshot().size(), 1u);
    EXPECT_EQ(rig.videoOutput->droppedFrameCount(), 2u);
    // Each drop also reaches the delegate's didDropSampleBuffer, so the delegate sees the same
    // count the output reports.
    EXPECT_EQ(rig.delegate->drops, 2);
    EXPECT_EQ(rig.source->renderCount(), 1) << "a frame that would be dropped is not even made";
    // Once the delegate has returned the next frame comes through.
    step();
    EXPECT_EQ(rig.delegate->snapshot().size(), 2u);

    // Not discarding: every frame waits its turn.
    rig.videoOutput->setAlwaysDiscardsLateVideoFrames(false);
    RunLoop::main().advance(3 * kFrameInterval);
    env.drain();
    auto frames = rig.delegate->snapshot();
    // With discarding off, the three new frames all arrive: two earlier plus three makes five, and
    // the drop count stays at two.
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_LT(frames[3].time, frames[4].time);
    EXPECT_EQ(rig.videoOutput->droppedFrameCount(), 2u);
}

TEST_F(CaptureSessions, AFrameHeldByTheAppOutlivesItsSessionAndPoolLimitsDropFrames) {
    std::vector<std::shared_ptr<PixelBuffer>> held;
    {
        Rig rig;
        // This delegate keeps every image buffer it receives, so none goes back to the output's
        // pool.
        struct Holder : CaptureVideoDataOutputSampleBufferDelegate {
            std::vector<std::shared_ptr<PixelBuffer>>* held;
            void didOutputSampleBuffer(CaptureVideoDataOutput&, const SampleBuffer& s, CaptureConnection&) override {
                held->push_back(s.imageBuffer());
            }
        };
        auto holder = std::make_shared<Holder>();
        holder->held = &held;
        rig.videoOutput->setSampleBufferDelegate(holder, rig.queue);
        rig.source->setColor(10, 20, 30);
        step(14);
        // The pool has ten buffers; with all of them held the later frames are lost.
        EXPECT_EQ(held.size(), 10u);
        // Fourteen frames fall due: the first ten take the pool's buffers and the last four find
        // none free, so they are counted as drops.
        EXPECT_EQ(rig.videoOutput->droppedFrameCount(), 4u);
    }
    // The Rig and its session are gone by now, yet the held buffers stay readable.
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held[0]->width(), 1920);
    // The source colour never changes, so the first and ninth buffers start with the same byte.
    EXPECT_EQ(held[0]->baseAddress(0)[0], held[8]->baseAddress(0)[0]);
}

TEST_F(CaptureSessions, ASourceThatFailsPrintsOneLineAndStopsDeliveringCleanly) {
    ConsoleCapture console;
    Rig rig;
    step(2);
    // The first two steps delivered frames; the failure hits the third render.
    rig.source->failNextFrame("the camera was unplugged");
    step();
    step(3);
    EXPECT_EQ(console.count("Camera source failed: the camera was unplugged"), 1u);
    EXPECT_EQ(rig.delegate->snapshot().size(), 2u);
    // The failed render still counts, giving three renders but two delivered frames. The three
    // steps after it render nothing because the session has stopped.
    EXPECT_EQ(rig.source->renderCount(), 3);
    EXPECT_FALSE(rig.session->isRunning());
    // A failed frame is not counted as a dropped frame.
    EXPECT_EQ(rig.videoOutput->droppedFrameCount(), 0u);

    // A new start opens the source again; a source that cannot open says so too.
    rig.source->failOpen("no such device");
    rig.session->stopRunning();
    // The new start tries to open the source again. The open fails, so the same kind of line is
    // printed, nothing is delivered and the session ends up stopped.
    rig.session->startRunning();
    step(2);
    EXPECT_TRUE(console.contains("Camera source failed: no such device"));
    EXPECT_EQ(rig.delegate->snapshot().size(), 2u);
    EXPECT_FALSE(rig.session->isRunning());
}

namespace {

// Records the order of the delegate callbacks and, at finish, the queue label and thread. onMain
// starts true, so a check that it is false also proves the finish callback ran.
struct PhotoRecorder : CapturePhotoCaptureDelegate {
    std::vector<std::string> events;
    std::optional<CapturePhoto> photo;
    std::optional<std::string> error;
    std::string label;
    bool onMain = true;
    void willCapturePhoto(CapturePhotoOutput&, const CaptureResolvedPhotoSettings&) override {
        events.push_back("will");
    }
    void didFinishProcessingPhoto(CapturePhotoOutput&, const CapturePhoto& p, const std::optional<std::string>& e) override {
        events.push_back("finish");
        photo = p;
        error = e;
        label = DispatchQueue::currentLabel();
        onMain = RunLoop::main().isMainThread();
    }
};

}  // namespace

TEST_F(CaptureSessions, PhotoOutputTakesAJpegStillWithTheCameraMetadata) {
    initializeImageMetadata();
    Rig rig(/*start=*/false);
    auto settings = CapturePhotoSettings::photoSettingsWithFormat(VideoCodecType::jpeg);
    settings.photoQualityPrioritization = PhotoQualityPrioritization::speed;
    auto early = std::make_shared<PhotoRecorder>();
    // Without a running session capturePhoto returns false, and this delegate is never called.
    EXPECT_FALSE(rig.photoOutput->capturePhoto(settings, early)) << "no running camera: nothing is taken";

    rig.session->startRunning();
    auto beforeFrame = std::make_shared<PhotoRecorder>();
    ASSERT_TRUE(rig.photoOutput->capturePhoto(settings, beforeFrame));
    env.drain();
    EXPECT_EQ(beforeFrame->events, (std::vector<std::string>{"will", "finish"}));
    // A running camera that has not yet produced a frame still gives both callbacks, with an error
    // and with metadata.
    EXPECT_EQ(beforeFrame->error, std::optional<std::string>("The camera has not delivered a frame"));
    EXPECT_TRUE(beforeFrame->photo->metadata().contains("{Exif}")) << "metadata even without a frame";

    // A portrait connection makes the still tagged with orientation 6, while its pixel dimensions
    // stay at the sensor's 1920x1080.
    rig.videoOutput->connections()[0]->setVideoOrientation(CaptureVideoOrientation::portrait);
    step();
    auto recorder = std::make_shared<PhotoRecorder>();
    ASSERT_TRUE(rig.photoOutput->capturePhoto(settings, recorder));
    // capturePhoto returns before any callback; the callbacks run only when the environment
    // drains, on the queue labelled "capture photo".
    EXPECT_TRUE(recorder->events.empty()) << "stills are processed on the capture thread";
    env.drain();
    EXPECT_TRUE(early->events.empty());
    ASSERT_EQ(recorder->events, (std::vector<std::string>{"will", "finish"}));
    EXPECT_FALSE(recorder->error.has_value());
    EXPECT_EQ(recorder->label, "capture photo");

    const auto& photo = *recorder->photo;
    // The resolved settings carry the unique ID of the settings that were passed in.
    EXPECT_EQ(photo.resolvedSettings().uniqueID, settings.uniqueID);
    EXPECT_EQ(photo.resolvedSettings().photoDimensions, (CaptureDimensions{1920, 1080})) << "sensor orientation";
    const auto& m = photo.metadata();
    EXPECT_EQ(m["Orientation"], 6);
    const auto& exif = m["{Exif}"];
    EXPECT_DOUBLE_EQ(exif["ExposureTime"].get<double>(), 1.0 / 30);
    EXPECT_DOUBLE_EQ(exif["FNumber"].get<double>(), 1.6);
    EXPECT_EQ(exif["ISOSpeedRatings"], nlohmann::json::array({100}));
    EXPECT_EQ(exif["LensMake"], "Velmora");
    EXPECT_EQ(exif["LensModel"], "Synthetic Back Camera 5.1mm f/1.6");
    EXPECT_EQ(exif["PixelXDimension"], 1920);
    EXPECT_EQ(exif["PixelYDimension"], 1080);
    DateFormatter f;
    // DateTimeOriginal uses EXIF's colon-separated date style.
    f.dateFormat = "yyyy:MM:dd HH:mm:ss";
    EXPECT_EQ(exif["DateTimeOriginal"], f.string(Date::now()));
    // The synthetic scene is described as our own camera, not as a phone maker's.
    EXPECT_EQ(m["{TIFF}"]["Make"], "Velmora");
    EXPECT_EQ(m["{TIFF}"]["Model"], "Velmora Synthetic Camera");
    EXPECT_EQ(m["{TIFF}"]["Orientation"], 6);

    // The file is a real JPEG carrying the same orientation.
    auto info = readImageInfo(photo.fileDataRepresentation());
    ASSERT_TRUE(info.ok()) << info.error;
    EXPECT_EQ(info.format, ImageFormat::jpeg);
    EXPECT_EQ(info.width, 1920);
    EXPECT_EQ(info.height, 1080);
    EXPECT_EQ(info.orientation, 6u);
    auto read = readImageProperties(photo.fileDataRepresentation());
    EXPECT_EQ(read["{TIFF}"]["Model"], "Velmora Synthetic Camera");

    // The telephoto camera reports its own lens; a landscape-left connection tags 3.
    rig.session->beginConfiguration();
    rig.session->removeInput(rig.input);
    auto tele = camera("back-tele");
    tele->setFrameSource(rig.source);
    rig.session->addInput(CaptureDeviceInput::make(tele));
    // The photo output's connection is new after addInput, and setting landscapeLeft on it makes
    // the next still tagged 3.
    rig.photoOutput->connections()[0]->setVideoOrientation(CaptureVideoOrientation::landscapeLeft);
    rig.session->commitConfiguration();
    step();
    auto teleShot = std::make_shared<PhotoRecorder>();
    ASSERT_TRUE(rig.photoOutput->capturePhoto(CapturePhotoSettings::photoSettingsWithFormat(VideoCodecType::jpeg), teleShot));
    env.drain();
    ASSERT_TRUE(teleShot->photo);
    EXPECT_EQ(teleShot->photo->metadata()["Orientation"], 3);
    EXPECT_EQ(teleShot->photo->metadata()["{Exif}"]["LensModel"], "Synthetic Back Telephoto Camera 6mm f/2");
    // New settings from photoSettingsWithFormat get a different unique ID.
    EXPECT_NE(teleShot->photo->resolvedSettings().uniqueID, settings.uniqueID);
}

TEST(CaptureSessionThreads, FramesArriveOnTheDelegateQueueAndStopWithTheSession) {
    // A threaded environment with the system clock makes frames appear in real time on real
    // queues.
    testing_support::AppEnvironment env(/*threaded=*/true);
    RunLoop::main().setClock(std::make_shared<SystemClock>());
    CaptureDevice::resetDevices();
    {
        Rig rig(/*start=*/false);
        // A 240 fps source replaces the rig's 8 fps one, so five frames arrive quickly.
        auto source = std::make_shared<ManualFrameSource>(240);
        rig.device->setFrameSource(source);
        std::mutex m;
        std::condition_variable cv;
        int seen = 0;
        // The recording delegate calls this while holding its own mutex, so the callback uses a
        // separate mutex and must not call snapshot.
        rig.delegate->onFrame = [&] {
            std::lock_guard lock(m);
            ++seen;
            cv.notify_all();
        };
        rig.session->startRunning();
        {
            std::unique_lock lock(m);
            // Waits up to 20 seconds for five frames; the predicate guards against spurious
            // wakeups.
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return seen >= 5; }));
        }
        // A still taken meanwhile, from another thread.
        auto shot = std::make_shared<PhotoRecorder>();
        ASSERT_TRUE(rig.photoOutput->capturePhoto(CapturePhotoSettings::photoSettingsWithFormat(VideoCodecType::jpeg), shot));
        rig.session->stopRunning();
        const int renders = source->renderCount();
        // After stopRunning has returned and every queue has gone idle, the render count must not
        // have grown.
        DispatchQueue::waitUntilIdle();
        EXPECT_EQ(source->renderCount(), renders) << "nothing is made once stopRunning has returned";
        const auto frames = rig.delegate->snapshot();
        EXPECT_EQ(rig.videoOutput->deliveredFrameCount(), frames.size());
        for (const auto& f : frames) EXPECT_TRUE(f.onQueue);
        for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].time, frames[i - 1].time);
        // waitUntilIdle also let the photo's callbacks finish, and the finish callback ran off the
        // main thread.
        EXPECT_EQ(shot->events, (std::vector<std::string>{"will", "finish"}));
        EXPECT_FALSE(shot->onMain);
    }
    // This test has no fixture, so it resets the devices itself after the Rig is destroyed.
    CaptureDevice::resetDevices();
}
