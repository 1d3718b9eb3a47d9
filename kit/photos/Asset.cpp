#include "kit/photos/Asset.h"

#include "kit/photos/PhotoLibrary.h"

namespace kit {

FetchResult Asset::fetchAssets(const FetchOptions& options) { return PhotoLibrary::shared()->fetchAssets(options); }

FetchResult Asset::fetchAssets(const std::vector<std::string>& localIdentifiers) {
    return PhotoLibrary::shared()->fetchAssets(localIdentifiers);
}

std::vector<AssetResource> AssetResource::assetResources(const Asset& asset) { return asset.resources; }

}  // namespace kit
