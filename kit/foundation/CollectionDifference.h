#pragma once
#include <functional>
#include <utility>
#include <vector>

#include <dtl/dtl.hpp>

namespace kit {

// The difference between two lists as a shortest edit script: the fewest removals and
// insertions that turn the old list into the new one (elements compared with an equality that
// the caller chooses). Removal offsets are positions in the old list, insertion offsets positions
// in the new list, both ascending. Applying every removal (from the highest offset down) and then
// every insertion (from the lowest up) to the old list gives the new list. An element that moved
// shows as one removal and one insertion.
template <class Element>
struct CollectionDifference {
    struct Change {
        int offset = 0;
        Element element;
    };
    std::vector<Change> removals;
    std::vector<Change> insertions;

    bool empty() const { return removals.empty() && insertions.empty(); }
};

namespace detail {
// dtl's comparator interface, over any equality.
template <class Element, class Equal>
class DifferenceComparator {
public:
    DifferenceComparator() = default;
    explicit DifferenceComparator(Equal equal) : equal_(std::move(equal)) {}
    bool impl(const Element& a, const Element& b) const { return equal_(a, b); }

private:
    Equal equal_{};
};
}  // namespace detail

// The edit script from `from` to `to` (Wu, Manber and Myers' O(NP) algorithm, as dtl computes
// it): time grows with the lists' length times the number of edits, so a long list with a few
// changes is cheap. When several shortest scripts exist, any one of them is returned.
template <class Element, class Equal = std::equal_to<Element>>
CollectionDifference<Element> difference(const std::vector<Element>& from, const std::vector<Element>& to,
                                         Equal equal = {}) {
    CollectionDifference<Element> result;
    if (from.empty() || to.empty()) {
        for (size_t i = 0; i < from.size(); ++i) result.removals.push_back({static_cast<int>(i), from[i]});
        for (size_t i = 0; i < to.size(); ++i) result.insertions.push_back({static_cast<int>(i), to[i]});
        return result;
    }
    using Comparator = detail::DifferenceComparator<Element, Equal>;
    dtl::Diff<Element, std::vector<Element>, Comparator> diff(from, to, Comparator(equal));
    diff.compose();
    // dtl numbers positions from 1.
    for (const auto& [element, info] : diff.getSes().getSequence()) {
        if (info.type == dtl::SES_DELETE) result.removals.push_back({static_cast<int>(info.beforeIdx) - 1, element});
        else if (info.type == dtl::SES_ADD) result.insertions.push_back({static_cast<int>(info.afterIdx) - 1, element});
    }
    return result;
}

}  // namespace kit
