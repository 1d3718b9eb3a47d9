#pragma once
#include <string>
#include <unordered_set>
#include <vector>

#include "Velmora/Gallery/AssetChange.h"
#include "Velmora/Gallery/FilterOption.h"

namespace velmora {

// The list under the active filters, in list order: the whole list when the set holds "All
// items"; otherwise each asset that at least one option accepts ("Favourites" a favourite,
// "Screenshots" one whose media subtypes have the screenshot bit).
std::vector<kit::AssetPtr> filteredAssets(const std::vector<kit::AssetPtr>& assets,
                                          const std::unordered_set<FilterOption>& activeFilter);

// How the console lines print one part of an incremental change: "([2], [<PHAsset id>])".
std::string describe(const IndexedAssets& part);

}  // namespace velmora
