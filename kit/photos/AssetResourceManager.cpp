#include "kit/photos/AssetResourceManager.h"

#include <fstream>

#include "kit/foundation/Console.h"
#include "kit/foundation/DispatchQueue.h"

namespace kit {

AssetResourceManager& AssetResourceManager::defaultManager() {
    static AssetResourceManager* manager = new AssetResourceManager();
    return *manager;
}

void AssetResourceManager::cancelDataRequest(AssetResourceDataRequestID id) {
    std::lock_guard lock(mutex_);
    cancelled_.insert(id);
}

AssetResourceDataRequestID AssetResourceManager::requestData(const AssetResource& resource,
                                                             const AssetResourceRequestOptions&,
                                                             std::function<void(const Bytes&)> dataReceived,
                                                             std::function<void(std::optional<PhotosError>)> completion) {
    AssetResourceDataRequestID id;
    {
        std::lock_guard lock(mutex_);
        id = nextID_++;
    }
    DispatchQueue::global(QoS::userInitiated).async([this, id, resource, dataReceived, completion] {
        auto cancelled = [&] {
            std::lock_guard lock(mutex_);
            return cancelled_.erase(id) > 0;
        };
        auto fail = [&](int code, const std::string& why) {
            print("Photo library: could not read " + resource.originalFilename + " of asset " +
                  resource.assetLocalIdentifier + ": " + why);
            if (!cancelled() && completion) completion(PhotosError{code, why});
        };
        std::ifstream in(resource.file, std::ios::binary);
        if (!in) return fail(PhotosError::missingResource, "the original file " + resource.file.string() + " is missing");
        uint64_t total = 0;
        Bytes chunk(chunkSize);
        while (in) {
            in.read(reinterpret_cast<char*>(chunk.data()), std::streamsize(chunk.size()));
            auto n = in.gcount();
            if (n <= 0) break;
            if (cancelled()) return;
            total += uint64_t(n);
            if (dataReceived) dataReceived(Bytes(chunk.begin(), chunk.begin() + n));
        }
        if (in.bad()) return fail(PhotosError::internalError, "the original file could not be read");
        if (resource.size && total != resource.size)
            return fail(PhotosError::invalidResource, "the original file is damaged (" + std::to_string(total) + " of " +
                                                          std::to_string(resource.size) + " bytes)");
        if (!cancelled() && completion) completion(std::nullopt);
    });
    return id;
}

}  // namespace kit
