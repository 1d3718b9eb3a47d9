#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>

namespace velmora {

// The gallery's filters, in menu order. The raw value is the menu title.
enum class FilterOption { all, favourites, screenshots };

inline const std::array<FilterOption, 3>& allFilterOptions() {
    static const std::array<FilterOption, 3> cases{FilterOption::all, FilterOption::favourites, FilterOption::screenshots};
    return cases;
}

inline std::string rawValue(FilterOption option) {
    switch (option) {
    case FilterOption::all: return "All items";
    case FilterOption::favourites: return "Favourites";
    case FilterOption::screenshots: return "Screenshots";
    }
    return "";
}

// The option whose raw value is `text`, or none.
inline std::optional<FilterOption> filterOptionFromRawValue(const std::string& text) {
    for (FilterOption o : allFilterOptions())
        if (rawValue(o) == text) return o;
    return std::nullopt;
}

}  // namespace velmora

// Hashing goes by the raw value, like equality.
template <>
struct std::hash<velmora::FilterOption> {
    size_t operator()(velmora::FilterOption o) const noexcept { return std::hash<std::string>()(velmora::rawValue(o)); }
};
