#include "kit/photos/UTType.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

namespace kit {
namespace {

struct TypeEntry {
    const char* identifier;
    const char* parent;  // nullptr for a root
    std::vector<const char*> extensions;
};

const std::vector<TypeEntry>& table() {
    static const std::vector<TypeEntry> t = {
        {"public.data", nullptr, {}},
        {"public.content", nullptr, {}},
        {"public.image", "public.data", {}},
        {"public.jpeg", "public.image", {"jpg", "jpeg", "jpe"}},
        {"public.png", "public.image", {"png"}},
        {"public.heic", "public.image", {"heic"}},
        {"public.tiff", "public.image", {"tif", "tiff"}},
        {"public.camera-raw-image", "public.image", {}},
        {"com.adobe.raw-digital-negative", "public.camera-raw-image", {"dng"}},
        {"com.canon.cr2-raw-image", "public.camera-raw-image", {"cr2"}},
        {"com.canon.cr3-raw-image", "public.camera-raw-image", {"cr3"}},
        {"com.nikon.raw-image", "public.camera-raw-image", {"nef"}},
        {"com.nikon.nrw-raw-image", "public.camera-raw-image", {"nrw"}},
        {"com.sony.arw-raw-image", "public.camera-raw-image", {"arw"}},
        {"com.fuji.raw-image", "public.camera-raw-image", {"raf"}},
        {"com.olympus.or-raw-image", "public.camera-raw-image", {"orf"}},
        {"com.panasonic.rw2-raw-image", "public.camera-raw-image", {"rw2"}},
        {"com.pentax.raw-image", "public.camera-raw-image", {"pef"}},
        {"public.audiovisual-content", "public.data", {}},
        {"public.movie", "public.audiovisual-content", {}},
        {"com.apple.quicktime-movie", "public.movie", {"mov", "qt"}},
        {"public.mpeg-4", "public.movie", {"mp4", "m4v"}},
        {"public.avi", "public.movie", {"avi"}},
        {"org.webmproject.webm", "public.movie", {"webm"}},
        {"org.matroska.mkv", "public.movie", {"mkv"}},
        {"public.audio", "public.audiovisual-content", {}},
        {"public.mp3", "public.audio", {"mp3"}},
        {"com.apple.m4a-audio", "public.audio", {"m4a"}},
        {"com.microsoft.waveform-audio", "public.audio", {"wav"}},
    };
    return t;
}

const TypeEntry* find(const std::string& identifier) {
    for (const auto& e : table())
        if (identifier == e.identifier) return &e;
    return nullptr;
}

}  // namespace

std::optional<UTType> UTType::fromIdentifier(const std::string& identifier) {
    if (!find(identifier)) return std::nullopt;
    return UTType(identifier);
}

std::optional<UTType> UTType::fromFilenameExtension(const std::string& extension) {
    std::string ext = extension;
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& e : table())
        for (const char* x : e.extensions)
            if (ext == x) return UTType(e.identifier);
    return std::nullopt;
}

UTType UTType::image() { return UTType("public.image"); }
UTType UTType::jpeg() { return UTType("public.jpeg"); }
UTType UTType::png() { return UTType("public.png"); }
UTType UTType::heic() { return UTType("public.heic"); }
UTType UTType::rawImage() { return UTType("public.camera-raw-image"); }
UTType UTType::movie() { return UTType("public.movie"); }
UTType UTType::audio() { return UTType("public.audio"); }

bool UTType::conforms(const UTType& other) const {
    for (const TypeEntry* e = find(identifier_); e; e = e->parent ? find(e->parent) : nullptr)
        if (other.identifier_ == e->identifier) return true;
    return false;
}

std::string UTType::preferredFilenameExtension() const {
    const TypeEntry* e = find(identifier_);
    return e && !e->extensions.empty() ? e->extensions.front() : "";
}

}  // namespace kit
