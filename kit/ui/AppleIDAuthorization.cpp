/*
 * Simulates Sign in with Apple from the simulated device's settings. deviceCredential builds a
 * credential for the first request's scopes. performRequests then either shows a Continue/Cancel
 * action sheet on top of the window's presentation chain or answers from the "appleIDAnswer"
 * setting. Every path ends in answer, which hands the result to the delegate, either later on the
 * main queue or from a sheet action. Each deferred callback captures a shared_ptr to the
 * controller, so the controller stays alive until its answer is given.
 */
#include "kit/ui/AppleIDAuthorization.h"

#include <algorithm>

#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/ui/AlertController.h"
#include "kit/ui/SystemServices.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {

// An absent setting and an empty one both count as not shared, so callers only ever get non-empty
// text.
std::optional<std::string> deviceText(const std::string& key) {
    auto& device = SimulatedDevice::shared();
    if (!device.has(key)) return std::nullopt;
    std::string v = device.text(key);
    if (v.empty()) return std::nullopt;
    return v;
}

std::string deviceUser() {
    auto& device = SimulatedDevice::shared();
    // When the setting is absent, a fixed identifier is used, so a user is signed in by default;
    // only an explicit empty "appleIDUser" means none.
    return device.has("appleIDUser") ? device.text("appleIDUser") : "001234.5f3e9a7c1b2d4e6f.0815";
}

bool asks(const AppleIDRequest& r, AppleIDScope s) {
    return std::find(r.requestedScopes.begin(), r.requestedScopes.end(), s) != r.requestedScopes.end();
}

// The top of what the key window presents.
ViewController* topPresenter(Window& window) {
    auto root = window.rootViewController();
    // Follows presentedViewController from the root to the last one presented; null when the
    // window has no root, which leaves no place for the sheet.
    ViewController* top = root.get();
    while (top && top->presentedViewController()) top = top->presentedViewController().get();
    return top;
}

}  // namespace

void AppleIDProvider::getCredentialState(const std::string& userID, std::function<void(AppleIDCredentialState)> completion) const {
    AppleIDCredentialState state = AppleIDCredentialState::authorized;
    std::string user = deviceUser();
    std::string configured = SimulatedDevice::shared().has("appleIDState") ? SimulatedDevice::shared().text("appleIDState") : "authorized";
    // A mismatched identifier gives notFound even when the setting says "revoked". For example, a
    // device user "a" and userID "b" give notFound. Any setting other than "notFound" or "revoked"
    // stays authorized.
    if (user.empty() || userID != user || configured == "notFound") state = AppleIDCredentialState::notFound;
    else if (configured == "revoked") state = AppleIDCredentialState::revoked;
    // Posted even though the state is already known, so the completion never runs before this call
    // returns; a null completion drops the result.
    if (completion) DispatchQueue::main().async([completion, state] { completion(state); });
}

std::optional<AppleIDCredential> AuthorizationController::deviceCredential(const AppleIDRequest& request) {
    std::string user = deviceUser();
    if (user.empty()) return std::nullopt;
    AppleIDCredential c;
    c.user = user;
    if (asks(request, AppleIDScope::fullName)) {
        PersonNameComponents name{deviceText("appleIDGivenName"), deviceText("appleIDFamilyName")};
        // fullName is set only when at least one part has text; asking for the name when neither
        // setting has text gives no fullName at all.
        if (name.givenName || name.familyName) c.fullName = name;
    }
    if (asks(request, AppleIDScope::email)) c.email = deviceText("appleIDEmail");
    // A missing nonce leaves a trailing dot, e.g. user "u" with no nonce gives "simulated.u.".
    c.identityToken = "simulated." + user + "." + request.nonce.value_or("");
    return c;
}

void AuthorizationController::performRequests() {
    // Only the first request is used; an empty list acts as a request with no scopes and no nonce.
    AppleIDRequest request = requests_.empty() ? AppleIDRequest{} : requests_.front();
    auto credential = deviceCredential(request);
    auto self = shared_from_this();
    if (!credential) {
        DispatchQueue::main().async([self] { self->answer(std::nullopt, false, "no Apple ID is signed in on this device"); });
        return;
    }
    Window* window = nullptr;
    // The provider's anchor is used when the provider is still alive and returns a window;
    // otherwise the key window is used.
    if (auto p = presentationContextProvider.lock()) window = p->presentationAnchor(*this);
    if (!window) window = Window::keyWindow();
    if (SystemSheets::interactive() && window && topPresenter(*window)) {
        // The sheet names the e-mail when it is shared, else the user identifier.
        std::string who = credential->email.value_or(credential->user);
        auto sheet = AlertController::make("Sign in with Apple", "Continue as " + who + "?", AlertControllerStyle::actionSheet);
        sheet->addAction(AlertAction::make("Continue", AlertActionStyle::defaultStyle,
                                           [self, credential](AlertAction&) { self->answer(credential, false, {}); }));
        sheet->addAction(AlertAction::make("Cancel", AlertActionStyle::cancel,
                                           [self](AlertAction&) { self->answer(std::nullopt, true, "cancelled"); }));
        topPresenter(*window)->present(sheet, true);
        return;
    }
    auto& device = SimulatedDevice::shared();
    // Any text other than "cancel" or "failure" gives the credential.
    std::string answer = device.has("appleIDAnswer") ? device.text("appleIDAnswer") : "credential";
    DispatchQueue::main().async([self, credential, answer] {
        if (answer == "cancel") self->answer(std::nullopt, true, "cancelled");
        else if (answer == "failure") self->answer(std::nullopt, false, "the authorisation failed");
        else self->answer(credential, false, {});
    });
}

void AuthorizationController::answer(std::optional<AppleIDCredential> credential, bool cancelled, std::string error) {
    auto d = delegate.lock();
    // The delegate is held weakly; once it is gone, the result is dropped.
    if (!d) return;
    if (credential) d->authorizationDidComplete(*this, *credential);
    else d->authorizationDidFail(*this, cancelled, error);
}

}  // namespace kit
