#include "kit/services/AppleIDAuthorization.h"

#include <algorithm>
#include <mutex>

#include "kit/foundation/Console.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/services/BackendConfiguration.h"
#include "kit/foundation/Digest.h"
#include "kit/services/IdentityToken.h"

namespace kit {
namespace {

std::mutex handlerMutex;
AppleIDPrompt::Handler& installedHandler() {
    static AppleIDPrompt::Handler handler;
    return handler;
}

std::string deviceText(const char* key, const char* fallback) {
    auto& device = SimulatedDevice::shared();
    return device.has(key) ? device.text(key) : fallback;
}

bool deviceFlag(const char* key, bool fallback) {
    auto& device = SimulatedDevice::shared();
    return device.has(key) ? device.flag(key) : fallback;
}

// The simulated Apple ID's stable user identifier, remembered by the device.
std::string appleIDUser() {
    auto& device = SimulatedDevice::shared();
    if (device.has("appleIDUser") && !device.text("appleIDUser").empty()) return device.text("appleIDUser");
    std::string user = "000" + makeUUID().substr(0, 8) + "." + sha256HexDigest(makeUUID()).substr(0, 32) + ".0000";
    device.set("appleIDUser", user, /*persist=*/true);
    return user;
}

bool has(const std::vector<AuthorizationScope>& scopes, AuthorizationScope scope) {
    return std::find(scopes.begin(), scopes.end(), scope) != scopes.end();
}

}  // namespace

std::string AuthorizationAppleIDCredential::description() const {
    std::string text = "<AuthorizationAppleIDCredential: user=" + user;
    if (email) text += ", email=" + *email;
    if (fullName) text += ", name=" + fullName->givenName.value_or("") + " " + fullName->familyName.value_or("");
    text += identityToken ? ", identityToken=" + std::to_string(identityToken->size()) + " bytes" : ", no identityToken";
    return text + ">";
}

std::string AuthorizationError::localizedDescription() const {
    return "The operation couldn\u2019t be completed. (com.apple.AuthenticationServices.AuthorizationError error " +
           std::to_string(code) + ".)";
}

void AppleIDPrompt::setHandler(Handler handler) {
    std::lock_guard lock(handlerMutex);
    installedHandler() = std::move(handler);
}

AppleIDAnswer AppleIDPrompt::simulatedAnswer() {
    AppleIDAnswer answer;
    auto kind = deviceText("appleIDAnswer", "credential");
    if (kind == "cancel") answer.kind = AppleIDAnswer::Kind::cancel;
    else if (kind == "failure") answer.kind = AppleIDAnswer::Kind::failure;
    else if (kind == "noToken") answer.kind = AppleIDAnswer::Kind::noToken;
    else if (kind == "invalidToken") answer.kind = AppleIDAnswer::Kind::invalidToken;
    answer.shareName = deviceFlag("appleIDShareName", true);
    answer.hideEmail = deviceFlag("appleIDHideEmail", false);
    return answer;
}

PersonNameComponents AppleIDPrompt::simulatedName() {
    return {deviceText("appleIDGivenName", "Jane"), deviceText("appleIDFamilyName", "Appleseed")};
}

std::string AppleIDPrompt::simulatedEmail() { return deviceText("appleIDEmail", "jane.appleseed@example.com"); }

std::string AppleIDPrompt::privateRelayEmail() {
    return sha256HexDigest(appleIDUser()).substr(0, 10) + "@privaterelay.appleid.com";
}

void AuthorizationController::performRequests() {
    if (requests_.empty() || !requests_.front()) return;
    auto self = shared_from_this();
    auto request = requests_.front();
    PresentationAnchor anchor = nullptr;
    if (auto provider = presentationContextProvider.lock()) anchor = provider->presentationAnchorForAuthorizationController(*this);
    AppleIDPrompt::Handler handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = installedHandler();
    }
    auto answer = [self, request](AppleIDAnswer a) { self->finish(*request, a); };
    if (handler) handler(*request, anchor, answer);
    else answer(AppleIDPrompt::simulatedAnswer());
}

void AuthorizationController::finish(const AuthorizationAppleIDRequest& request, AppleIDAnswer answer) {
    auto self = shared_from_this();
    std::optional<AuthorizationError> error;
    Authorization authorization;
    switch (answer.kind) {
        case AppleIDAnswer::Kind::cancel: error = AuthorizationError{AuthorizationError::canceled}; break;
        case AppleIDAnswer::Kind::failure: error = AuthorizationError{AuthorizationError::failed}; break;
        default: {
            auto credential = std::make_shared<AuthorizationAppleIDCredential>();
            credential->user = appleIDUser();
            credential->authorizationCode = makeUUID();
            const bool wantsName = has(request.requestedScopes, AuthorizationScope::fullName);
            const bool wantsEmail = has(request.requestedScopes, AuthorizationScope::email);
            std::string email = answer.hideEmail ? AppleIDPrompt::privateRelayEmail() : AppleIDPrompt::simulatedEmail();
            if (answer.shareName) {
                if (wantsName) credential->fullName = AppleIDPrompt::simulatedName();
                if (wantsEmail) credential->email = email;
                credential->authorizedScopes = request.requestedScopes;
            }
            if (answer.kind == AppleIDAnswer::Kind::invalidToken) {
                credential->identityToken = std::string("\xff\xfe\x80 not text", 12);
            } else if (answer.kind == AppleIDAnswer::Kind::credential) {
                const double now = Date::now().secondsSince1970;
                nlohmann::json claims = {
                    {"iss", IdentityToken::issuer},
                    {"aud", BackendConfiguration::value("bundleId").value_or("app")},
                    {"iat", static_cast<long long>(now)},
                    {"exp", static_cast<long long>(now) + 600},
                    {"sub", credential->user},
                    {"jti", makeUUID()},
                    {"nonce_supported", true},
                };
                if (request.nonce) claims["nonce"] = *request.nonce;
                if (wantsEmail) {
                    claims["email"] = email;
                    claims["email_verified"] = true;
                    claims["is_private_email"] = answer.hideEmail;
                }
                std::string reason;
                if (auto token = IdentityToken::sign(claims, reason)) {
                    credential->identityToken = *token;
                } else {
                    print("Sign in with Apple failed: " + reason);
                    error = AuthorizationError{AuthorizationError::failed};
                }
            }
            authorization.credential = credential;
        }
    }
    DispatchQueue::main().async([self, error, authorization] {
        auto target = self->delegate.lock();
        if (!target) return;
        if (error) target->authorizationControllerDidCompleteWithError(*self, *error);
        else target->authorizationControllerDidCompleteWithAuthorization(*self, authorization);
    });
}

}  // namespace kit
