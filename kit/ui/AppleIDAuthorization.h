#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

class Window;

struct PersonNameComponents {
    std::optional<std::string> givenName;
    std::optional<std::string> familyName;
};

// What Sign in with Apple hands over: the stable user identifier and, when they were asked for
// and the user shares them, the name and the e-mail address.
struct AppleIDCredential {
    std::string user;
    std::optional<PersonNameComponents> fullName;
    std::optional<std::string> email;
    std::string identityToken;
};

enum class AppleIDScope { fullName, email };
enum class AppleIDCredentialState { revoked = 0, authorized = 1, notFound = 2, transferred = 3 };

struct AppleIDRequest {
    std::vector<AppleIDScope> requestedScopes;
    std::optional<std::string> nonce;
};

// The simulated Apple ID of the phone, from the device settings: "appleIDUser" (the identifier;
// an empty text means no Apple ID is signed in), "appleIDGivenName", "appleIDFamilyName",
// "appleIDEmail" (each absent or empty: not shared), and "appleIDState" ("authorized", "revoked",
// "notFound"; the state the credential-state check reports).
class AppleIDProvider {
public:
    AppleIDRequest createRequest() const { return {}; }
    // The state of the app's use of the Apple ID `userID`, answered on the main queue: notFound
    // for an identifier that is not the phone's, else the device's "appleIDState".
    void getCredentialState(const std::string& userID, std::function<void(AppleIDCredentialState)> completion) const;
};

class AuthorizationController;

class AuthorizationControllerDelegate {
public:
    virtual ~AuthorizationControllerDelegate() = default;
    virtual void authorizationDidComplete(AuthorizationController& controller, const AppleIDCredential& credential) {}
    // Cancelled by the user, or failed; `cancelled` tells which.
    virtual void authorizationDidFail(AuthorizationController& controller, bool cancelled, const std::string& error) {}
};

class AuthorizationPresentationContextProviding {
public:
    virtual ~AuthorizationPresentationContextProviding() = default;
    virtual Window* presentationAnchor(AuthorizationController& controller) = 0;
};

// Runs Sign in with Apple requests. In a window (SystemSheets interactive) a system sheet over
// the key window offers the phone's Apple ID with Continue and Cancel; headless, the simulated
// device answers from "appleIDAnswer": "credential" (the default), "cancel" or "failure". With
// no Apple ID signed in the request fails. The answer reaches the delegate on the main queue;
// the controller keeps itself alive until then.
class AuthorizationController : public std::enable_shared_from_this<AuthorizationController> {
public:
    static std::shared_ptr<AuthorizationController> make(std::vector<AppleIDRequest> requests) {
        return std::make_shared<AuthorizationController>(std::move(requests));
    }
    explicit AuthorizationController(std::vector<AppleIDRequest> requests) : requests_(std::move(requests)) {}

    std::weak_ptr<AuthorizationControllerDelegate> delegate;
    std::weak_ptr<AuthorizationPresentationContextProviding> presentationContextProvider;
    void performRequests();
    const std::vector<AppleIDRequest>& requests() const { return requests_; }

    // The phone's Apple ID as a credential for `request` (name and e-mail only when asked for),
    // or nullopt when none is signed in.
    static std::optional<AppleIDCredential> deviceCredential(const AppleIDRequest& request);

private:
    void answer(std::optional<AppleIDCredential> credential, bool cancelled, std::string error);
    std::vector<AppleIDRequest> requests_;
};

}  // namespace kit
