#include "kit/vision/VNImageRequestHandler.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>

#include "kit/vision/ImageLuma.h"
#include "kit/vision/ImageRegistration.h"

namespace kit {

namespace {

// What registration keeps per reference image: its model and the last estimate onto it.
struct ReferenceEntry {
    std::weak_ptr<const CIImageNode> key;
    const CIImageNode* address = nullptr;
    std::shared_ptr<RegistrationReference> model;
    std::optional<Homography> lastEstimate;  // top-down, extent-relative
    int width = 0, height = 0, reduction = 2;
};

class ReferenceCache {
public:
    static ReferenceCache& shared() {
        static ReferenceCache cache;
        return cache;
    }

    // The entry for `image`, building its model on first use. The model is built outside the
    // lock; two threads racing on a new reference may both build one, and the first one stored wins.
    std::shared_ptr<ReferenceEntry> entryFor(const CIImage& image, VNError& error, bool& ok) {
        ok = true;
        if (auto found = find(image)) return found;
        LumaPlane luma;
        std::string why;
        const int width = static_cast<int>(std::lround(image.extent().width()));
        const int height = static_cast<int>(std::lround(image.extent().height()));
        const int reduction = ImageRegistration::reductionFor(width, height);
        if (!reducedLuma(image, reduction, luma, &why)) {
            ok = false;
            error = {VNErrorInvalidImage, why};
            return nullptr;
        }
        auto entry = std::make_shared<ReferenceEntry>();
        entry->key = image.node();
        entry->address = image.node().get();
        entry->width = width;
        entry->height = height;
        entry->reduction = reduction;
        entry->model = ImageRegistration::makeReference(std::move(luma), reduction, width, height);
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& e : entries_)
            if (same(*e, image)) return e;
        entries_.push_front(entry);
        while (entries_.size() > kCapacity) entries_.pop_back();
        return entry;
    }

    std::optional<Homography> lastEstimate(const ReferenceEntry& entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        return entry.lastEstimate;
    }
    void setLastEstimate(ReferenceEntry& entry, const Homography& h) {
        std::lock_guard<std::mutex> lock(mutex_);
        entry.lastEstimate = h;
    }

private:
    static constexpr size_t kCapacity = 3;

    static bool same(const ReferenceEntry& e, const CIImage& image) {
        // The weak pointer tells a live recipe from a new one that reuses a freed address.
        return e.address == image.node().get() && !e.key.expired();
    }

    std::shared_ptr<ReferenceEntry> find(const CIImage& image) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (same(**it, image)) {
                entries_.splice(entries_.begin(), entries_, it);
                return entries_.front();
            }
        }
        return nullptr;
    }

    std::mutex mutex_;
    std::list<std::shared_ptr<ReferenceEntry>> entries_;
};

// Registers `floating` onto the reference; false with `error` when the images cannot be used.
bool performRegistration(const CIImage& reference, VNHomographicImageRegistrationRequest& request, VNError& error) {
    const CIImage& floating = request.targetedImage();
    if (reference.isEmpty() || reference.isInfinite()) {
        error = {VNErrorInvalidImage, "The reference image has no finite extent."};
        return false;
    }
    if (floating.isEmpty() || floating.isInfinite()) {
        error = {VNErrorInvalidImage, "The targeted image has no finite extent."};
        return false;
    }
    const Rect re = reference.extent(), fe = floating.extent();
    if (std::lround(re.width()) != std::lround(fe.width()) || std::lround(re.height()) != std::lround(fe.height())) {
        error = {VNErrorInvalidOperation, "The reference and targeted images differ in size."};
        return false;
    }
    bool ok = true;
    auto& cache = ReferenceCache::shared();
    auto entry = cache.entryFor(reference, error, ok);
    if (!ok) return false;
    thread_local LumaPlane luma;  // reused from frame to frame on each thread
    std::string why;
    if (!reducedLuma(floating, entry->reduction, luma, &why)) {
        error = {VNErrorInvalidImage, why};
        return false;
    }
    RegistrationResult result = ImageRegistration::registerFrame(*entry->model, luma, cache.lastEstimate(*entry));
    if (!result.floatingToReference) return true;  // nothing found: no results, no error
    cache.setLastEstimate(*entry, *result.floatingToReference);

    // Top-down, extent-relative → Core Image coordinates of each image's own extent.
    Homography local = result.floatingToReference->flippedVertically(entry->height);
    Homography h = (Homography::translation(re.minX(), re.minY()) * local *
                    Homography::translation(-fe.minX(), -fe.minY()))
                       .normalized();
    auto observation = std::make_shared<VNHomographicImageAlignmentObservation>();
    observation->warpTransform = h.toSimd();
    observation->confidence = static_cast<float>(std::clamp(result.correlation, 0.0, 1.0));
    request.setResults({observation});
    return true;
}

}  // namespace

VNImageRequestHandler::VNImageRequestHandler(CIImage image, VNImageOption options)
    : image_(std::move(image)), options_(std::move(options)) {}

bool VNImageRequestHandler::performRequests(const std::vector<std::shared_ptr<VNRequest>>& requests, VNError* error) {
    bool allOk = true;
    for (const auto& request : requests) {
        if (!request) continue;
        request->setResults({});
        VNError failure;
        bool ok;
        if (auto* registration = dynamic_cast<VNHomographicImageRegistrationRequest*>(request.get())) {
            ok = performRegistration(image_, *registration, failure);
        } else {
            failure = {VNErrorUnsupportedRequest, "The request is not supported."};
            ok = false;
        }
        if (request->completionHandler()) request->completionHandler()(*request, ok ? nullptr : &failure);
        if (!ok && allOk) {
            allOk = false;
            if (error) *error = failure;
        }
    }
    return allOk;
}

}  // namespace kit
