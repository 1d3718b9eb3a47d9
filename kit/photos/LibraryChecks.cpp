// What the library accepts: a new asset's resources read and checked, and their files named,
// before anything of the asset is written.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "kit/imageio/DecodeLimits.h"
#include "kit/imageio/ExifMetadata.h"
#include "kit/imageio/ImageCoding.h"
#include "kit/photos/LibraryInternals.h"
#include "kit/photos/PhotoLibrary.h"
#include "kit/photos/UTType.h"

namespace fs = std::filesystem;

namespace kit {

std::optional<std::string> resourceHeaderProblem(AssetResourceType type, const uint8_t* head, size_t size) {
    using photos_detail::isVideoResource;
    if (isVideoResource(type) && !looksLikeMovie(head, size)) return "not a video this system knows (no movie container header)";
    if (type == AssetResourceType::audio && !looksLikeAudio(head, size))
        return "not a sound file this system knows (no audio header)";
    return std::nullopt;
}

namespace photos_detail {

std::string typeIdentifierFor(const Bytes& data, const std::string& filename, const std::string& given) {
    if (!given.empty()) return given;
    auto format = sniffImageFormat(data.data(), data.size());
    if (format == ImageFormat::jpeg) return UTType::jpeg().identifier();
    if (format == ImageFormat::png) return UTType::png().identifier();
    auto ext = fs::path(filename).extension().string();
    if (auto t = UTType::fromFilenameExtension(ext)) return t->identifier();
    if (format == ImageFormat::raw) return UTType::rawImage().identifier();
    return "public.data";
}

namespace {

using PendingResource = AssetCreationRequest::PendingResource;

// The short side a stored thumbnail has at least: enough for grid cells and quick previews.
constexpr int kThumbnailShortSide = 360;

// Checks that the whole image decodes, not only its header: a file cut short or damaged after
// its header is refused. JPEGs decode at a small scale (every compressed byte is still read);
// the small image is kept in `small` for the stored thumbnail.
std::optional<std::string> checkWholeImage(const Bytes& data, Bitmap& small) {
    ImageInfo info = readImageInfo(data);
    if (!info.ok()) return info.error;
    int wanted = std::min(info.width, info.height) >= 2 * kThumbnailShortSide ? kThumbnailShortSide : 1;
    DecodeResult decoded = decodeImage(data, wanted, wanted);
    if (!decoded.ok()) return decoded.error;
    if (decoded.warning.find("Premature end") != std::string::npos) return "the file is cut short (" + decoded.warning + ")";
    if (wanted == kThumbnailShortSide && info.format == ImageFormat::jpeg) small = std::move(decoded.bitmap);
    return std::nullopt;
}

Bytes headOf(const Bytes& data) {
    return Bytes(data.begin(), data.begin() + std::min<size_t>(data.size(), kResourceHeaderBytes));
}

// Takes the resource's bytes into `r`: given in memory, or read from its file (photographs), or
// its file opened to be copied later (videos, sound) and only its first bytes read. `head` gets
// the first bytes either way. Why it could not, otherwise.
std::optional<std::string> readResource(PendingResource& pending, PreparedResource& r, Bytes& head) {
    if (pending.data) {
        // Taken, not copied: a change is applied once, and a photograph is megabytes.
        r.data = std::move(*pending.data);
        head = headOf(r.data);
        return std::nullopt;
    }
    r.source = std::make_shared<RegularFile>(RegularFile::open(pending.fileURL));
    if (!r.source->ok()) return "could not read " + pending.fileURL.string() + ": " + r.source->error();
    if (isPhotoResource(pending.type)) {
        auto text = r.source->readAll(DecodeLimits::maxImageFileBytes);
        if (!text) return r.source->error();
        r.data.assign(text->begin(), text->end());
        r.source.reset();
        head = headOf(r.data);
        return std::nullopt;
    }
    if (auto refusal = fileSizeRefusal(r.source->size(), DecodeLimits::maxMovieFileBytes)) return *refusal;
    head.resize(kResourceHeaderBytes);
    ssize_t n = ::pread(r.source->fd(), head.data(), head.size(), 0);
    head.resize(size_t(std::max<ssize_t>(n, 0)));
    return std::nullopt;
}

// Why the resource's content cannot be taken: a photograph that does not decode whole (a RAW
// file must at least tell its size; its preview may be missing), a video or sound without its
// header.
std::optional<std::string> contentProblem(AssetResourceType type, PreparedResource& r, const Bytes& head) {
    if (!isPhotoResource(type)) return resourceHeaderProblem(type, head.data(), head.size());
    if (sniffImageFormat(r.data.data(), r.data.size()) == ImageFormat::raw) {
        std::string error;
        auto props = readImageProperties(r.data, &error);
        if (props.is_object() && !props.contains(kCGImagePropertyPixelWidth)) error = "no image in the file";
        if (!error.empty()) return "the RAW file is unreadable: " + error;
    } else if (auto why = checkWholeImage(r.data, r.small)) {
        return "the image is unreadable: " + *why;
    }
    return std::nullopt;
}

// The asset's media type from its resources, and its size and orientation from its primary
// photograph: the `photo` resource, else the first photograph that can be read.
void noteResourceInAsset(AssetResourceType type, const PreparedResource& r, Asset& a, bool& havePrimary) {
    if (isPhotoResource(type)) {
        bool primary = type == AssetResourceType::photo || !havePrimary;
        a.mediaType = AssetMediaType::image;
        if (primary) {
            ImageInfo info = readImageInfo(r.data);
            if (info.ok()) {
                a.orientation = info.orientation;
                a.pixelWidth = info.orientation >= 5 ? info.height : info.width;
                a.pixelHeight = info.orientation >= 5 ? info.width : info.height;
                havePrimary = type == AssetResourceType::photo;
            }
        }
    } else if (isVideoResource(type)) {
        if (a.mediaType == AssetMediaType::unknown) a.mediaType = AssetMediaType::video;
    } else if (type == AssetResourceType::audio) {
        if (a.mediaType == AssetMediaType::unknown) a.mediaType = AssetMediaType::audio;
    }
}

}  // namespace

std::optional<PhotosError> prepareNewAsset(AssetCreationRequest& request, const fs::path& originals, PreparedAsset& p) {
    p.asset = std::make_shared<Asset>();
    auto& a = *p.asset;
    a.localIdentifier = request.placeholderLocalIdentifier();
    p.folderName = folderFromIdentifier(a.localIdentifier);
    a.creationDate = request.creationDate ? request.creationDate : std::optional<Date>(Date::now());
    a.isFavorite = request.favorite;
    a.mediaSubtypes = request.mediaSubtypes;
    a.revision = 1;
    if (request.pendingResources().empty())
        return makeError(PhotosError::invalidResource, "A new asset needs at least one resource.");
    std::set<std::string> usedNames;
    bool havePrimary = false;
    for (auto& pending : request.pendingResources()) {
        PreparedResource r;
        std::string original = pending.options.originalFilename;
        if (original.empty() && !pending.fileURL.empty()) original = pending.fileURL.filename().string();
        auto refuse = [&](const std::string& why) {
            return makeError(PhotosError::invalidResource,
                             (original.empty() ? std::string("A resource of the new asset") : original) + ": " + why);
        };
        Bytes head;
        if (auto why = readResource(pending, r, head)) return refuse(*why);
        const uint64_t size = r.source ? r.source->size() : r.data.size();
        if (size == 0) return makeError(PhotosError::invalidResource, "A resource of the new asset is empty.");
        r.resource.uniformTypeIdentifier = typeIdentifierFor(head, original, pending.options.uniformTypeIdentifier);
        if (original.empty()) {
            auto type = UTType::fromIdentifier(r.resource.uniformTypeIdentifier);
            std::string ext = type ? type->preferredFilenameExtension() : "";
            for (auto& ch : ext) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            original = "IMG_" + p.folderName.substr(0, 8) + (ext.empty() ? "" : "." + ext);
        }
        r.resource.originalFilename = original;
        r.resource.type = pending.type;
        r.resource.assetLocalIdentifier = a.localIdentifier;
        r.resource.size = size;
        std::string disk = diskNameFor(pending.type, 1, original);
        for (int n = 2; usedNames.count(disk); ++n) disk = diskNameFor(pending.type, n, original);
        usedNames.insert(disk);
        r.diskName = disk;
        r.resource.file = originals / p.folderName / disk;

        if (auto problem = contentProblem(pending.type, r, head)) return refuse(*problem);
        noteResourceInAsset(pending.type, r, a, havePrimary);
        a.resources.push_back(r.resource);
        p.resources.push_back(std::move(r));
    }
    return std::nullopt;
}

}  // namespace photos_detail
}  // namespace kit
