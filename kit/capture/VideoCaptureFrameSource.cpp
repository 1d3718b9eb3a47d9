/*
 * Frames for a capture session come from a video file or V4L2 device, through a reader from the
 * loadable video module. open() creates the reader and fixes the frame rate. render() reads one
 * frame, reopens a file once it runs out so it loops, brings the frame to 8-bit BGR, turns it to
 * the requested orientation and scales it to the output buffer. probe() opens a separate reader
 * only long enough to learn size, rate and device name.
 */
#include "kit/capture/VideoCaptureFrameSource.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>

#include "kit/capture/FrameConversion.h"

namespace kit {
namespace {

bool isFile(const CameraSourceSpec& spec) { return spec.kind == CameraSourceSpec::Kind::file; }

std::string sourceName(const CameraSourceSpec& spec) {
    return (isFile(spec) ? "video file " : "V4L2 camera ") + spec.path;
}

// A reader with the source open; nullptr when it cannot be opened, with `moduleError` set when
// the video module could not be loaded, and `reason` to the decoder's reason when it gave one.
std::unique_ptr<VideoReader> openReader(const CameraSourceSpec& spec, std::string& moduleError, std::string& reason) {
    auto reader = makeVideoReader(moduleError);
    if (!reader || !reader->open(spec.path, isFile(spec), reason)) return nullptr;
    return reader;
}

std::string withReason(std::string message, const std::string& reason) {
    return reason.empty() ? message : message + " (" + reason + ")";
}

// Rates the source does not know or reports out of range fall back to 30: NaN, 0 or 500 give 30,
// while 60 stays 60.
double usableRate(double fps) { return std::isfinite(fps) && fps >= 1 && fps <= 240 ? fps : 30; }

// The name a V4L2 device gives itself (its "card"), or empty.
std::string v4l2CardName(const std::string& path) {
    // The device is opened only to query its capabilities, non-blocking and close-on-exec, and is
    // closed again before returning.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    v4l2_capability capability{};
    std::string name;
    if (::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0) {
        const auto* card = reinterpret_cast<const char*>(capability.card);
        // strnlen bounds the copy because a card name that fills the whole field has no
        // terminating NUL.
        name.assign(card, strnlen(card, sizeof capability.card));
    }
    ::close(fd);
    return name;
}

}  // namespace

VideoCaptureFrameSource::VideoCaptureFrameSource(CameraSourceSpec spec) : spec_(std::move(spec)) {}

VideoCaptureFrameSource::~VideoCaptureFrameSource() = default;

std::string VideoCaptureFrameSource::openCapture() {
    // The old reader is released before the new one opens, so two readers never hold the same
    // source at once.
    capture_.reset();
    readSinceOpen_ = false;
    std::string moduleError, reason;
    capture_ = openReader(spec_, moduleError, reason);
    // A failure to load the module is reported as it is; only otherwise is the "could not open"
    // message used, with the decoder's reason when there is one.
    if (!capture_) return moduleError.empty() ? withReason("could not open " + sourceName(spec_), reason) : moduleError;
    return {};
}

std::string VideoCaptureFrameSource::open() {
    auto error = openCapture();
    if (!error.empty()) return error;
    // The rate is read only here; reopening a file in render() to loop it keeps the rate found at
    // open().
    frameRate_ = usableRate(capture_->frameRate());
    return {};
}

FrameOutcome VideoCaptureFrameSource::render(PixelBuffer& out, const FrameRequest& request) {
    capture_detail::keepOpenCVSerialUnderThreadSanitizer();
    // Rendering without a successful open() fails on every call.
    if (!capture_) return FrameOutcome::failed("could not open " + sourceName(spec_));
    cv::Mat frame;
    bool ok = false;
    try {
        ok = capture_->read(frame) && !frame.empty();
        // A file is rewound only after it has given at least one frame since it was opened, so an
        // empty or unreadable file fails instead of being reopened on each call.
        if (!ok && isFile(spec_) && readSinceOpen_) {
            // The end of the file: start it again from the beginning.
            if (auto error = openCapture(); !error.empty()) return FrameOutcome::failed(sourceName(spec_) + " could no longer be opened");
            ok = capture_->read(frame) && !frame.empty();
        }
    } catch (const cv::Exception& e) {
        return FrameOutcome::failed(sourceName(spec_) + ": " + e.what());
    }
    if (!ok) {
        return FrameOutcome::failed(isFile(spec_) ? "could not read a frame from " + sourceName(spec_)
                                                  : sourceName(spec_) + " stopped delivering frames");
    }
    readSinceOpen_ = true;
    // Grey and BGRA frames become BGR; any other type is rejected just below.
    if (frame.type() == CV_8UC1) cv::cvtColor(frame, frame, cv::COLOR_GRAY2BGR);
    else if (frame.type() == CV_8UC4) cv::cvtColor(frame, frame, cv::COLOR_BGRA2BGR);
    if (frame.type() != CV_8UC3) return FrameOutcome::failed(sourceName(spec_) + " delivers an unsupported pixel layout");

    // A portrait recording already carries one quarter turn.
    const int nativeTurns = frame.rows > frame.cols ? 1 : 0;
    // The portrait turn already in the frame is subtracted: a 1080×1920 frame with one requested
    // turn is not turned, while a landscape frame with the same request is turned once.
    cv::Mat turned = capture_detail::rotateQuarterTurns(frame, request.quarterTurns - nativeTurns);
    if (turned.cols != out.width() || turned.rows != out.height()) {
        cv::Mat scaled;
        // Only the width decides the filter: 1920 to 1280 columns uses area averaging, and
        // upscaling uses bilinear.
        const bool shrink = turned.cols > out.width();
        cv::resize(turned, scaled, cv::Size(out.width(), out.height()), 0, 0, shrink ? cv::INTER_AREA : cv::INTER_LINEAR);
        turned = scaled;
    }
    capture_detail::writeBGR(turned, out);
    return FrameOutcome::frame();
}

std::optional<FrameSourceProbe> VideoCaptureFrameSource::probe(const CameraSourceSpec& spec, std::string* error,
                                                                std::string* reason) {
    std::string moduleError, openReason;
    auto capture = openReader(spec, moduleError, openReason);
    // Both outputs are written before the result is checked, so callers see the reasons even when
    // nothing could be opened.
    if (error) *error = moduleError;
    if (reason) *reason = openReason;
    if (!capture) return std::nullopt;
    const int w = capture->frameWidth();
    const int h = capture->frameHeight();
    if (w <= 0 || h <= 0) return std::nullopt;
    FrameSourceProbe probe;
    // Dimensions are stored landscape: a 1080×1920 source gives 1920×1080.
    probe.sensorDimensions = w >= h ? CaptureDimensions{w, h} : CaptureDimensions{h, w};
    probe.frameRate = usableRate(capture->frameRate());
    if (!isFile(spec)) probe.cardName = v4l2CardName(spec.path);
    return probe;
}

}  // namespace kit
