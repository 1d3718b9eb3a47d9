#include "Velmora/Gallery/GridDifference.h"

#include <string>
#include <unordered_set>

#include "kit/foundation/CollectionDifference.h"

namespace velmora {

namespace {
struct SameAsset {
    bool operator()(const kit::Asset* a, const kit::Asset* b) const { return a == b || (a && b && a->isEqual(*b)); }
};
// The script is computed over plain pointers: the difference copies its lists and elements
// several times over, and a long list of shared pointers would pay an atomic count for each.
std::vector<const kit::Asset*> pointers(const std::vector<kit::AssetPtr>& list) {
    std::vector<const kit::Asset*> out;
    out.reserve(list.size());
    for (const auto& a : list) out.push_back(a.get());
    return out;
}
}  // namespace

GridUpdate gridUpdate(const std::vector<kit::AssetPtr>& old, const std::vector<kit::AssetPtr>& updated,
                      const std::vector<kit::AssetPtr>& changed) {
    GridUpdate out;
    auto diff = kit::difference(pointers(old), pointers(updated), SameAsset{});
    for (const auto& r : diff.removals) out.deletions.push_back(kit::IndexPath{0, r.offset});
    for (const auto& i : diff.insertions) out.insertions.push_back(kit::IndexPath{0, i.offset});
    if (changed.empty()) return out;
    std::unordered_set<std::string> changedIds;
    for (const auto& a : changed)
        if (a) changedIds.insert(a->localIdentifier);
    // The photographs that the script keeps pair up in order: the old positions it does not
    // remove with the new positions it does not insert.
    size_t removal = 0, insertion = 0, o = 0, n = 0;
    while (o < old.size() && n < updated.size()) {
        if (removal < diff.removals.size() && diff.removals[removal].offset == static_cast<int>(o)) {
            ++removal, ++o;
            continue;
        }
        if (insertion < diff.insertions.size() && diff.insertions[insertion].offset == static_cast<int>(n)) {
            ++insertion, ++n;
            continue;
        }
        if (updated[n] && changedIds.count(updated[n]->localIdentifier)) out.reloads.push_back(kit::IndexPath{0, static_cast<int>(o)});
        ++o, ++n;
    }
    return out;
}

}  // namespace velmora
