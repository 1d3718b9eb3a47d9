// The settings rows that leave the screen: pushed screens, the in-app browser, links handed to
// the system and the share sheet.
#include "Velmora/Settings/CustomOptionsController.h"
#include "Velmora/Welcome/LoginViewController2.h"
#include "Velmora/Settings/MainSettingsUIKit.h"
#include "Velmora/Settings/ZentaraView.h"
#include "kit/declarative/HostingController.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/Fatal.h"
#include "kit/foundation/URL.h"
#include "kit/ui/ActivityViewController.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/SafariViewController.h"
#include "kit/ui/SystemSettings.h"
#include "kit/ui/URLOpening.h"

namespace velmora {

// A string that does not form a URL presents nothing.
void MainSettingsUIKit::openInSafari(const std::string& urlString) {
    if (!kit::URL::make(urlString)) return;
    present(std::make_shared<kit::SafariViewController>(urlString), true);
}

void MainSettingsUIKit::openWriteReview() {
    // The App Store base, "/app/id", the app ID and the review action. For example base +
    // "/app/id" + "123" + "?action=write-review".
    std::string text = SettingsLinks::shared().appStore + "/app/id" + appID + "?action=write-review";
    // A string that does not form a URL stops the app here.
    if (!kit::URL::make(text)) kit::fatal("Expected a valid URL");
    kit::openURL(text);
}

// Both checks must pass; otherwise the row silently does nothing.
void MainSettingsUIKit::openIfPossible(const std::string& urlString) {
    if (!kit::URL::make(urlString)) return;
    if (kit::canOpenURL(urlString)) kit::openURL(urlString);
}

void MainSettingsUIKit::openCustomOptions() {
    // The options screen uses the inset-grouped style. Outside a navigation controller nothing is
    // pushed.
    if (auto* nav = navigationController()) nav->pushViewController(CustomOptionsController::make(kit::TableViewStyle::insetGrouped), true);
}

// Each partner page goes through openIfPossible, so a link the system cannot open is ignored.
void MainSettingsUIKit::openDunmerePage() { openIfPossible(appURLS.dunmere); }
void MainSettingsUIKit::openCalvenorPage() { openIfPossible(appURLS.calvenor); }
void MainSettingsUIKit::openCorvanePage() { openIfPossible(appURLS.corvane); }
void MainSettingsUIKit::openOstrivelPage() { openIfPossible(appURLS.ostrivel); }
void MainSettingsUIKit::openCommunityPage() { openIfPossible(SettingsLinks::shared().community); }

void MainSettingsUIKit::openProductShowcase() {
    auto* nav = navigationController();
    if (!nav) return;
    // The showcase view receives its own shared pointer to this navigation controller.
    auto navigation = std::static_pointer_cast<kit::NavigationController>(nav->shared_from_this());
    auto showcase = std::make_shared<kit::declarative::HostingController>(kit::declarative::make<ZentaraView>(navigation));
    showcase->navigationItem().setTitle("Our Products");
    showcase->title = "Our Products";
    // The pushed screen keeps a small title whatever the stack shows.
    showcase->navigationItem().setLargeTitleDisplayMode(kit::NavigationItem::LargeTitleDisplayMode::never);
    nav->pushViewController(showcase, true);
}

void MainSettingsUIKit::openTutorial() { openInSafari(safariURLs.velmoraTutorial); }
void MainSettingsUIKit::openFAQ() { openInSafari(safariURLs.FAQ); }
void MainSettingsUIKit::openPrivacyPolicy() { openInSafari(safariURLs.privacyPolicy); }
void MainSettingsUIKit::openTermsAndConditions() { openInSafari(safariURLs.termsAndCondition); }

void MainSettingsUIKit::openNewsletter() {
    auto* nav = navigationController();
    if (!nav) return;
    // The flag is set before the push, so the sign-up screen has it when it loads.
    auto signUp = LoginViewController2::make();
    signUp->isSettings = true;
    nav->pushViewController(signUp, true);
}

void MainSettingsUIKit::shareApp() {
    // Same base and app ID as the review link, without the action query.
    std::string text = SettingsLinks::shared().appStore + "/app/id" + appID;
    if (!kit::URL::make(text)) {
        kit::print("Error: Invalid App Store URL");
        return;
    }
    std::string shareText = kit::NSLocalizedString("Check out %@!");
    // Only the first "%@" is replaced with the app name. A translation without it is shared
    // unchanged.
    if (auto at = shareText.find("%@"); at != std::string::npos) shareText.replace(at, 2, appName);
    auto sheet = kit::ActivityViewController::make({kit::ActivityItem::ofText(shareText), kit::ActivityItem::ofURL(text)});
    // These four activity types are left out of the sheet.
    sheet->excludedActivityTypes = {kit::ActivityType::assignToContact, kit::ActivityType::saveToCameraRoll,
                                    kit::ActivityType::addToReadingList, kit::ActivityType::print};
    // On a phone the sheet has no popover to anchor.
    present(sheet, true);
}

}  // namespace velmora
