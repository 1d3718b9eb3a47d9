#pragma once
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kit {

// A credential for the hosted authentication service, made from an identity provider's token.
struct AuthCredential {
    std::string providerID;
    std::string idToken;
    std::string rawNonce;
};

class OAuthProvider {
public:
    // The credential of an OpenID Connect provider ("apple.com") for `idToken`, with the raw
    // nonce whose SHA-256 the token must carry.
    static AuthCredential credential(const std::string& providerID, const std::string& idToken, const std::string& rawNonce) {
        return AuthCredential{providerID, idToken, rawNonce};
    }
};

struct AuthUser {
    std::string uid;
    std::optional<std::string> email;
    std::string providerID;
};

struct AuthDataResult {
    AuthUser user;
    bool isNewUser = false;
};

struct AuthError {
    enum Code {
        networkError = 17020,
        invalidCredential = 17004,
        missingOrInvalidNonce = 17094,
        credentialAlreadyUsed = 17025,
        operationNotAllowed = 17006,
        internalError = 17999,
    };
    int code = internalError;
    std::string localizedDescription;
};

// The hosted authentication service, as a local stand-in. Signing in with an Apple ID credential
// verifies the identity token's signature (kit::IdentityToken), its issuer and expiry, that it
// carries the SHA-256 of the credential's raw nonce, and that it has not been used before; then
// it signs the user in (one user per Apple ID subject). Its state (users, the ids of used tokens
// until they expire, the current user) lives in <home>/Services/auth-state.json; a damaged state
// file is moved aside with a console line and that sign-in fails (the next starts from an empty
// state). Each attempt is recorded in <home>/Services/auth.jsonl.
//
// The simulated device's "authOffline" (true) makes every sign-in fail as without a network.
// Completions run on a global queue.
class Auth {
public:
    using Completion = std::function<void(std::optional<AuthDataResult>, std::optional<AuthError>)>;

    static Auth& auth();

    void signIn(const AuthCredential& credential, Completion completion);
    std::optional<AuthUser> currentUser() const;

    static std::filesystem::path stateFile();

private:
    std::optional<AuthDataResult> signInNow(const AuthCredential& credential, AuthError& error);
    mutable std::mutex mutex_;
};

}  // namespace kit
