#include "kit/capture/FrameSource.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "kit/capture/SyntheticFrameSource.h"
#include "kit/capture/VideoCaptureFrameSource.h"

namespace kit {

std::optional<CameraSourceSpec> CameraSourceSpec::parse(const std::string& text, std::string* error) {
    CameraSourceSpec spec;
    if (text.empty() || text == "synthetic") return spec;
    auto prefixed = [&](const std::string& prefix, Kind kind) -> bool {
        if (text.rfind(prefix, 0) != 0) return false;
        spec.kind = kind;
        spec.path = text.substr(prefix.size());
        return true;
    };
    if ((prefixed("file:", Kind::file) || prefixed("v4l2:", Kind::v4l2)) && !spec.path.empty()) return spec;
    if (error)
        *error = "unknown camera \"" + text + "\" (expected synthetic, file:PATH or v4l2:/dev/videoN)";
    return std::nullopt;
}

std::string CameraSourceSpec::text() const {
    switch (kind) {
        case Kind::synthetic: return "synthetic";
        case Kind::file: return "file:" + path;
        case Kind::v4l2: return "v4l2:" + path;
    }
    return "synthetic";
}

std::shared_ptr<FrameSource> makeFrameSource(const CameraSourceSpec& spec) {
    if (spec.kind == CameraSourceSpec::Kind::synthetic) return std::make_shared<SyntheticFrameSource>();
    return std::make_shared<VideoCaptureFrameSource>(spec);
}

std::string checkCameraSource(const std::string& text) {
    std::string error;
    auto spec = CameraSourceSpec::parse(text, &error);
    if (!spec) return error;
    if (spec->kind == CameraSourceSpec::Kind::synthetic) return {};
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path = spec->path;
    const bool isFile = spec->kind == CameraSourceSpec::Kind::file;
    auto status = fs::status(path, ec);
    if (!fs::exists(status)) return (isFile ? "the video file " : "the device ") + spec->path + " does not exist";
    if (isFile && !fs::is_regular_file(status)) return spec->path + " is not a file";
    if (!isFile && !fs::is_character_file(status)) return spec->path + " is not a video device";
    // The system's own reason (permissions, a device in use elsewhere) says more than the decoder's.
    int fd = ::open(spec->path.c_str(), (isFile ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "cannot open " + spec->path + ": " + std::strerror(errno);
    ::close(fd);
    std::string moduleError, reason;
    const auto probe = VideoCaptureFrameSource::probe(*spec, &moduleError, &reason);
    if (!moduleError.empty()) return moduleError;
    if (!probe)
        return (isFile ? "the file " + spec->path + " is not a video that can be decoded"
                       : "the device " + spec->path + " delivers no video frames") +
               (reason.empty() ? std::string() : " (" + reason + ")");
    return {};
}

std::optional<FrameSourceProbe> probeFrameSource(const CameraSourceSpec& spec) {
    if (spec.kind == CameraSourceSpec::Kind::synthetic) return std::nullopt;
    return VideoCaptureFrameSource::probe(spec);
}

}  // namespace kit
