#include "kit/photos/AssetResourceManager.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kit/foundation/Console.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Files.h"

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
        // Only a regular file, read up to the size it had when opened: a device or a pipe put in
        // its place never ends or never answers.
        RegularFile in = RegularFile::open(resource.file);
        if (!in.ok())
            return fail(PhotosError::missingResource, "the original file " + resource.file.string() +
                                                          (in.errorNumber() == ENOENT ? " is missing" : " cannot be read: " + in.error()));
        uint64_t total = 0;
        Bytes chunk(chunkSize);
        while (total < in.size()) {
            ssize_t n = ::pread(in.fd(), chunk.data(), size_t(std::min<uint64_t>(chunk.size(), in.size() - total)), off_t(total));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(PhotosError::internalError, "the original file could not be read: " + std::string(std::strerror(errno)));
            if (n == 0) break;
            if (cancelled()) return;
            total += uint64_t(n);
            if (dataReceived) dataReceived(Bytes(chunk.begin(), chunk.begin() + n));
        }
        if (resource.size && total != resource.size)
            return fail(PhotosError::invalidResource, "the original file is damaged (" + std::to_string(total) + " of " +
                                                          std::to_string(resource.size) + " bytes)");
        if (!cancelled() && completion) completion(std::nullopt);
    });
    return id;
}

}  // namespace kit
