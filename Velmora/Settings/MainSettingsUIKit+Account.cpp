// The flows that leave the app: the account-deletion request, the feedback mail, and the version
// text they and the settings rows show.
#include "Velmora/Settings/MainSettingsUIKit.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/AlertController.h"
#include "kit/ui/Device.h"
#include "kit/ui/Window.h"

namespace velmora {

using kit::NSLocalizedString;

// Cancel just closes the alert. Only OK moves on to the Sign in with Apple request.
void MainSettingsUIKit::confirmAccountDeletion() {
    auto alert = kit::AlertController::make(NSLocalizedString("Delete Account"),
                                            NSLocalizedString("Do you wish to delete your account from our servers?"),
                                            kit::AlertControllerStyle::alert);
    alert->addAction(kit::AlertAction::make(NSLocalizedString("Cancel"), kit::AlertActionStyle::defaultStyle));
    // Held weakly, so the pending alert action does not keep the screen alive.
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    alert->addAction(kit::AlertAction::make(NSLocalizedString("OK"), kit::AlertActionStyle::defaultStyle, [weak](kit::AlertAction&) {
        if (auto self = std::static_pointer_cast<MainSettingsUIKit>(weak.lock())) self->requestAppleIDForDeletion();
    }));
    present(alert, true);
}

// Asks for full name and email. The result arrives in
// authorizationControllerDidCompleteWithAuthorization, with this screen as delegate and as
// presentation-context provider.
void MainSettingsUIKit::requestAppleIDForDeletion() {
    auto request = kit::AuthorizationAppleIDProvider().createRequest();
    request->requestedScopes = {kit::AuthorizationScope::fullName, kit::AuthorizationScope::email};
    auto controller = kit::AuthorizationController::make({request});
    // shared_from_this requires the screen to be owned by a shared_ptr.
    auto self = std::static_pointer_cast<MainSettingsUIKit>(shared_from_this());
    controller->delegate = self;
    controller->presentationContextProvider = self;
    controller->performRequests();
}

kit::PresentationAnchor MainSettingsUIKit::presentationAnchorForAuthorizationController(kit::AuthorizationController&) {
    // The sign-in sheet is anchored to the window that holds this screen's view.
    return view()->window();
}

// Cancelled or failed authorisations reach no callback here: nothing is recorded or shown.
void MainSettingsUIKit::authorizationControllerDidCompleteWithAuthorization(kit::AuthorizationController&,
                                                                             const kit::Authorization& authorization) {
    // Any credential that is not an Apple ID credential ends the flow without writing or showing
    // anything.
    auto credential = std::dynamic_pointer_cast<kit::AuthorizationAppleIDCredential>(authorization.credential);
    if (!credential) return;
    writeDeletionRequest(*credential);
    showAccountDeletedAlert();
}

void MainSettingsUIKit::writeDeletionRequest(const kit::AuthorizationAppleIDCredential& credential) {
    // childByAutoId gives every request a fresh key under "delete", so repeated requests add
    // separate records.
    auto record = database.reference().child("delete").childByAutoId();
    // A missing value is stored as JSON null, so every record has all four fields.
    auto orNull = [](const std::optional<std::string>& v) -> nlohmann::json {
        if (v) return *v;
        return nullptr;
    };
    std::optional<std::string> given, family;
    // Without a full name, both name fields are null.
    if (credential.fullName) {
        given = credential.fullName->givenName;
        family = credential.fullName->familyName;
    }
    // One write, so one transaction: the record lands whole or not at all (a failure is reported
    // on the console with its cause), never as a request without its user.
    record.setValue({{"userId", credential.user},
                     {"firstName", orNull(given)},
                     {"lastName", orNull(family)},
                     {"email", orNull(credential.email)}});
}

void MainSettingsUIKit::showAccountDeletedAlert() {
    auto alert = kit::AlertController::make(
        NSLocalizedString("Account deleted"),
        NSLocalizedString("Your request was succesful. Please note that it may require some time before your credentials are removed from our servers."),
        kit::AlertControllerStyle::alert);
    alert->addAction(kit::AlertAction::make(NSLocalizedString("OK"), kit::AlertActionStyle::defaultStyle));
    present(alert, true);
}

// Example: "iPhone", "17.0", "2.1 (45)" gives three lines: "iPhone", "iOS version: 17.0", "App
// Version: 2.1 (45)". Only the labels are localised.
std::string MainSettingsUIKit::feedbackBody(const std::string& model, const std::string& systemVersion, const std::string& version) {
    return model + "\n" + NSLocalizedString("iOS version: ") + systemVersion + "\n" + NSLocalizedString("App Version") + ": " + version;
}

void MainSettingsUIKit::sendFeedback(const std::string& name) {
    // On a device that cannot send mail the row does nothing and no message is shown.
    if (!kit::MailComposeViewController::canSendMail()) return;
    auto composer = std::make_shared<kit::MailComposeViewController>();
    composer->mailComposeDelegate = std::static_pointer_cast<MainSettingsUIKit>(shared_from_this());
    composer->setToRecipients({SettingsLinks::shared().supportEmail});
    // The subject is the localised "Feedback", a dash, then the given name.
    composer->setSubject(NSLocalizedString("Feedback") + " - " + name);
    auto& device = kit::Device::current();
    composer->setMessageBody(feedbackBody(device.model(), device.systemVersion(), appVersionText()), false);
    present(composer, true);
}

void MainSettingsUIKit::mailComposeControllerDidFinish(kit::MailComposeViewController& controller, kit::MailComposeResult,
                                                       const std::optional<std::string>&) {
    // Dismissed whatever the result; the result and error are not used.
    controller.dismiss(true);
}

// Examples: short version "2.1", build "45", original "1.0" give "2.1 (45,1.0)". Without the
// original they give "2.1 (45)", and without a build just "2.1". A missing, non-object or
// non-string short version gives "-".
std::string MainSettingsUIKit::versionText(const std::optional<nlohmann::json>& info, const std::optional<std::string>& originalVersion) {
    if (!info || !info->is_object()) return "-";
    auto shortVersion = info->find("CFBundleShortVersionString");
    if (shortVersion == info->end() || !shortVersion->is_string()) return "-";
    std::string text = shortVersion->get<std::string>();
    auto build = info->find("CFBundleVersion");
    if (build == info->end() || !build->is_string()) return text;
    text += " (" + build->get<std::string>();
    if (originalVersion) text += "," + *originalVersion;
    return text + ")";
}

std::string MainSettingsUIKit::appVersionText() const {
    std::optional<nlohmann::json> info;
    if (auto path = kit::Bundle::main().pathForResource("Info", "json")) {
        // Files of 1 << 20 = 1,048,576 bytes or more are not parsed, and neither is an unreadable
        // file; both end as "-".
        if (auto data = kit::readFile(*path); data && data->size() < (1 << 20)) {
            // Parsing without exceptions: malformed JSON yields a discarded value instead of
            // throwing.
            auto json = nlohmann::json::parse(*data, nullptr, false);
            if (!json.is_discarded()) info = json;
        }
    }
    return versionText(info, kit::UserDefaults::standard().stringForKey("originalVersion"));
}

}  // namespace velmora
