#pragma once
#include <filesystem>
#include <memory>
#include <string>

namespace cv {
class Mat;
}

namespace kit {

// The decoding side of a video file or V4L2 webcam source: OpenCV's video I/O, which brings FFmpeg,
// GStreamer and well over a hundred other libraries with it. It lives in a loadable module of its
// own (kit_videoio.so), so that a program on the synthetic camera never maps those libraries.
class VideoReader {
public:
    virtual ~VideoReader() = default;
    // Opens a video file (through FFmpeg) or a V4L2 device; false when it cannot be opened, with
    // the decoder's reason in `error` when it gave one.
    virtual bool open(const std::string& path, bool isFile, std::string& error) = 0;
    // The next frame as the backend gives it (8-bit BGR, grey or BGRA); false at the end or when
    // nothing was read. Decoder failures may throw cv::Exception.
    virtual bool read(cv::Mat& frame) = 0;
    // What the opened source reports (0 or not finite when it does not know).
    virtual double frameRate() const = 0;
    virtual int frameWidth() const = 0;
    virtual int frameHeight() const = 0;
};

// A new reader from the video module, or nullptr with `error` set ("cannot load the video module
// PATH: why") when the module cannot be loaded. Safe from any thread.
std::unique_ptr<VideoReader> makeVideoReader(std::string& error);

// Where the video module is looked for: lib/velmora/kit_videoio.so in the running program's
// folder or the nearest folder above it (P for an installed P/bin/velmora, the build tree for a
// built program or test), else where an installation would have it. setVideoModulePath replaces
// it (an empty path restores the default).
std::filesystem::path videoModulePath();
void setVideoModulePath(const std::filesystem::path& path);

// The module's entry point: a new reader, owned by the caller.
inline constexpr const char* videoReaderEntryPoint = "kitVideoReaderCreateV2";

}  // namespace kit
