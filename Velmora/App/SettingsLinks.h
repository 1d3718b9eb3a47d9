#pragma once
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace velmora {

// The link values of the settings screen and the product showcase, read once from the resource
// "Links.json": the App Store's web address and the store ids, the maker's web pages, the
// licence agreement, the community page, the support address and the product pages. A missing or
// unreadable resource, or a value of the wrong kind, leaves that value empty (a console line
// names the problem): an empty link forms no URL, so its row does nothing.
struct SettingsLinks {
    std::string appStore;
    std::vector<std::pair<std::string, std::string>> storeIDs;  // app name → 10-digit store id, in file order
    std::string webShop, faq, tutorial, privacyPolicy, termsAndConditions, community, supportEmail;
    std::vector<std::string> lensPages, filterPages;

    static const SettingsLinks& shared();
    static SettingsLinks fromJSON(const nlohmann::json& json);
    // The store id for an app name ("" when there is none).
    std::string storeID(const std::string& appName) const;
    // The App Store web address, "/app/" and the app's store id.
    std::string storePage(const std::string& appName) const;
};

// The store pages of the maker's other apps and the store-id table.
struct AppsURLs {
    AppsURLs();
    std::string calvenor, ostrivel, corvane, dunmere;
    std::map<std::string, std::string> appNameToID;
};

// The web pages shown in the in-app browser.
struct safrariURLs {  // NOLINT: the app's own name for it
    std::string FAQ, velmoraTutorial, privacyPolicy, termsAndCondition;
};

}  // namespace velmora
