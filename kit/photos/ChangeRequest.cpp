#include "kit/photos/ChangeRequest.h"

#include "kit/foundation/Fatal.h"
#include "kit/foundation/Files.h"

namespace kit {
namespace {
thread_local ChangeTransaction* currentTransaction = nullptr;

ChangeTransaction& requireTransaction(const char* what) {
    if (!currentTransaction)
        kit::fatal(std::string(what) + " can only be called inside a photo library change block");
    return *currentTransaction;
}
}  // namespace

ChangeTransaction* ChangeTransaction::current() { return currentTransaction; }
ChangeTransaction::Scope::Scope(ChangeTransaction* t) : previous_(currentTransaction) { currentTransaction = t; }
ChangeTransaction::Scope::~Scope() { currentTransaction = previous_; }

AssetCreationRequest::AssetCreationRequest() : localIdentifier_(makeUUID() + "/L0/001") {}

std::shared_ptr<AssetCreationRequest> AssetCreationRequest::creationRequestForAsset() {
    auto& t = requireTransaction("AssetCreationRequest::creationRequestForAsset");
    auto request = std::shared_ptr<AssetCreationRequest>(new AssetCreationRequest());
    t.creations.push_back(request);
    return request;
}

void AssetCreationRequest::addResource(AssetResourceType type, Bytes data, const AssetResourceCreationOptions& options) {
    resources_.push_back({type, std::move(data), {}, options});
}

void AssetCreationRequest::addResource(AssetResourceType type, const std::filesystem::path& fileURL,
                                       const AssetResourceCreationOptions& options) {
    resources_.push_back({type, std::nullopt, fileURL, options});
}

std::shared_ptr<AssetChangeRequest> AssetChangeRequest::changeRequest(const AssetPtr& asset) {
    auto& t = requireTransaction("AssetChangeRequest::changeRequest");
    if (!asset) kit::fatal("AssetChangeRequest::changeRequest needs an asset");
    auto request = std::shared_ptr<AssetChangeRequest>(new AssetChangeRequest(asset));
    t.changes.push_back(request);
    return request;
}

void AssetChangeRequest::deleteAssets(const std::vector<AssetPtr>& assets) {
    auto& t = requireTransaction("AssetChangeRequest::deleteAssets");
    for (const auto& a : assets)
        if (a) t.deletions.push_back(a);
}

}  // namespace kit
