#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

// Sign in with Apple on the simulated phone: a provider makes requests (scopes and the hashed
// nonce), a controller performs them and tells its delegate the outcome on the main queue.
//
// The question is put by the Apple ID prompt (AppleIDPrompt): by default the simulated device
// answers; a window host installs a system-style sheet instead. A granted request gets an Apple
// ID credential whose identity token is a signed JSON Web Token (kit::IdentityToken) carrying the
// request's nonce, the user's stable identifier ("sub") and, when the e-mail scope was asked
// for, the e-mail address.
//
// Simulated device keys (defaults in brackets): appleIDAnswer ["credential"; "cancel", "failure",
// "noToken" (a credential without identity token), "invalidToken" (a token that is not UTF-8)],
// appleIDGivenName ["Jane"], appleIDFamilyName ["Appleseed"], appleIDEmail
// ["jane.appleseed@example.com"], appleIDShareName [true] (false: no name and e-mail, as on a
// repeated sign-in), appleIDHideEmail [false] (true: a private relay address).

enum class AuthorizationScope { fullName, email };

struct PersonNameComponents {
    std::optional<std::string> givenName;
    std::optional<std::string> familyName;
};

class AuthorizationCredential {
public:
    virtual ~AuthorizationCredential() = default;
    // How the credential prints on the console.
    virtual std::string description() const = 0;
};

class AuthorizationAppleIDCredential : public AuthorizationCredential {
public:
    std::string user;
    std::optional<PersonNameComponents> fullName;
    std::optional<std::string> email;
    // The identity token's bytes (normally UTF-8 text), when the service gave one.
    std::optional<std::string> identityToken;
    std::optional<std::string> authorizationCode;
    std::vector<AuthorizationScope> authorizedScopes;
    std::string description() const override;
};

class Authorization {
public:
    std::shared_ptr<AuthorizationCredential> credential;
};

class AuthorizationAppleIDRequest {
public:
    std::vector<AuthorizationScope> requestedScopes;
    // The value the identity token will carry as its "nonce" (the caller's hashed nonce).
    std::optional<std::string> nonce;
};

class AuthorizationAppleIDProvider {
public:
    std::shared_ptr<AuthorizationAppleIDRequest> createRequest() const {
        return std::make_shared<AuthorizationAppleIDRequest>();
    }
};

struct AuthorizationError {
    enum Code { unknown = 1000, canceled = 1001, invalidResponse = 1002, notHandled = 1003, failed = 1004 };
    int code = unknown;
    std::string localizedDescription() const;
};

class AuthorizationController;

class AuthorizationControllerDelegate {
public:
    virtual ~AuthorizationControllerDelegate() = default;
    virtual void authorizationControllerDidCompleteWithAuthorization(AuthorizationController& controller,
                                                                     const Authorization& authorization) {}
    virtual void authorizationControllerDidCompleteWithError(AuthorizationController& controller,
                                                             const AuthorizationError& error) {}
};

// Where the sheet shows: the window (a kit::Window*), kept opaque below the ui layer.
using PresentationAnchor = void*;

class AuthorizationControllerPresentationContextProviding {
public:
    virtual ~AuthorizationControllerPresentationContextProviding() = default;
    virtual PresentationAnchor presentationAnchorForAuthorizationController(AuthorizationController& controller) = 0;
};

// What the user answered on the Apple ID sheet.
struct AppleIDAnswer {
    enum class Kind { credential, cancel, failure, noToken, invalidToken };
    Kind kind = Kind::credential;
    bool shareName = true;  // false: neither name nor e-mail (as on a repeated sign-in)
    bool hideEmail = false;
};

// The question put when a controller performs an Apple ID request.
class AppleIDPrompt {
public:
    using Answer = std::function<void(AppleIDAnswer)>;
    // The request, the anchor the app gave, and the answer to give exactly once.
    using Handler = std::function<void(const AuthorizationAppleIDRequest& request, PresentationAnchor anchor, Answer answer)>;
    static void setHandler(Handler handler);
    // The simulated device's answer (appleIDAnswer, appleIDShareName, appleIDHideEmail).
    static AppleIDAnswer simulatedAnswer();
    // The simulated Apple ID's name and addresses.
    static PersonNameComponents simulatedName();
    static std::string simulatedEmail();
    static std::string privateRelayEmail();
};

class AuthorizationController : public std::enable_shared_from_this<AuthorizationController> {
public:
    static std::shared_ptr<AuthorizationController> make(std::vector<std::shared_ptr<AuthorizationAppleIDRequest>> requests) {
        return std::make_shared<AuthorizationController>(std::move(requests));
    }
    explicit AuthorizationController(std::vector<std::shared_ptr<AuthorizationAppleIDRequest>> requests)
        : requests_(std::move(requests)) {}

    const std::vector<std::shared_ptr<AuthorizationAppleIDRequest>>& authorizationRequests() const { return requests_; }
    // Both held weakly.
    std::weak_ptr<AuthorizationControllerDelegate> delegate;
    std::weak_ptr<AuthorizationControllerPresentationContextProviding> presentationContextProvider;

    // Puts the first request to the Apple ID prompt; the controller keeps itself alive until the
    // delegate has been told, on the main queue.
    void performRequests();

private:
    void finish(const AuthorizationAppleIDRequest& request, AppleIDAnswer answer);
    std::vector<std::shared_ptr<AuthorizationAppleIDRequest>> requests_;
};

}  // namespace kit
