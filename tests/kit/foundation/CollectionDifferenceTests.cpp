#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kit/foundation/CollectionDifference.h"

using kit::difference;

namespace {
using Offsets = std::vector<int>;
template <class T>
Offsets offsets(const std::vector<typename kit::CollectionDifference<T>::Change>& changes) {
    Offsets out;
    for (auto& c : changes) out.push_back(c.offset);
    return out;
}
// Removals from the highest offset down, then insertions from the lowest up.
template <class T>
std::vector<T> applied(std::vector<T> list, const kit::CollectionDifference<T>& d) {
    for (auto it = d.removals.rbegin(); it != d.removals.rend(); ++it) list.erase(list.begin() + it->offset);
    for (auto& c : d.insertions) list.insert(list.begin() + c.offset, c.element);
    return list;
}
}  // namespace

TEST(CollectionDifference, ShortestScriptsWithOffsetsInTheirLists) {
    struct Case {
        const char* name;
        std::string from, to;
        Offsets removals, insertions;
    };
    const Case cases[] = {
        {"one new at the front", "bcdef", "abcdef", {}, {0}},
        {"two removed", "abcdef", "acdf", {1, 4}, {}},
        {"nothing changed", "abc", "abc", {}, {}},
        {"from empty", "", "ab", {}, {0, 1}},
        {"to empty", "ab", "", {0, 1}, {}},
        {"removal and insertion", "abcd", "xbcdy", {0}, {0, 4}},
    };
    for (const auto& c : cases) {
        std::vector<char> from(c.from.begin(), c.from.end()), to(c.to.begin(), c.to.end());
        auto d = difference(from, to);
        EXPECT_EQ(offsets<char>(d.removals), c.removals) << c.name;
        EXPECT_EQ(offsets<char>(d.insertions), c.insertions) << c.name;
        EXPECT_EQ(applied(from, d), to) << c.name;
    }
    // A moved element is one removal and one insertion.
    auto moved = difference(std::vector<char>{'a', 'b', 'c'}, std::vector<char>{'b', 'c', 'a'});
    EXPECT_EQ(moved.removals.size() + moved.insertions.size(), 2u);
}

TEST(CollectionDifference, UsesTheCallersEqualityAndKeepsItsElements) {
    // Elements equal by key carry the new list's value in insertions and the old one's in removals.
    struct Item {
        int key;
        std::string value;
    };
    auto sameKey = [](const Item& a, const Item& b) { return a.key == b.key; };
    std::vector<Item> from{{1, "old"}, {2, "old"}, {3, "old"}};
    std::vector<Item> to{{0, "new"}, {1, "changed"}, {3, "changed"}};
    auto d = difference(from, to, sameKey);
    ASSERT_EQ(d.removals.size(), 1u);
    EXPECT_EQ(d.removals[0].offset, 1);
    EXPECT_EQ(d.removals[0].element.value, "old");
    ASSERT_EQ(d.insertions.size(), 1u);
    EXPECT_EQ(d.insertions[0].offset, 0);
    EXPECT_EQ(d.insertions[0].element.value, "new");
}

TEST(CollectionDifference, RandomEditsOfALongListAreUndoneWithNoMoreEdits) {
    std::mt19937 random(11);
    for (int round = 0; round < 50; ++round) {
        std::vector<int> from(1000);
        for (int i = 0; i < 1000; ++i) from[static_cast<size_t>(i)] = i;
        std::vector<int> to = from;
        int edits = 1 + static_cast<int>(random() % 12), next = 5000;
        for (int e = 0; e < edits; ++e) {
            if (random() % 2 && !to.empty()) to.erase(to.begin() + static_cast<long>(random() % to.size()));
            else to.insert(to.begin() + static_cast<long>(random() % (to.size() + 1)), next++);
        }
        auto d = difference(from, to);
        EXPECT_EQ(applied(from, d), to) << "round " << round;
        EXPECT_LE(d.removals.size() + d.insertions.size(), static_cast<size_t>(edits)) << "round " << round;
        EXPECT_TRUE(std::is_sorted(d.removals.begin(), d.removals.end(), [](auto& a, auto& b) { return a.offset < b.offset; }));
        EXPECT_TRUE(std::is_sorted(d.insertions.begin(), d.insertions.end(), [](auto& a, auto& b) { return a.offset < b.offset; }));
    }
}
