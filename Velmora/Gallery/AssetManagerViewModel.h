#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "Velmora/Gallery/AssetChange.h"
#include "Velmora/Gallery/FilterOption.h"
#include "kit/foundation/Publisher.h"
#include "kit/photos/FetchResult.h"

namespace velmora {

// The app's one model of the photo library: every image asset, newest first, kept current by
// observing the library and published as AssetChange values on the main queue. It also carries
// the gallery's active filters, which it never applies itself.
//
// The asset list and the fetch result are written from the library's queue, the user-initiated
// queue and the main queue; a lock guards them, and a generation number keeps a late main-queue
// update of the first fetch from overwriting a list that a library change has already replaced.
// Values are scheduled on the main queue under that lock, in the order the fetch result changed.
class AssetManagerViewModel : public kit::PhotoLibraryChangeObserver,
                              public std::enable_shared_from_this<AssetManagerViewModel> {
public:
    using FetchCompletion = std::function<void(const kit::AssetPtr& newest)>;

    // Creates the model and registers it with the shared photo library as a change observer
    // (held weakly by the library, so it ends with the model).
    static std::shared_ptr<AssetManagerViewModel> make();
    ~AssetManagerViewModel() override = default;

    std::vector<kit::AssetPtr> internalAssets() const;
    void setInternalAssets(std::vector<kit::AssetPtr> assets);
    std::optional<kit::FetchResult> fetchResult() const;
    void setFetchResult(std::optional<kit::FetchResult> result);
    std::unordered_set<FilterOption> activeFilter() const;
    void setActiveFilter(std::unordered_set<FilterOption> filter);
    kit::PassthroughSubject<AssetChange>& changes() { return changes_; }

    // Returns at once; fetches on the user-initiated global queue (the model held weakly). The
    // completion gets the newest asset there, before the fetch result is stored and the first
    // snapshot is published, and is not called for a library without images. It must not wait
    // for the main queue. When the library changes while the fetch runs, the fetch is taken
    // again (and the completion called again with the newest asset of the new result).
    virtual void fetchAssets(FetchCompletion completion);
    // The fetch itself, on the caller's queue.
    virtual void performFetch(FetchCompletion completion);

    // Called by the library on its own queue.
    void photoLibraryDidChange(const kit::PhotoLibraryChange& change) override;

    // Ask the library to delete the assets / flip one asset's favourite flag. The model changes
    // nothing itself: the result comes back as a library change. Outcomes are printed on the
    // main queue.
    void deleteAssets(const std::vector<kit::AssetPtr>& assets);
    void toggleFavorite(const kit::AssetPtr& asset);

protected:
    AssetManagerViewModel() = default;

private:
    mutable std::mutex mutex_;
    std::vector<kit::AssetPtr> internalAssets_;
    std::optional<kit::FetchResult> fetchResult_;
    std::unordered_set<FilterOption> activeFilter_{FilterOption::all};
    kit::PassthroughSubject<AssetChange> changes_;
    uint64_t generation_ = 0;         // of the latest list computed
    uint64_t appliedGeneration_ = 0;  // of the list held in internalAssets_
    // Fetches under way; a library change that arrives meanwhile may be missing from their result
    // (and, before the first result, has nothing to apply to), so it makes them fetch again.
    int fetchesInFlight_ = 0;
    bool changedDuringFetch_ = false;
};

}  // namespace velmora
