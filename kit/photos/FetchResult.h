#pragma once
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "kit/photos/Asset.h"
#include "kit/photos/FetchOptions.h"

namespace kit {

using IndexSet = std::set<size_t>;

// An ordered, immutable list of assets together with the options that produced it, so that a
// library change can tell how this particular list changed.
class FetchResult {
public:
    FetchResult() : assets_(std::make_shared<const std::vector<AssetPtr>>()) {}
    FetchResult(std::vector<AssetPtr> assets, FetchOptions options)
        : assets_(std::make_shared<const std::vector<AssetPtr>>(std::move(assets))), options_(std::move(options)) {}

    size_t count() const { return assets_->size(); }
    AssetPtr objectAtIndex(size_t index) const { return assets_->at(index); }
    AssetPtr firstObject() const { return assets_->empty() ? nullptr : assets_->front(); }
    AssetPtr lastObject() const { return assets_->empty() ? nullptr : assets_->back(); }
    // The assets at the given indices, in ascending index order.
    std::vector<AssetPtr> objectsAtIndexes(const IndexSet& indexes) const {
        std::vector<AssetPtr> out;
        out.reserve(indexes.size());
        for (size_t i : indexes) out.push_back(assets_->at(i));
        return out;
    }
    // Calls `body(asset, index, stop)` in order until it sets `stop`.
    void enumerateObjects(const std::function<void(const AssetPtr&, size_t, bool&)>& body) const {
        bool stop = false;
        for (size_t i = 0; i < assets_->size() && !stop; ++i) body((*assets_)[i], i, stop);
    }
    const std::vector<AssetPtr>& assets() const { return *assets_; }
    const FetchOptions& options() const { return options_; }
    // True when both are the same list object (not merely equal contents).
    bool isSameResult(const FetchResult& other) const { return assets_ == other.assets_; }

private:
    std::shared_ptr<const std::vector<AssetPtr>> assets_;
    FetchOptions options_;
};

// How one fetch result changed. An absent index set means no index of that kind.
struct FetchResultChangeDetails {
    FetchResult fetchResultBeforeChanges;
    FetchResult fetchResultAfterChanges;
    bool hasIncrementalChanges = true;
    std::optional<IndexSet> removedIndexes;   // in the result before the change
    std::optional<IndexSet> insertedIndexes;  // in the result after the change
    std::optional<IndexSet> changedIndexes;   // in the result after the change
};

// One change of the photo library. It answers, for any fetch result, how that result changed,
// or nothing when the change does not concern it.
class PhotoLibraryChange {
public:
    using DetailsFunction = std::function<std::optional<FetchResultChangeDetails>(const FetchResult&)>;
    explicit PhotoLibraryChange(DetailsFunction details) : details_(std::move(details)) {}

    std::optional<FetchResultChangeDetails> changeDetails(const FetchResult& result) const {
        return details_ ? details_(result) : std::nullopt;
    }

    // Details computed by running `before`'s options again over `library` (every asset of the
    // library after the change). When the surviving assets changed their relative order, or when
    // `major` is set (the library was rebuilt), the details are not incremental.
    static std::optional<FetchResultChangeDetails> details(const FetchResult& before,
                                                           const std::vector<AssetPtr>& library, bool major);

private:
    DetailsFunction details_;
};

// Receives the library's changes on the library's own queue.
class PhotoLibraryChangeObserver {
public:
    virtual ~PhotoLibraryChangeObserver() = default;
    virtual void photoLibraryDidChange(const PhotoLibraryChange& change) = 0;
};

// The assets of `library` that pass `options`, sorted and limited as they ask. Ties in the sort
// keep the newest addition first.
std::vector<AssetPtr> applyFetchOptions(const std::vector<AssetPtr>& library, const FetchOptions& options);

}  // namespace kit
