#include "kit/capture/FrameSource.h"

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

std::optional<FrameSourceProbe> probeFrameSource(const CameraSourceSpec& spec) {
    if (spec.kind == CameraSourceSpec::Kind::synthetic) return std::nullopt;
    return VideoCaptureFrameSource::probe(spec);
}

}  // namespace kit
