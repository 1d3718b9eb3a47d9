#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/imageio/ImageProperties.h"
#include "kit/photos/Asset.h"

namespace kit {

struct AssetResourceCreationOptions {
    std::string originalFilename;       // kept with the resource; a name is made up when empty
    std::string uniformTypeIdentifier;  // taken from the data or the file name when empty
};

// Change requests are made inside the change block of PhotoLibrary::performChanges and take
// effect together, atomically, when the block returns. Making one anywhere else stops the app.

// Adds a new asset made of one or more resources (for example a JPEG as `photo` and the RAW
// of the same shot as `alternatePhoto`).
class AssetCreationRequest {
public:
    static std::shared_ptr<AssetCreationRequest> creationRequestForAsset();

    void addResource(AssetResourceType type, Bytes data, const AssetResourceCreationOptions& options = {});
    void addResource(AssetResourceType type, const std::filesystem::path& fileURL,
                     const AssetResourceCreationOptions& options = {});

    // The identifier the asset will have once the change has been applied.
    const std::string& placeholderLocalIdentifier() const { return localIdentifier_; }

    std::optional<Date> creationDate;  // now, when not set
    bool favorite = false;
    unsigned mediaSubtypes = 0;  // e.g. AssetMediaSubtypePhotoScreenshot for an imported screenshot

    struct PendingResource {
        AssetResourceType type;
        std::optional<Bytes> data;
        std::filesystem::path fileURL;
        AssetResourceCreationOptions options;
    };
    const std::vector<PendingResource>& pendingResources() const { return resources_; }
    // The library applying the change takes the resources' bytes from here instead of copying them.
    std::vector<PendingResource>& pendingResources() { return resources_; }

private:
    AssetCreationRequest();
    std::string localIdentifier_;
    std::vector<PendingResource> resources_;
};

// Changes an existing asset.
class AssetChangeRequest {
public:
    static std::shared_ptr<AssetChangeRequest> changeRequest(const AssetPtr& asset);
    // Deletes the assets, after the user has confirmed it.
    static void deleteAssets(const std::vector<AssetPtr>& assets);

    void setFavorite(bool favorite) { favorite_ = favorite; }
    std::optional<bool> favorite() const { return favorite_; }
    const AssetPtr& asset() const { return asset_; }

private:
    explicit AssetChangeRequest(AssetPtr asset) : asset_(std::move(asset)) {}
    AssetPtr asset_;
    std::optional<bool> favorite_;
};

// The requests collected by one change block (library internals).
struct ChangeTransaction {
    std::vector<std::shared_ptr<AssetCreationRequest>> creations;
    std::vector<std::shared_ptr<AssetChangeRequest>> changes;
    std::vector<AssetPtr> deletions;

    bool empty() const { return creations.empty() && changes.empty() && deletions.empty(); }
    // The transaction of the change block running on this thread, or null.
    static ChangeTransaction* current();
    // Makes `t` current for the lifetime of the scope.
    class Scope {
    public:
        explicit Scope(ChangeTransaction* t);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ChangeTransaction* previous_;
    };
};

}  // namespace kit
