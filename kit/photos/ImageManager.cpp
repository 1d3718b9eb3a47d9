/*
 * Produces upright bitmaps of assets at a requested size, trying the memory cache first, then the
 * stored thumbnail, then the original file. requestImage registers an id and calls run either
 * inline or on a global user-initiated queue. run may deliver degraded images before the final one
 * and checks for cancellation before each delivery. Every path of run ends in finish, which
 * forgets the id. One mutex guards the id counter, the active and cancelled sets, and the LRU
 * cache, whose keys combine the asset identifier, its revision and the pixel size.
 */
#include "kit/photos/ImageManager.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "kit/foundation/Console.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/imageio/DecodeLimits.h"
#include "kit/imageio/ImageCoding.h"

namespace kit {
namespace {

// Resource types are tried in priority order, so a photo resource wins over a full-size one even
// when it is listed after it.
const AssetResource* primaryImageResource(const Asset& asset) {
    for (auto type : {AssetResourceType::photo, AssetResourceType::fullSizePhoto, AssetResourceType::alternatePhoto,
                      AssetResourceType::adjustmentBasePhoto})
        for (const auto& r : asset.resources)
            if (r.type == type) return &r;
    return nullptr;
}

// Because the key includes the revision, an edited asset never hits images cached before the edit.
std::string assetKey(const Asset& a) { return a.localIdentifier + "#" + std::to_string(a.revision); }

}  // namespace

ImageManager& ImageManager::defaultManager() {
    static ImageManager* manager = new ImageManager();
    return *manager;
}

Size ImageManager::resultSize(const Asset& asset, Size target, ImageContentMode mode) {
    double W = asset.pixelWidth, H = asset.pixelHeight;
    // Without known pixel dimensions there is nothing to scale against, so the target itself is
    // returned.
    if (W <= 0 || H <= 0) return target.width > 0 ? target : Size{0, 0};
    if (target.width <= 0 || target.height <= 0) return {W, H};
    // Example: a 4000×3000 asset asked for 400×400 gives s = 0.1 and 400×300 with aspect fit, or s
    // ≈ 0.133 and 533×400 with aspect fill. s is capped at 1, so nothing is upscaled.
    double sx = target.width / W, sy = target.height / H;
    double s = std::min(1.0, mode == ImageContentMode::aspectFit ? std::min(sx, sy) : std::max(sx, sy));
    return {std::max(1.0, std::round(W * s)), std::max(1.0, std::round(H * s))};
}

ImageRequestID ImageManager::requestImage(const AssetPtr& asset, Size targetSize, ImageContentMode contentMode,
                                          const ImageRequestOptions& options, ResultHandler resultHandler) {
    ImageRequestID id;
    {
        std::lock_guard lock(mutex_);
        id = nextID_++;
        if (nextID_ <= 0) nextID_ = 1;
        // The id is marked active before any work starts, so a cancel made right after this call
        // is recorded even if the worker has not run yet.
        active_.insert(id);
    }
    if (options.isSynchronous) {
        run(id, asset, targetSize, contentMode, options, resultHandler);
        return id;
    }
    DispatchQueue::global(QoS::userInitiated).async([this, id, asset, targetSize, contentMode, options, resultHandler] {
        run(id, asset, targetSize, contentMode, options, resultHandler);
    });
    return id;
}

void ImageManager::cancelImageRequest(ImageRequestID id) {
    std::lock_guard lock(mutex_);
    // Cancels for unknown or already finished ids are dropped, so cancelled_ only holds ids that
    // finish will later erase.
    if (active_.count(id)) cancelled_.insert(id);
}

bool ImageManager::isCancelled(ImageRequestID id) {
    std::lock_guard lock(mutex_);
    return cancelled_.count(id) > 0;
}

void ImageManager::finish(ImageRequestID id) {
    std::lock_guard lock(mutex_);
    active_.erase(id);
    cancelled_.erase(id);
}

void ImageManager::run(ImageRequestID id, AssetPtr asset, Size target, ImageContentMode mode,
                       ImageRequestOptions options, const ResultHandler& handler) {
    auto deliver = [&](ImagePtr image, bool degraded, std::optional<PhotosError> error) {
        if (isCancelled(id) || !handler) return;
        ImageResultInfo info;
        info.requestID = id;
        info.isDegraded = degraded;
        info.error = std::move(error);
        handler(std::move(image), info);
    };
    auto fail = [&](int code, const std::string& why) {
        print("Photo library: could not load the image of asset " + (asset ? asset->localIdentifier : "(none)") +
              ": " + why);
        deliver(nullptr, false, PhotosError{code, why});
        finish(id);
    };
    if (isCancelled(id)) return finish(id);
    if (!asset) return fail(PhotosError::invalidResource, "no asset was given");
    const AssetResource* resource = primaryImageResource(*asset);
    if (!resource) return fail(PhotosError::invalidResource, "the asset has no still image");

    Size size = resultSize(*asset, target, mode);
    int fw = int(size.width), fh = int(size.height);
    std::string key = assetKey(*asset) + "|" + std::to_string(fw) + "x" + std::to_string(fh);
    if (auto hit = cached(key)) {
        deliver(hit, false, std::nullopt);
        return finish(id);
    }
    // Example: for a 4000×3000 original, a 400×300 request stays within one eighth in both
    // directions and is cheap. A 1000×750 request gives 8000 > 4000, so it needs a full decode,
    // and only then is a degraded image sent first.
    const bool fullDecode = fw * 8 > asset->pixelWidth || fh * 8 > asset->pixelHeight;
    const bool wantsDegraded = !options.isSynchronous &&
                               options.deliveryMode != ImageRequestOptions::DeliveryMode::highQualityFormat && fullDecode;
    if (wantsDegraded) {
        // The widest cached image of the same asset revision serves as the degraded image, and
        // fast format stops after it.
        if (auto quick = anyCached(*asset)) {
            deliver(quick, true, std::nullopt);
            if (options.deliveryMode == ImageRequestOptions::DeliveryMode::fastFormat) return finish(id);
        }
    }

    // A request larger than the screen gets a screen-sized degraded picture (decoded from the
    // original below), so what shows first already looks sharp on the phone.
    auto& device = SimulatedDevice::shared();
    const double pixelsPerPoint = std::max(1.0, device.number("screenScale"));
    const Size screen = resultSize(*asset, Size{device.number("screenWidth") * pixelsPerPoint,
                                                device.number("screenHeight") * pixelsPerPoint},
                                   ImageContentMode::aspectFit);
    const bool largerThanScreen = screen.width < fw || screen.height < fh;

    // The stored thumbnail serves every request it is large enough for, and otherwise makes the
    // quick degraded image of smaller requests.
    if (!asset->thumbnailFile.empty()) {
        if (auto thumbText = readFile(asset->thumbnailFile, DecodeLimits::maxImageFileBytes)) {
            Bytes thumb(thumbText->begin(), thumbText->end());
            ImageInfo info = readImageInfo(thumb);
            // A thumbnail at least as large as the request in both dimensions gives the final
            // image. If that decode reports a warning, the request falls through to the original.
            if (info.ok() && info.width >= fw && info.height >= fh) {
                DecodeResult small = decodeImage(thumb, fw, fh);
                if (small.ok() && small.warning.empty()) {
                    Bitmap b = small.bitmap.width == fw && small.bitmap.height == fh ? std::move(small.bitmap)
                                                                                    : resizedBitmap(small.bitmap, fw, fh);
                    auto image = std::make_shared<const Bitmap>(std::move(b));
                    store(key, assetKey(*asset), image);
                    deliver(image, false, std::nullopt);
                    return finish(id);
                }
            } else if (info.ok() && wantsDegraded && !anyCached(*asset) && !largerThanScreen) {
                DecodeResult small = decodeImage(thumb);
                if (small.ok()) {
                    auto img = std::make_shared<const Bitmap>(std::move(small.bitmap));
                    store(assetKey(*asset) + "|" + std::to_string(img->width) + "x" + std::to_string(img->height),
                          assetKey(*asset), img);
                    deliver(img, true, std::nullopt);
                    if (options.deliveryMode == ImageRequestOptions::DeliveryMode::fastFormat) return finish(id);
                }
            }
        }
    }

    std::string readError;
    int readErrno = 0;
    auto text = readFile(resource->file, DecodeLimits::maxImageFileBytes, &readError, &readErrno);
    if (!text)
        return fail(PhotosError::missingResource, "the original file " + resource->file.string() +
                                                      (readErrno == ENOENT ? " is missing" : " cannot be read: " + readError));
    Bytes data(text->begin(), text->end());
    // The text buffer is released once copied into `data`, so only one copy of the original stays
    // in memory during decoding.
    text.reset();
    if (isCancelled(id)) return finish(id);

    // EXIF orientations 5 to 8 turn the picture a quarter turn. The decode size is therefore asked
    // with width and height swapped, so the result is fw×fh once oriented.
    bool swap = asset->orientation >= 5;
    // Only JPEG originals get a quick decode, and only when no cached image of this revision could
    // already serve as the degraded one.
    if (wantsDegraded && !anyCached(*asset) && sniffImageFormat(data.data(), data.size()) == ImageFormat::jpeg) {
        // Small requests take the smallest quick decode.
        int qw = 1, qh = 1;
        if (largerThanScreen) qw = int(screen.width), qh = int(screen.height);
        DecodeResult quick = decodeImage(data, swap ? qh : qw, swap ? qw : qh);
        if (quick.ok()) {
            auto img = std::make_shared<const Bitmap>(orientedBitmap(quick.bitmap, asset->orientation));
            store(assetKey(*asset) + "|" + std::to_string(img->width) + "x" + std::to_string(img->height), assetKey(*asset), img);
            deliver(img, true, std::nullopt);
            if (options.deliveryMode == ImageRequestOptions::DeliveryMode::fastFormat) return finish(id);
        }
    }
    if (isCancelled(id)) return finish(id);
    DecodeResult decoded = decodeImage(data, swap ? fh : fw, swap ? fw : fh);
    if (!decoded.ok()) return fail(PhotosError::invalidResource, decoded.error);
    // Upright pictures are taken as decoded: a full-size one is 48 MB that a copy would touch again.
    Bitmap upright = asset->orientation >= 2 && asset->orientation <= 8 ? orientedBitmap(decoded.bitmap, asset->orientation)
                                                                       : std::move(decoded.bitmap);
    // Any size other than fw×fh, after decoding and orientation, is scaled to match, so the size
    // in the cache key is the image's real size.
    if (upright.width != fw || upright.height != fh) upright = resizedBitmap(upright, fw, fh);
    auto image = std::make_shared<const Bitmap>(std::move(upright));
    store(key, assetKey(*asset), image);
    deliver(image, false, std::nullopt);
    finish(id);
}

ImagePtr ImageManager::cached(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    // splice moves the hit to the front without invalidating list iterators, so index_ stays
    // correct.
    lru_.splice(lru_.begin(), lru_, it->second);
    return it->second->image;
}

ImagePtr ImageManager::anyCached(const Asset& asset) {
    std::lock_guard lock(mutex_);
    std::string k = assetKey(asset);
    ImagePtr best;
    for (const auto& e : lru_)
        if (e.assetKey == k && (!best || e.image->width > best->width)) best = e.image;
    return best;
}

void ImageManager::store(const std::string& key, const std::string& owner, ImagePtr image) {
    std::lock_guard lock(mutex_);
    size_t bytes = image->pixels.size();
    // An image larger than the whole budget is not cached at all.
    if (bytes > cacheBudgetBytes) return;
    if (auto it = index_.find(key); it != index_.end()) {
        cacheBytes_ -= it->second->image->pixels.size();
        lru_.erase(it->second);
        index_.erase(it);
    }
    lru_.push_front({key, owner, std::move(image)});
    index_[key] = lru_.begin();
    cacheBytes_ += bytes;
    // Eviction runs from the least recently used end. The new entry always survives: if it is left
    // alone, the total is its own size, which is within the budget.
    while (cacheBytes_ > cacheBudgetBytes && !lru_.empty()) {
        cacheBytes_ -= lru_.back().image->pixels.size();
        index_.erase(lru_.back().key);
        lru_.pop_back();
    }
}

size_t ImageManager::cachedBytes() {
    std::lock_guard lock(mutex_);
    return cacheBytes_;
}

void ImageManager::clearCache() {
    std::lock_guard lock(mutex_);
    lru_.clear();
    index_.clear();
    cacheBytes_ = 0;
}

}  // namespace kit
