#pragma once
#include <vector>

#include "kit/photos/Asset.h"
#include "kit/ui/CollectionView.h"

namespace velmora {

// How the grid goes from the list it shows to a new one in one batch: the shortest edit script
// between the two lists (photographs compared as the library compares them, by identifier), and
// the photographs to redraw. Deletions and reloads are positions in the old list, insertions
// positions in the new one, as a batch update reads them (section 0).
struct GridUpdate {
    std::vector<kit::IndexPath> deletions;
    std::vector<kit::IndexPath> insertions;
    // The changed photographs that stay in place through the edit script, at their old
    // positions. A changed photograph that the script removes and inserts elsewhere (it moved)
    // gets a new cell anyway; one that is only inserted was not shown.
    std::vector<kit::IndexPath> reloads;

    bool empty() const { return deletions.empty() && insertions.empty() && reloads.empty(); }
};

GridUpdate gridUpdate(const std::vector<kit::AssetPtr>& old, const std::vector<kit::AssetPtr>& updated,
                      const std::vector<kit::AssetPtr>& changed);

}  // namespace velmora
