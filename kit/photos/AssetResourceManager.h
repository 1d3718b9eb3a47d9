#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "kit/imageio/ImageProperties.h"
#include "kit/photos/Asset.h"

namespace kit {

using AssetResourceDataRequestID = int32_t;

struct AssetResourceRequestOptions {
    bool isNetworkAccessAllowed = false;  // every original is local
};

// Reads the original data of one resource in chunks on a worker thread: `dataReceived` for each
// chunk in order, then `completion` once, with an error when the file is missing, shorter than
// recorded, or unreadable (nothing is delivered after a cancel).
class AssetResourceManager {
public:
    static AssetResourceManager& defaultManager();
    AssetResourceManager() = default;

    AssetResourceDataRequestID requestData(const AssetResource& resource, const AssetResourceRequestOptions& options,
                                           std::function<void(const Bytes& chunk)> dataReceived,
                                           std::function<void(std::optional<PhotosError>)> completion);
    void cancelDataRequest(AssetResourceDataRequestID id);

    size_t chunkSize = 256 * 1024;

private:
    std::mutex mutex_;
    AssetResourceDataRequestID nextID_ = 1;
    std::set<AssetResourceDataRequestID> cancelled_;
};

}  // namespace kit
