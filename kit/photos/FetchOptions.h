#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

class Asset;

// A filter on assets written in the predicate format language, e.g.
// Predicate::format("mediaType != %d AND mediaType != %d", {2, 3}). Supports the keys mediaType,
// mediaSubtypes, favorite (isFavorite), pixelWidth, pixelHeight and creationDate (seconds since
// 1970), the comparisons == = != <> < <= > >=, AND / && , OR / ||, NOT / !, parentheses, numbers
// and %d / %i / %f / %@ placeholders taken in order from `arguments`. A format it cannot read
// stops the app (a broken build).
class Predicate {
public:
    static Predicate format(const std::string& format, const std::vector<double>& arguments = {});
    bool evaluate(const Asset& asset) const;
    const std::string& predicateFormat() const { return format_; }

private:
    std::string format_;
    std::shared_ptr<const std::function<bool(const Asset&)>> test_;
};

struct SortDescriptor {
    std::string key;  // creationDate, pixelWidth, pixelHeight, mediaType, favorite
    bool ascending = true;
};

struct FetchOptions {
    std::optional<Predicate> predicate;
    std::vector<SortDescriptor> sortDescriptors;
    size_t fetchLimit = 0;  // 0: no limit
};

}  // namespace kit
