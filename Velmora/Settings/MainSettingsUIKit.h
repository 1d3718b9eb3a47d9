#pragma once
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Velmora/App/SettingsLinks.h"
#include "Velmora/Settings/TableViewSection.h"
#include "kit/services/RealtimeDatabase.h"
#include "kit/services/AppleIDAuthorization.h"
#include "kit/ui/Coder.h"
#include "kit/ui/MailComposeViewController.h"
#include "kit/ui/TableView.h"
#include "kit/ui/ViewController.h"

namespace velmora {

// The settings screen: a dark, inset-grouped table of sections in a fixed order (the banner in
// portrait only, the review invitation, capture options, the maker's apps, products, community,
// learning material, information and support, others). Each row pushes a screen onto the
// settings stack, shows a page in the in-app browser, hands a link to the system or starts one of
// the screen's own flows (feedback mail, account deletion). The camera button in the bar closes
// the whole stack back to the camera in portrait.
//
// Created afresh at every opening; the sections are rebuilt (new row ids, a fresh version text)
// when the view loads, on every appearance and whenever the vertical size class changes. Main
// thread only.
class MainSettingsUIKit : public kit::ViewController,
                          public kit::TableViewDataSource,
                          public kit::TableViewDelegate,
                          public kit::MailComposeViewControllerDelegate,
                          public kit::AuthorizationControllerDelegate,
                          public kit::AuthorizationControllerPresentationContextProviding {
public:
    enum class SizeClass { compact, regular };

    // The only way the screen is made; there is no table-style or interface-file variant.
    explicit MainSettingsUIKit(std::string appName);
    // Built in code only: from an archive it stops the app.
    explicit MainSettingsUIKit(const kit::Coder& coder);

    const std::string appName;
    const std::string appID;  // the store id of appName, or empty
    std::vector<TableViewSection> sections;
    kit::RealtimeDatabase& database;
    const AppsURLs appURLS;
    const safrariURLs safariURLs;
    TableViewSection cameraSettings;
    TableViewSection reviewSection;
    const TableViewSection imageSection;

    const std::shared_ptr<kit::TableView>& tableView() const { return tableView_; }

    // Replaces `sections`: the eight sections, with the banner in front in portrait.
    void setupSections(bool isPortrait);
    // The vertical size class the screen is shown in (compact on a phone on its side).
    SizeClass verticalSizeClass() const;

    // --- Row actions ---
    void didTapDismiss();
    void openInSafari(const std::string& urlString);
    void openWriteReview();
    void openCustomOptions();
    void openDunmerePage();
    void openCalvenorPage();
    void openCorvanePage();
    void openOstrivelPage();
    void openProductShowcase();
    void openCommunityPage();
    void openTutorial();
    void openFAQ();
    void openNewsletter();
    void openPrivacyPolicy();
    void openTermsAndConditions();
    void shareApp();

    // --- Account deletion, feedback mail and version text ---
    void confirmAccountDeletion();
    void requestAppleIDForDeletion();
    void writeDeletionRequest(const kit::AuthorizationAppleIDCredential& credential);
    void showAccountDeletedAlert();
    void sendFeedback(const std::string& name);
    std::string appVersionText() const;
    // The version text for an information dictionary (nullopt: none) and the stored
    // "originalVersion" text.
    static std::string versionText(const std::optional<nlohmann::json>& info, const std::optional<std::string>& originalVersion);
    // The feedback mail's body: model, system version and version text on three lines.
    static std::string feedbackBody(const std::string& model, const std::string& systemVersion, const std::string& version);

    // --- Hooks ---
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    // A change of the vertical size class (the phone turned): logs the direction, rebuilds the
    // sections and reloads the table.
    void willTransitionToTraitCollection(const kit::TraitCollection& newCollection,
                                         const std::shared_ptr<kit::ViewControllerTransitionCoordinator>& coordinator) override;

    // --- Table ---
    int numberOfSections(kit::TableView& tableView) override;
    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(kit::TableView& tableView, int section) override;
    std::optional<std::string> titleForFooterInSection(kit::TableView& tableView, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAt(kit::TableView& tableView, kit::IndexPath indexPath) override;
    double heightForRowAt(kit::TableView& tableView, kit::IndexPath indexPath) override;
    void didSelectRowAt(kit::TableView& tableView, kit::IndexPath indexPath) override;
    void willDisplayHeaderView(kit::TableView& tableView, kit::View& view, int section) override;
    void willDisplayFooterView(kit::TableView& tableView, kit::View& view, int section) override;
    static void styleHeaderFooterView(kit::View& view);

    // --- Mail and Apple ID ---
    void mailComposeControllerDidFinish(kit::MailComposeViewController& controller, kit::MailComposeResult result,
                                        const std::optional<std::string>& error) override;
    void authorizationControllerDidCompleteWithAuthorization(kit::AuthorizationController& controller,
                                                             const kit::Authorization& authorization) override;
    kit::PresentationAnchor presentationAnchorForAuthorizationController(kit::AuthorizationController& controller) override;

    // The camera screen's settings button: opens the settings over `presenter` full screen in a
    // navigation controller with large titles and a white bar tint, the orientation lock at 26.
    static void presentSettings(kit::ViewController& presenter);

private:
    // A row action that runs on this screen while it exists.
    std::function<void()> action(void (MainSettingsUIKit::*method)());
    void openIfPossible(const std::string& urlString);
    std::shared_ptr<kit::TableView> tableView_;
    bool laidOut_ = false;
    size_t loadedSectionCount_ = 0;
};

}  // namespace velmora
