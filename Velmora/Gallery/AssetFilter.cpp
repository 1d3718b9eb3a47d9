/*
 * Narrows an asset list by the gallery's filter options and formats incremental-change parts for
 * the console.
 */
#include "Velmora/Gallery/AssetFilter.h"

#include "kit/photos/PhotosTypes.h"

namespace velmora {

std::vector<kit::AssetPtr> filteredAssets(const std::vector<kit::AssetPtr>& assets,
                                          const std::unordered_set<FilterOption>& activeFilter) {
    // "All items" wins over any other option. An empty set keeps nothing.
    if (activeFilter.count(FilterOption::all)) return assets;
    std::vector<kit::AssetPtr> out;
    for (const auto& a : assets) {
        // Options combine as a union: favourites plus screenshots keeps an asset that is either.
        bool keep = (activeFilter.count(FilterOption::favourites) && a->isFavorite) ||
                    (activeFilter.count(FilterOption::screenshots) && (a->mediaSubtypes & kit::AssetMediaSubtypePhotoScreenshot));
        if (keep) out.push_back(a);
    }
    return out;
}

std::string describe(const IndexedAssets& part) {
    std::string text = "([";
    // Indices [2, 5] give "([2, 5], [" here; a null asset prints as "nil".
    for (size_t i = 0; i < part.indices.size(); ++i) text += (i ? ", " : "") + std::to_string(part.indices[i]);
    text += "], [";
    for (size_t i = 0; i < part.assets.size(); ++i)
        text += (i ? ", " : "") + std::string("<PHAsset: ") + (part.assets[i] ? part.assets[i]->localIdentifier : "nil") + ">";
    return text + "])";
}

}  // namespace velmora
