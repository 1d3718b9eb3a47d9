/*
 * Maps widget families to their names in both directions and to their display sizes. One table
 * drives the name lookups and the list of all families, so its order is the order
 * allWidgetFamilies returns.
 */
#include "kit/widgets/WidgetFamily.h"

namespace kit {

namespace {
struct FamilyInfo {
    WidgetFamily family;
    const char* name;
};
constexpr FamilyInfo families[] = {
    {WidgetFamily::systemSmall, "systemSmall"},
    {WidgetFamily::systemMedium, "systemMedium"},
    {WidgetFamily::systemLarge, "systemLarge"},
    {WidgetFamily::systemExtraLarge, "systemExtraLarge"},
    {WidgetFamily::accessoryCircular, "accessoryCircular"},
    {WidgetFamily::accessoryRectangular, "accessoryRectangular"},
    {WidgetFamily::accessoryInline, "accessoryInline"},
};
}  // namespace

std::string widgetFamilyName(WidgetFamily family) {
    for (auto& f : families)
        if (f.family == family) return f.name;
    // A value missing from the table is named "unknown" rather than failing.
    return "unknown";
}

std::optional<WidgetFamily> widgetFamilyNamed(const std::string& name) {
    for (auto& f : families)
        if (name == f.name) return f.family;
    return std::nullopt;
}

const std::vector<WidgetFamily>& allWidgetFamilies() {
    // Built once on first use and kept in this .cpp file, so the whole process shares one copy.
    static const std::vector<WidgetFamily> all = [] {
        std::vector<WidgetFamily> v;
        for (auto& f : families) v.push_back(f.family);
        return v;
    }();
    return all;
}

Size widgetDisplaySize(WidgetFamily family, double screenWidth) {
    // The phone's slots on a 390-point screen, scaled with the screen's width for the system
    // sizes; accessories keep their size.
    double k = screenWidth / 390.0;
    switch (family) {
        case WidgetFamily::systemSmall: return Size{170 * k, 170 * k};
        case WidgetFamily::systemMedium: return Size{364 * k, 170 * k};
        case WidgetFamily::systemLarge: return Size{364 * k, 382 * k};
        // Extra large gets the same size as large here.
        case WidgetFamily::systemExtraLarge: return Size{364 * k, 382 * k};
        case WidgetFamily::accessoryCircular: return Size{76, 76};
        case WidgetFamily::accessoryRectangular: return Size{172, 76};
        case WidgetFamily::accessoryInline: return Size{257, 26};
    }
    // Reached only by a value outside the enum's listed families; it gives an empty size.
    return Size{};
}

}  // namespace kit
