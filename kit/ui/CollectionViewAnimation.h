#pragma once
#include <functional>
#include <optional>
#include <vector>

#include "kit/ui/CollectionView.h"

namespace kit {

// Maps an item after a change to the same item before it; nullopt for an item the change added.
using ItemBefore = std::function<std::optional<IndexPath>(IndexPath after)>;

// Runs `change` on `collectionView` (a batch update, or a new layout) and shows it animated: the
// new cells are laid out at once, then every cell whose item was in view before glides from where
// it was to its new place while cells new to the view fade in, over `duration` seconds. Cells of
// items that are gone simply leave. Main thread only; the change itself is applied before this
// returns, only the cells' on-screen values move afterwards.
void animateCollectionViewChange(CollectionView& collectionView, const std::function<void()>& change,
                                 const ItemBefore& itemBefore, double duration = 0.3);

// The item mapping of a batch update that deletes `deletions` (positions before it) and inserts
// `insertions` (positions after it), section by section, as the collection view applies them.
ItemBefore itemBeforeBatch(std::vector<IndexPath> deletions, std::vector<IndexPath> insertions);

}  // namespace kit
