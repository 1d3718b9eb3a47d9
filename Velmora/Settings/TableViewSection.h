#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/Files.h"
#include "kit/graphics/Color.h"

namespace velmora {

// One row of the settings table. The title "STATIC_IMAGE" marks the banner row. A value text
// (optionalText) takes precedence over the symbol; the symbol "chevron.right" shows the system
// disclosure indicator, any other is a system symbol shown as the accessory in `tintColor`
// (white when none).
struct TableViewRow {
    std::string id = kit::makeUUID();  // fresh for every row built; nothing compares it
    std::string title = {};
    std::optional<std::string> subtitle = std::nullopt;
    std::optional<std::string> sfSymbolName = std::nullopt;
    std::optional<std::string> optionalText = std::nullopt;
    std::optional<kit::Color> tintColor = std::nullopt;
    std::function<void()> action = nullptr;
};

struct TableViewSection {
    std::optional<std::string> header;
    std::optional<std::string> footer;
    std::vector<TableViewRow> rows;
};

}  // namespace velmora
