#pragma once
#include <variant>
#include <vector>

#include "kit/photos/Asset.h"

namespace velmora {

// Indices into an asset list together with the assets at those indices (same length, same
// order; indices ascending).
struct IndexedAssets {
    std::vector<int> indices;
    std::vector<kit::AssetPtr> assets;
    bool operator==(const IndexedAssets&) const = default;
};

// One change of the library model's asset list: either the complete new list, or an
// incremental change. Deletion indices refer to the list before the change; insertion and change
// indices to the list after it. Moves are not reported.
struct AssetChange {
    struct Snapshot {
        std::vector<kit::AssetPtr> assets;
    };
    struct Incremental {
        IndexedAssets deletions;
        IndexedAssets insertions;
        IndexedAssets changes;
    };

    std::variant<Snapshot, Incremental> value;

    static AssetChange snapshot(std::vector<kit::AssetPtr> assets) { return {Snapshot{std::move(assets)}}; }
    static AssetChange incremental(IndexedAssets deletions, IndexedAssets insertions, IndexedAssets changes) {
        return {Incremental{std::move(deletions), std::move(insertions), std::move(changes)}};
    }

    bool isSnapshot() const { return std::holds_alternative<Snapshot>(value); }
    bool isIncremental() const { return std::holds_alternative<Incremental>(value); }
    const Snapshot* asSnapshot() const { return std::get_if<Snapshot>(&value); }
    const Incremental* asIncremental() const { return std::get_if<Incremental>(&value); }
};

}  // namespace velmora
