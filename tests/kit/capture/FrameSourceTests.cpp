/*
 * Tests frame sources and the camera option. It covers parsing and checking the option, video
 * files paced at their own rate, looped and turned with the connection, and failure lines for
 * missing, vanishing or unloadable sources. It also covers synthetic cameras' zoom from field of
 * view and the BGR pixel-buffer conversion helpers. File tests write their own small MJPEG clip
 * with OpenCV into the environment's home directory and skip when this build cannot write one. The
 * option is applied through the simulated device's "camera" setting, and devices are reset around
 * each fixture test so each test rebuilds them.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "CaptureTestSupport.h"
#include "kit/capture/FrameConversion.h"
#include "kit/capture/SyntheticFrameSource.h"
#include "kit/capture/VideoCaptureFrameSource.h"
#include "kit/capture/VideoReader.h"
#include "kit/foundation/Console.h"

using namespace kit;

namespace {

class FrameSources : public ::testing::Test {
protected:
    FrameSources() { CaptureDevice::resetDevices(); }
    ~FrameSources() override { CaptureDevice::resetDevices(); }
    testing_support::AppEnvironment env;
};

// Writes a small MJPEG video whose frame i is split into a left and a right colour; returns false
// when this OpenCV cannot write video.
bool writeVideo(const std::filesystem::path& path, int width, int height, int frames, double fps) {
    cv::VideoWriter writer;
    try {
        // Some OpenCV builds throw here instead of failing quietly; either outcome returns false.
        writer.open(path.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, cv::Size(width, height));
    } catch (const cv::Exception&) {
        return false;
    }
    if (!writer.isOpened()) return false;
    for (int i = 0; i < frames; ++i) {
        // Frame i has a BGR left half of (40i, 100, 200-30i), for example (80, 100, 140) for frame
        // 2. Its right half is white 250, and width - width/2 keeps odd widths fully covered.
        cv::Mat frame(height, width, CV_8UC3, cv::Scalar(40 * i, 100, 200 - 30 * i));
        frame(cv::Rect(width / 2, 0, width - width / 2, height)).setTo(cv::Scalar(250, 250, 250));
        writer.write(frame);
    }
    writer.release();
    // Success also requires a non-empty file on disk, not just a writer that opened.
    return std::filesystem::exists(path) && std::filesystem::file_size(path) > 0;
}

// Uses the default video device chosen by the camera option and asks for BGRA, so a record's first
// three bytes are B, G and R.
struct FileRig {
    std::shared_ptr<CaptureSession> session = CaptureSession::make();
    std::shared_ptr<CaptureVideoDataOutput> output = CaptureVideoDataOutput::make();
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::make("videoQueue");
    std::shared_ptr<capture_test::RecordingDelegate> delegate = std::make_shared<capture_test::RecordingDelegate>();
    explicit FileRig(CaptureVideoOrientation orientation) {
        delegate->queue = queue;
        output->setSampleBufferDelegate(delegate, queue);
        output->setVideoSettings({kPixelFormat32BGRA});
        session->addInput(CaptureDeviceInput::make(CaptureDevice::defaultDevice(MediaType::video)));
        session->addOutput(output);
        output->connections()[0]->setVideoOrientation(orientation);
        session->startRunning();
    }
    ~FileRig() { session->stopRunning(); }
};

}  // namespace

TEST(CameraSourceSpec, ParsesTheCameraOption) {
    struct Case {
        const char* text;
        bool ok;
        CameraSourceSpec::Kind kind;
        const char* path;
    };
    // Empty text and "synthetic" both mean the synthetic scene. The path after a prefix is kept
    // verbatim, spaces included. "file:" with no path and an unknown word both fail with the same
    // message.
    const Case cases[] = {{"", true, CameraSourceSpec::Kind::synthetic, ""},
                          {"synthetic", true, CameraSourceSpec::Kind::synthetic, ""},
                          {"file:/tmp/a b.mp4", true, CameraSourceSpec::Kind::file, "/tmp/a b.mp4"},
                          {"v4l2:/dev/video0", true, CameraSourceSpec::Kind::v4l2, "/dev/video0"},
                          {"file:", false, {}, ""},
                          {"webcam", false, {}, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        auto spec = CameraSourceSpec::parse(c.text, &error);
        ASSERT_EQ(spec.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(error, std::string("unknown camera \"") + c.text +
                                 "\" (expected synthetic, file:PATH or v4l2:/dev/videoN)");
            continue;
        }
        EXPECT_EQ(spec->kind, c.kind);
        EXPECT_EQ(spec->path, c.path);
        // Turning a parsed spec back into text and parsing it again gives the same path.
        EXPECT_EQ(CameraSourceSpec::parse(spec->text())->path, spec->path);
    }
}

TEST_F(FrameSources, VideoFileIsPacedAtItsRateLoopsAndTurnsWithTheConnection) {
    const auto path = env.home.path() / "clip.avi";
    if (!writeVideo(path, 160, 120, 4, 10)) GTEST_SKIP() << "this OpenCV build cannot write an MJPEG video";
    SimulatedDevice::shared().set("camera", "file:" + path.string());

    auto devices = CaptureDevice::allDevices();
    ASSERT_EQ(devices.size(), 1u) << "a file is one camera";
    const auto& formats = devices[0]->formats();
    // A file offers two formats: its own size and rate, and a '420f' format that supports sRGB.
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0]->dimensions(), (CaptureDimensions{160, 120}));
    EXPECT_NEAR(formats[0]->maxFrameRate(), 10, 0.01);
    EXPECT_TRUE(formats[1]->supportsColorSpace(CaptureColorSpace::sRGB));
    EXPECT_EQ(formats[1]->mediaSubType(), fourCharCode("420f"));
    // Stills describe the file, not a phone's camera and lens.
    const auto& described = devices[0]->sourceDescription();
    EXPECT_EQ(described.model, "Video file clip.avi");
    EXPECT_TRUE(described.make.empty());
    EXPECT_TRUE(described.lensModel.empty());
    EXPECT_FALSE(described.knownLens);

    FileRig rig(CaptureVideoOrientation::landscapeRight);
    // Four frames at 10 fps with six advances of 0.1 s give six frames, and the last two repeat
    // frames 0 and 1.
    for (int i = 0; i < 6; ++i) env.advance(0.1);
    auto frames = rig.delegate->snapshot();
    ASSERT_EQ(frames.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const int k = i % 4;  // the file starts again after four frames
        EXPECT_EQ(frames[i].width, 160);
        EXPECT_EQ(frames[i].height, 120);
        // The tolerance of 8 absorbs MJPEG loss. For frame 5, k is 1, so blue is near 40 and red
        // near 170.
        EXPECT_NEAR(frames[i].first[0], 40 * k, 8);
        EXPECT_NEAR(frames[i].first[2], 200 - 30 * k, 8);
    }

    // Portrait: the frame is turned a quarter clockwise, so the left (coloured) half becomes the top
    // and the top-left pixel comes from the bottom-left; a quarter anticlockwise would bring the
    // white top-right there.
    rig.output->connections()[0]->setVideoOrientation(CaptureVideoOrientation::portrait);
    env.advance(0.1);
    frames = rig.delegate->snapshot();
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_EQ(frames[6].width, 120);
    EXPECT_EQ(frames[6].height, 160);
    // Green 100 comes from the coloured half; a white pixel would read 250.
    EXPECT_NEAR(frames[6].first[1], 100, 8);
}

TEST_F(FrameSources, PortraitVideoFileIsUprightOnAPortraitConnection) {
    const auto path = env.home.path() / "portrait.avi";
    if (!writeVideo(path, 120, 160, 2, 10)) GTEST_SKIP() << "this OpenCV build cannot write an MJPEG video";
    SimulatedDevice::shared().set("camera", "file:" + path.string());
    // A portrait recording is still described by its landscape 160x120 dimensions in the device's
    // active format.
    EXPECT_EQ(CaptureDevice::defaultDevice(MediaType::video)->activeFormat()->dimensions(), (CaptureDimensions{160, 120}));

    FileRig rig(CaptureVideoOrientation::portrait);
    env.advance(0.1);
    auto frames = rig.delegate->snapshot();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].width, 120);
    EXPECT_EQ(frames[0].height, 160);
    EXPECT_NEAR(frames[0].first[1], 100, 8) << "left half stays on the left";

    // In landscape the recording is turned back a quarter: its white top-right comes to the top left.
    rig.output->connections()[0]->setVideoOrientation(CaptureVideoOrientation::landscapeRight);
    env.advance(0.1);
    frames = rig.delegate->snapshot();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].width, 160);
    // Green near 250 means the pixel is white, from the recording's top-right.
    EXPECT_NEAR(frames[1].first[1], 250, 8);
}

TEST_F(FrameSources, AFileThatVanishesMidExposureEndsDeliveryWithOneLine) {
    const auto path = env.home.path() / "short.avi";
    if (!writeVideo(path, 160, 120, 2, 10)) GTEST_SKIP() << "this OpenCV build cannot write an MJPEG video";
    SimulatedDevice::shared().set("camera", "file:" + path.string());
    ConsoleCapture console;
    FileRig rig(CaptureVideoOrientation::portrait);
    env.advance(0.1);
    env.advance(0.1);
    // Two frames of the two-frame file have been delivered; deleting it makes the loop's reopen
    // fail.
    std::filesystem::remove(path);
    for (int i = 0; i < 3; ++i) env.advance(0.1);
    EXPECT_EQ(rig.delegate->snapshot().size(), 2u) << "the frames before the loop point arrived";
    EXPECT_EQ(console.count("Camera source failed: video file " + path.string() + " could no longer be opened"), 1u);
    EXPECT_FALSE(rig.session->isRunning());
}

TEST_F(FrameSources, MissingFileOrDeviceSaysSoAndDeliversNothing) {
    const std::string cases[] = {"file:/nonexistent/clip.mp4", "v4l2:/dev/video-does-not-exist"};
    const std::string lines[] = {"Camera source failed: could not open video file /nonexistent/clip.mp4",
                                 "Camera source failed: could not open V4L2 camera /dev/video-does-not-exist"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i]);
        ConsoleCapture console;
        SimulatedDevice::shared().set("camera", cases[i]);
        FileRig rig(CaptureVideoOrientation::portrait);
        env.advance(1);
        // The decoder's own reason follows in brackets.
        auto said = console.lines();
        EXPECT_TRUE(std::any_of(said.begin(), said.end(), [&](const std::string& l) {
            // Accepts the exact line, or the line followed by " (" and the decoder's reason.
            return l == lines[i] || l.rfind(lines[i] + " (", 0) == 0;
        })) << lines[i];
        EXPECT_TRUE(rig.delegate->snapshot().empty());
        EXPECT_FALSE(rig.session->isRunning());
    }
    ConsoleCapture console;
    SimulatedDevice::shared().set("camera", "webcam");
    // The unknown option prints one line and the three synthetic cameras are offered instead.
    EXPECT_EQ(CaptureDevice::allDevices().size(), 3u) << "an unknown option falls back to the synthetic scene";
    EXPECT_TRUE(console.contains(
        "Camera source failed: unknown camera \"webcam\" (expected synthetic, file:PATH or v4l2:/dev/videoN)"));
}

TEST_F(FrameSources, SyntheticCamerasShowOneSceneAtTheirOwnMagnification) {
    // A field of view of 69.4 is zoom 1, 108.3 is about 0.5 and 38.2 is about 2.
    EXPECT_NEAR(SyntheticFrameSource::zoomForFieldOfView(69.4), 1.0, 1e-9);
    EXPECT_NEAR(SyntheticFrameSource::zoomForFieldOfView(108.3), 0.5, 0.01);
    EXPECT_NEAR(SyntheticFrameSource::zoomForFieldOfView(38.2), 2.0, 0.01);
    for (const char* id : {"back-wide", "back-ultrawide", "back-tele"}) {
        SCOPED_TRACE(id);
        auto fov = CaptureDevice::deviceWithUniqueID(id)->activeFormat()->videoFieldOfView();
        // Each built-in camera's own field of view maps to the zoom matching its ID.
        const double expected = std::string(id) == "back-wide" ? 1.0 : std::string(id) == "back-tele" ? 2.0 : 0.5;
        EXPECT_NEAR(SyntheticFrameSource::zoomForFieldOfView(fov), expected, 0.01);
    }

    SyntheticFrameSource source;
    // open reports success with an empty string; anything else is the failure text.
    ASSERT_EQ(source.open(), "");
    EXPECT_EQ(source.frameRate(), 30);
    auto render = [&](double time, int turns, double fov, int w, int h) {
        auto pb = PixelBuffer::create(w, h, PixelFormat::BGRA8);
        EXPECT_EQ(source.render(*pb, {time, turns, fov}).status, FrameOutcome::Status::frame);
        return capture_detail::readBGR(*pb);
    };
    // Scene time starts at the first frame: the same clock offset gives the same frame.
    auto first = render(500.0, 1, 69.4, 540, 960);
    auto later = render(501.0, 1, 69.4, 540, 960);
    ASSERT_EQ(source.open(), "");
    EXPECT_EQ(cv::norm(first, render(700.0, 1, 69.4, 540, 960), cv::NORM_INF), 0);
    // The mean L1 difference per pixel above 1 shows the two frames really differ.
    EXPECT_GT(cv::norm(first, later, cv::NORM_L1) / first.total(), 1.0) << "the hand moves";
    EXPECT_GT(cv::norm(first, render(700.0, 1, 38.2, 540, 960), cv::NORM_L1) / first.total(), 1.0);
    // Landscape is the portrait frame turned back a quarter (up to the scene's sensor noise).
    ASSERT_EQ(source.open(), "");
    // After reopening, time 0 is again the scene's first frame, so this landscape render matches
    // the portrait frame at 500 once turned.
    auto landscape = render(0.0, 0, 69.4, 960, 540);
    cv::Mat diff;
    cv::absdiff(capture_detail::rotateQuarterTurns(landscape, 1), first, diff);
    EXPECT_LT(cv::mean(diff)[0], 8.0);
}

// Video files and webcams are decoded by the video module, loaded from lib/velmora only when such
// a source is used: the built module opens a file; without the module, checking the option and
// opening the source both say which module could not be loaded and why.
TEST_F(FrameSources, VideoSourcesNeedTheVideoModuleAndSayWhenItIsMissing) {
    const auto video = env.home.path() / "clip.avi";
    if (!writeVideo(video, 64, 48, 2, 10)) GTEST_SKIP() << "this OpenCV cannot write video";
    const auto spec = *CameraSourceSpec::parse("file:" + video.string());
    // With no path set, the module path points at the built kit_videoio.so in a velmora directory.
    const auto built = videoModulePath();
    EXPECT_EQ(built.filename(), "kit_videoio.so");
    EXPECT_EQ(built.parent_path().filename(), "velmora");
    {
        VideoCaptureFrameSource source(spec);
        ASSERT_EQ(source.open(), "");
        EXPECT_EQ(source.frameRate(), 10);
        auto pb = PixelBuffer::create(64, 48, PixelFormat::BGRA8);
        EXPECT_EQ(source.render(*pb, {0, 0, 69.4}).status, FrameOutcome::Status::frame);
    }

    const auto missing = env.home.path() / "lib" / "none.so";
    setVideoModulePath(missing);
    // The message is a fixed prefix, the module path, then the loader's own text, which also
    // starts with the path.
    const std::string why = "cannot load the video module " + missing.string() + ": " + missing.string() +
                            ": cannot open shared object file: No such file or directory";
    EXPECT_EQ(checkCameraSource("file:" + video.string()), why);
    VideoCaptureFrameSource source(spec);
    EXPECT_EQ(source.open(), why);
    auto pb = PixelBuffer::create(64, 48, PixelFormat::BGRA8);
    // After a failed open, render reports failed instead of producing a frame.
    EXPECT_EQ(source.render(*pb, {0, 0, 69.4}).status, FrameOutcome::Status::failed);
    // A file that is no module at all is refused the same way, with the loader's reason.
    std::filesystem::create_directories(missing.parent_path());
    std::ofstream(missing.parent_path() / "fake.so") << "not a library";
    setVideoModulePath(missing.parent_path() / "fake.so");
    EXPECT_EQ(checkCameraSource("file:" + video.string()).rfind("cannot load the video module " + (missing.parent_path() / "fake.so").string() + ": ", 0), 0u);
    // An empty path restores the built module path, and the check passes again.
    setVideoModulePath({});
    EXPECT_EQ(videoModulePath(), built);
    EXPECT_EQ(checkCameraSource("file:" + video.string()), "");
}

TEST(FrameConversion, BiPlanarRoundTripKeepsSmoothColours) {
    cv::Mat bgr(64, 96, CV_8UC3);
    for (int y = 0; y < bgr.rows; ++y)
        for (int x = 0; x < bgr.cols; ++x) bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(x * 2, 255 - y * 3, (x + y) % 256);
    for (auto format : {PixelFormat::YUV420BiPlanarFullRange, PixelFormat::YUV420BiPlanarVideoRange, PixelFormat::BGRA8}) {
        auto pb = PixelBuffer::create(bgr.cols, bgr.rows, format);
        capture_detail::writeBGR(bgr, *pb);
        cv::Mat back = capture_detail::readBGR(*pb);
        // BGRA must round-trip exactly; the bi-planar formats may differ by up to 6 from
        // subsampling and rounding.
        EXPECT_LE(cv::norm(bgr, back, cv::NORM_INF), format == PixelFormat::BGRA8 ? 0 : 6) << static_cast<int>(format);
    }
    // Turning: four quarter turns are the identity; a quarter turn swaps the sides.
    cv::Mat turned = capture_detail::rotateQuarterTurns(bgr, 1);
    EXPECT_EQ(turned.size(), cv::Size(64, 96));
    // The 96x64 image becomes 64 wide and 96 tall, and its top-left pixel moves to the top-right.
    // That places one quarter turn clockwise.
    EXPECT_EQ(turned.at<cv::Vec3b>(0, 63), bgr.at<cv::Vec3b>(0, 0));
    EXPECT_EQ(cv::norm(capture_detail::rotateQuarterTurns(turned, -1), bgr, cv::NORM_INF), 0);
}

TEST_F(FrameSources, ACameraOptionIsCheckedBeforeAnythingStartsIt) {
    auto dir = env.home.path();
    auto video = dir / "clip.avi";
    auto text = dir / "notes.txt";
    std::ofstream(text) << "not a video";
    auto locked = dir / "locked.avi";
    const bool canWrite = writeVideo(video, 64, 48, 2, 10);
    // The locked file exists either way, so the permission case has a file to refuse.
    if (canWrite) std::filesystem::copy_file(video, locked);
    else std::ofstream(locked) << "x";
    // Removing every permission makes opening fail. Root ignores permissions, so that case is
    // added only for other users.
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    struct Case {
        std::string option, problem;
    };
    std::vector<Case> cases = {
        {"synthetic", ""},
        {"", ""},
        {"webcam", "unknown camera \"webcam\" (expected synthetic, file:PATH or v4l2:/dev/videoN)"},
        {"file:" + (dir / "none.mp4").string(), "the video file " + (dir / "none.mp4").string() + " does not exist"},
        {"file:" + dir.string(), dir.string() + " is not a file"},
        // The decoder's reason follows in brackets (OpenCV's text, checked below).
        {"file:" + text.string(), "the file " + text.string() + " is not a video that can be decoded ("},
        {"v4l2:/dev/video-does-not-exist", "the device /dev/video-does-not-exist does not exist"},
        {"v4l2:" + text.string(), text.string() + " is not a video device"},
    };
    if (::geteuid() != 0) cases.push_back({"file:" + locked.string(), "cannot open " + locked.string() + ": Permission denied"});
    if (canWrite) cases.push_back({"file:" + video.string(), ""});
    for (auto& c : cases) {
        SCOPED_TRACE(c.option);
        const std::string problem = checkCameraSource(c.option);
        // An expected problem ending in '(' is a prefix match, because OpenCV's own reason follows
        // it; such problems must also mention "could not open".
        if (!c.problem.empty() && c.problem.back() == '(') {
            EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
            EXPECT_NE(problem.find("could not open"), std::string::npos) << problem;
        } else {
            EXPECT_EQ(problem, c.problem);
        }
    }
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}
