/*
 * Reads the settings links once from the bundled Links.json and answers store lookups from them.
 * shared() finds, size-checks and parses the file, and falls back to an all-empty value with a
 * console line on any failure. fromJSON copies each known key through helpers that turn absent or
 * wrongly typed values into empty ones. AppsURLs builds its pages and id map from that shared
 * copy.
 */
#include "Velmora/App/SettingsLinks.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Files.h"

namespace velmora {

namespace {

// A missing key is silent and yields ""; a present key that is not a string prints a line and also
// yields "".
std::string text(const nlohmann::json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end()) return {};
    if (!it->is_string()) {
        kit::print(std::string("Links resource: \"") + key + "\" is not a text");
        return {};
    }
    return it->get<std::string>();
}

std::vector<std::string> texts(const nlohmann::json& json) {
    std::vector<std::string> out;
    if (!json.is_array()) return out;
    // Non-string elements become "" rather than being dropped, so each page keeps its index from
    // the file's array.
    for (auto& v : json) out.push_back(v.is_string() ? v.get<std::string>() : std::string());
    return out;
}

}  // namespace

SettingsLinks SettingsLinks::fromJSON(const nlohmann::json& json) {
    SettingsLinks l;
    if (!json.is_object()) return l;
    l.appStore = text(json, "appStore");
    // Only string ids are kept; a missing or non-object "storeIDs" leaves the list empty.
    if (auto ids = json.find("storeIDs"); ids != json.end() && ids->is_object())
        for (auto& [name, id] : ids->items())
            if (id.is_string()) l.storeIDs.emplace_back(name, id.get<std::string>());
    l.webShop = text(json, "webShop");
    l.faq = text(json, "faq");
    l.tutorial = text(json, "tutorial");
    l.privacyPolicy = text(json, "privacyPolicy");
    l.termsAndConditions = text(json, "termsAndConditions");
    l.community = text(json, "community");
    l.supportEmail = text(json, "supportEmail");
    if (auto products = json.find("products"); products != json.end() && products->is_object()) {
        if (products->contains("lenses")) l.lensPages = texts((*products)["lenses"]);
        if (products->contains("filters")) l.filterPages = texts((*products)["filters"]);
    }
    return l;
}

const SettingsLinks& SettingsLinks::shared() {
    static const SettingsLinks links = [] {
        auto path = kit::Bundle::main().pathForResource("Links", "json");
        if (!path) {
            kit::print("Links resource: Links.json is missing from the resources");
            return SettingsLinks{};
        }
        auto data = kit::readFile(*path);
        // A file over 1 MiB (1,048,576 bytes) is treated like an unreadable one.
        if (!data || data->size() > (1 << 20)) {
            kit::print("Links resource: cannot read " + path->string());
            return SettingsLinks{};
        }
        auto json = nlohmann::json::parse(*data, nullptr, false);
        if (json.is_discarded() || !json.is_object()) {
            kit::print("Links resource: " + path->string() + " is not a JSON object");
            return SettingsLinks{};
        }
        return fromJSON(json);
    }();
    return links;
}

// A linear search; when names repeat, the first pair wins.
std::string SettingsLinks::storeID(const std::string& appName) const {
    for (auto& [name, id] : storeIDs)
        if (name == appName) return id;
    return {};
}

// Example: appStore "S" and id "123" give "S/app/123", while an unknown app gives "S/app/".
std::string SettingsLinks::storePage(const std::string& appName) const { return appStore + "/app/" + storeID(appName); }

AppsURLs::AppsURLs() {
    auto& links = SettingsLinks::shared();
    calvenor = links.storePage("Calvenor");
    ostrivel = links.storePage("Ostrivel");
    corvane = links.storePage("Corvane");
    dunmere = links.storePage("Dunmere");
    // Only apps with a non-empty id enter appNameToID; Velmora gets an id entry but has no page
    // field.
    for (const char* name : {"Ostrivel", "Corvane", "Dunmere", "Calvenor", "Velmora"}) {
        auto id = links.storeID(name);
        if (!id.empty()) appNameToID[name] = id;
    }
}

}  // namespace velmora
