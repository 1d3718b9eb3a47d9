/*
 * Filters, sorts and truncates a library's assets for a set of fetch options, and compares two
 * runs of the same options to describe how one fetch result changed. Both the before and after
 * lists come from applyFetchOptions. Assets are matched across the two lists by localIdentifier,
 * and revision tells an edited asset from an unchanged one.
 */
#include "kit/photos/FetchResult.h"

#include <algorithm>
#include <unordered_map>

#include "kit/foundation/Fatal.h"

namespace kit {
namespace {

double sortValue(const Asset& a, const std::string& key) {
    // Assets without a creation date get -1e300, so they sort before every dated asset when
    // ascending and after them when descending.
    if (key == "creationDate") return a.creationDate ? a.creationDate->secondsSince1970 : -1e300;
    if (key == "pixelWidth") return a.pixelWidth;
    if (key == "pixelHeight") return a.pixelHeight;
    if (key == "mediaType") return static_cast<int>(a.mediaType);
    if (key == "favorite" || key == "isFavorite") return a.isFavorite;
    kit::fatal("Unsupported sort key \"" + key + "\" in fetch options");
}

}  // namespace

std::vector<AssetPtr> applyFetchOptions(const std::vector<AssetPtr>& library, const FetchOptions& options) {
    std::vector<AssetPtr> out;
    out.reserve(library.size());
    for (const auto& a : library)
        if (!options.predicate || options.predicate->evaluate(*a)) out.push_back(a);
    // Precompute sort keys: comparisons then touch plain numbers only.
    struct Keyed {
        // Points into `out`, which is not modified after this point, so the pointers stay valid
        // through the sort.
        const AssetPtr* asset;
        double k0, k1;
    };
    const auto& sd = options.sortDescriptors;
    // Sorting a default Asset makes an unknown key fatal even when no asset passes the filter and
    // no comparison would ever run.
    for (const auto& d : sd) (void)sortValue(Asset{}, d.key);  // reject unknown keys up front
    std::vector<Keyed> keyed;
    keyed.reserve(out.size());
    for (const auto& a : out)
        keyed.push_back({&a, sd.size() > 0 ? sortValue(*a, sd[0].key) : 0, sd.size() > 1 ? sortValue(*a, sd[1].key) : 0});
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& x, const Keyed& y) {
        if (sd.size() > 0 && x.k0 != y.k0) return sd[0].ascending ? x.k0 < y.k0 : x.k0 > y.k0;
        if (sd.size() > 1 && x.k1 != y.k1) return sd[1].ascending ? x.k1 < y.k1 : x.k1 > y.k1;
        for (size_t i = 2; i < sd.size(); ++i) {
            double a = sortValue(**x.asset, sd[i].key), b = sortValue(**y.asset, sd[i].key);
            if (a != b) return sd[i].ascending ? a < b : a > b;
        }
        // When every key ties, the higher sequence comes first, so with no sort descriptors at all
        // the newest additions lead.
        return (*x.asset)->sequence > (*y.asset)->sequence;
    });
    std::vector<AssetPtr> sorted;
    sorted.reserve(keyed.size());
    for (const auto& k : keyed) sorted.push_back(*k.asset);
    // The limit applies after sorting, so it keeps the first N assets in sort order.
    if (options.fetchLimit > 0 && sorted.size() > options.fetchLimit) sorted.resize(options.fetchLimit);
    return sorted;
}

std::optional<FetchResultChangeDetails> PhotoLibraryChange::details(const FetchResult& before,
                                                                    const std::vector<AssetPtr>& library, bool major) {
    FetchResult after(applyFetchOptions(library, before.options()), before.options());
    std::unordered_map<std::string, size_t> beforeIndex, afterIndex;
    for (size_t i = 0; i < before.count(); ++i) beforeIndex[before.assets()[i]->localIdentifier] = i;
    for (size_t i = 0; i < after.count(); ++i) afterIndex[after.assets()[i]->localIdentifier] = i;

    IndexSet removed, inserted, changed;
    for (size_t i = 0; i < before.count(); ++i)
        if (!afterIndex.count(before.assets()[i]->localIdentifier)) removed.insert(i);
    std::vector<size_t> survivorsBefore;  // before-indices of survivors, in after order
    for (size_t i = 0; i < after.count(); ++i) {
        const auto& a = after.assets()[i];
        auto it = beforeIndex.find(a->localIdentifier);
        if (it == beforeIndex.end()) {
            inserted.insert(i);
            continue;
        }
        survivorsBefore.push_back(it->second);
        if (before.assets()[it->second]->revision != a->revision) changed.insert(i);
    }
    // Example: before is [A,B,C] and after is [C,A]. B is removed at index 1, and survivorsBefore
    // is [2,0]. That is not ascending, so the change counts as a move and hasIncrementalChanges
    // becomes false.
    bool moved = !std::is_sorted(survivorsBefore.begin(), survivorsBefore.end());
    // A change that touches nothing in this result is reported only when the library was rebuilt.
    if (!major && !moved && removed.empty() && inserted.empty() && changed.empty()) return std::nullopt;

    FetchResultChangeDetails d;
    d.fetchResultBeforeChanges = before;
    d.fetchResultAfterChanges = after;
    d.hasIncrementalChanges = !(major || moved);
    if (!removed.empty()) d.removedIndexes = removed;
    if (!inserted.empty()) d.insertedIndexes = inserted;
    if (!changed.empty()) d.changedIndexes = changed;
    return d;
}

}  // namespace kit
