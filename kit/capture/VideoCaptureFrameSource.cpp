#include "kit/capture/VideoCaptureFrameSource.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "kit/capture/FrameConversion.h"

namespace kit {
namespace {

bool isFile(const CameraSourceSpec& spec) { return spec.kind == CameraSourceSpec::Kind::file; }

std::string sourceName(const CameraSourceSpec& spec) {
    return (isFile(spec) ? "video file " : "V4L2 camera ") + spec.path;
}

bool openInto(cv::VideoCapture& capture, const CameraSourceSpec& spec) {
    try {
        return capture.open(spec.path, isFile(spec) ? cv::CAP_FFMPEG : cv::CAP_V4L2);
    } catch (const cv::Exception&) {
        return false;
    }
}

// The name a V4L2 device gives itself (its "card"), or empty.
std::string v4l2CardName(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    v4l2_capability capability{};
    std::string name;
    if (::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0) {
        const auto* card = reinterpret_cast<const char*>(capability.card);
        name.assign(card, strnlen(card, sizeof capability.card));
    }
    ::close(fd);
    return name;
}

}  // namespace

VideoCaptureFrameSource::VideoCaptureFrameSource(CameraSourceSpec spec)
    : spec_(std::move(spec)), capture_(std::make_unique<cv::VideoCapture>()) {}

VideoCaptureFrameSource::~VideoCaptureFrameSource() = default;

std::string VideoCaptureFrameSource::openCapture() {
    capture_ = std::make_unique<cv::VideoCapture>();
    readSinceOpen_ = false;
    if (!openInto(*capture_, spec_)) return "could not open " + sourceName(spec_);
    return {};
}

std::string VideoCaptureFrameSource::open() {
    auto error = openCapture();
    if (!error.empty()) return error;
    const double fps = capture_->get(cv::CAP_PROP_FPS);
    frameRate_ = std::isfinite(fps) && fps >= 1 && fps <= 240 ? fps : 30;
    return {};
}

FrameOutcome VideoCaptureFrameSource::render(PixelBuffer& out, const FrameRequest& request) {
    capture_detail::keepOpenCVSerialUnderThreadSanitizer();
    cv::Mat frame;
    bool ok = false;
    try {
        ok = capture_->read(frame) && !frame.empty();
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
    if (frame.type() == CV_8UC1) cv::cvtColor(frame, frame, cv::COLOR_GRAY2BGR);
    else if (frame.type() == CV_8UC4) cv::cvtColor(frame, frame, cv::COLOR_BGRA2BGR);
    if (frame.type() != CV_8UC3) return FrameOutcome::failed(sourceName(spec_) + " delivers an unsupported pixel layout");

    // A portrait recording already carries one quarter turn.
    const int nativeTurns = frame.rows > frame.cols ? 1 : 0;
    cv::Mat turned = capture_detail::rotateQuarterTurns(frame, request.quarterTurns - nativeTurns);
    if (turned.cols != out.width() || turned.rows != out.height()) {
        cv::Mat scaled;
        const bool shrink = turned.cols > out.width();
        cv::resize(turned, scaled, cv::Size(out.width(), out.height()), 0, 0, shrink ? cv::INTER_AREA : cv::INTER_LINEAR);
        turned = scaled;
    }
    capture_detail::writeBGR(turned, out);
    return FrameOutcome::frame();
}

std::optional<FrameSourceProbe> VideoCaptureFrameSource::probe(const CameraSourceSpec& spec) {
    cv::VideoCapture capture;
    if (!openInto(capture, spec)) return std::nullopt;
    const int w = static_cast<int>(capture.get(cv::CAP_PROP_FRAME_WIDTH));
    const int h = static_cast<int>(capture.get(cv::CAP_PROP_FRAME_HEIGHT));
    const double fps = capture.get(cv::CAP_PROP_FPS);
    if (w <= 0 || h <= 0) return std::nullopt;
    FrameSourceProbe probe;
    probe.sensorDimensions = w >= h ? CaptureDimensions{w, h} : CaptureDimensions{h, w};
    probe.frameRate = std::isfinite(fps) && fps >= 1 && fps <= 240 ? fps : 30;
    if (!isFile(spec)) probe.cardName = v4l2CardName(spec.path);
    return probe;
}

}  // namespace kit
