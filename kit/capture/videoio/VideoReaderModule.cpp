// kit_videoio.so: OpenCV's video I/O behind kit::VideoReader, loaded by the capture module only
// when a video file or webcam is the camera.
#include <opencv2/videoio.hpp>

#include "kit/capture/VideoReader.h"

namespace {

class OpenCVVideoReader final : public kit::VideoReader {
public:
    bool open(const std::string& path, bool isFile, std::string& error) override {
        try {
            // Failures throw, so that OpenCV's own reason reaches the person.
            capture_.setExceptionMode(true);
            const bool opened = capture_.open(path, isFile ? cv::CAP_FFMPEG : cv::CAP_V4L2);
            capture_.setExceptionMode(false);
            return opened;
        } catch (const cv::Exception& e) {
            capture_.setExceptionMode(false);
            error = e.what();
            while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
            return false;
        }
    }
    bool read(cv::Mat& frame) override { return capture_.read(frame); }
    double frameRate() const override { return capture_.get(cv::CAP_PROP_FPS); }
    int frameWidth() const override { return static_cast<int>(capture_.get(cv::CAP_PROP_FRAME_WIDTH)); }
    int frameHeight() const override { return static_cast<int>(capture_.get(cv::CAP_PROP_FRAME_HEIGHT)); }

private:
    cv::VideoCapture capture_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) kit::VideoReader* kitVideoReaderCreateV2() {
    return new OpenCVVideoReader();
}
