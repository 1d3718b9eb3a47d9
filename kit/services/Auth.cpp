#include "kit/services/Auth.h"

#include "kit/foundation/Console.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/JSONFile.h"
#include "kit/foundation/ServiceRecord.h"
#include "kit/foundation/SimulatedDevice.h"
#include "kit/foundation/Digest.h"
#include "kit/services/IdentityToken.h"

namespace kit {
namespace {

AuthError fail(int code, std::string text) { return AuthError{code, std::move(text)}; }

// What is wrong with the state's shape, empty when it holds what the service reads: users by
// subject, each with its uid (text) and maybe an e-mail (text); used token ids with their expiry
// (a number); the current user's uid (text).
std::string checkState(const nlohmann::json& state) {
    if (!state.is_object()) return "not a JSON object";
    if (!state.contains("users") || !state["users"].is_object()) return "\"users\" is not an object";
    if (!state.contains("usedTokens") || !state["usedTokens"].is_object()) return "\"usedTokens\" is not an object";
    for (const auto& [subject, record] : state["users"].items()) {
        if (!record.is_object() || !record.contains("uid") || !record["uid"].is_string())
            return "the user " + subject + " has no uid text";
        if (record.contains("email") && !record["email"].is_string()) return "the user " + subject + " has an e-mail that is not text";
    }
    for (const auto& [token, expiry] : state["usedTokens"].items())
        if (!expiry.is_number()) return "the used token " + token + " has no expiry number";
    if (state.contains("currentUser") && !state["currentUser"].is_string()) return "\"currentUser\" is not text";
    return {};
}

// The state (an empty one when there is no file yet), or none when the file is damaged (then
// moved aside with a console line) or cannot be read (left as it is, with a console line).
std::optional<nlohmann::json> loadState(bool& unreadable) {
    unreadable = false;
    auto path = Auth::stateFile();
    auto file = loadJSONFile(path, checkState);
    switch (file.state) {
        case JSONFile::State::absent:
            return nlohmann::json{{"users", nlohmann::json::object()}, {"usedTokens", nlohmann::json::object()}};
        case JSONFile::State::loaded: return std::move(file.value);
        case JSONFile::State::unreadable:
            unreadable = true;
            print("The authentication state " + path.string() + " cannot be read (" + file.reason + "); it was left as it is");
            return std::nullopt;
        case JSONFile::State::damaged:
            print("The authentication state " + path.string() + " is damaged (" + file.reason + "); it was moved to " +
                  file.setAside.string());
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

Auth& Auth::auth() {
    static Auth instance;
    return instance;
}

std::filesystem::path Auth::stateFile() { return AppHome::path() / "Services" / "auth-state.json"; }

void Auth::signIn(const AuthCredential& credential, Completion completion) {
    DispatchQueue::global().async([this, credential, completion] {
        AuthError error;
        auto result = signInNow(credential, error);
        appendServiceRecord("auth.jsonl", {{"call", "signIn"},
                                           {"provider", credential.providerID},
                                           {"uid", result ? nlohmann::json(result->user.uid) : nlohmann::json()},
                                           {"error", result ? nlohmann::json() : nlohmann::json(error.localizedDescription)}});
        if (!completion) return;
        if (result) completion(result, std::nullopt);
        else completion(std::nullopt, error);
    });
}

std::optional<AuthDataResult> Auth::signInNow(const AuthCredential& credential, AuthError& error) {
    if (SimulatedDevice::shared().flag("authOffline")) {
        error = fail(AuthError::networkError,
                     "Network error (such as timeout, interrupted connection or unreachable host) has occurred.");
        return std::nullopt;
    }
    if (credential.providerID != "apple.com") {
        error = fail(AuthError::operationNotAllowed, "The given sign-in provider is disabled for this project.");
        return std::nullopt;
    }
    std::string reason;
    auto claims = IdentityToken::verify(credential.idToken, reason);
    if (!claims) {
        error = fail(AuthError::invalidCredential, "The supplied auth credential is malformed or has expired. " + reason);
        return std::nullopt;
    }
    const double now = Date::now().secondsSince1970;
    if (claims->value("iss", "") != IdentityToken::issuer || !claims->contains("sub") || !(*claims)["sub"].is_string() ||
        !claims->contains("exp") || !(*claims)["exp"].is_number() || (*claims)["exp"].get<double>() < now) {
        error = fail(AuthError::invalidCredential, "The supplied auth credential is malformed or has expired.");
        return std::nullopt;
    }
    if (credential.rawNonce.empty() || claims->value("nonce", "") != sha256HexDigest(credential.rawNonce)) {
        error = fail(AuthError::missingOrInvalidNonce, "The nonce does not match the one the identity token was issued for.");
        return std::nullopt;
    }

    std::lock_guard lock(mutex_);
    bool unreadable = false;
    auto state = loadState(unreadable);
    if (!state) {
        error = fail(AuthError::internalError,
                     unreadable ? "The authentication service's records cannot be read."
                                : "The authentication service's records were damaged and have been reset. Please sign in again.");
        return std::nullopt;
    }
    const std::string tokenId = claims->value("jti", "");
    // Used token ids are kept until their tokens expire; an expired token is refused anyway.
    auto& used = (*state)["usedTokens"];
    for (auto it = used.begin(); it != used.end();) {
        if (!it->is_number() || it->get<double>() < now) it = used.erase(it);
        else ++it;
    }
    if (tokenId.empty() || used.contains(tokenId)) {
        error = fail(AuthError::credentialAlreadyUsed, "This identity token has already been used. Please sign in again.");
        return std::nullopt;
    }
    used[tokenId] = (*claims)["exp"];

    const std::string subject = (*claims)["sub"].get<std::string>();
    auto& users = (*state)["users"];
    AuthDataResult result;
    result.isNewUser = !users.contains(subject);
    if (result.isNewUser) users[subject] = {{"uid", makeUUID()}};
    auto& record = users[subject];
    if (claims->contains("email") && (*claims)["email"].is_string()) record["email"] = (*claims)["email"];
    result.user.uid = record.value("uid", "");
    if (record.contains("email")) result.user.email = record["email"].get<std::string>();
    result.user.providerID = credential.providerID;
    (*state)["currentUser"] = result.user.uid;

    std::error_code ec;
    std::filesystem::create_directories(stateFile().parent_path(), ec);
    if (auto failure = writeFileAtomically(stateFile(), state->dump(2)); !failure.empty()) {
        error = fail(AuthError::internalError, "Could not record the sign-in: " + failure);
        return std::nullopt;
    }
    return result;
}

std::optional<AuthUser> Auth::currentUser() const {
    std::lock_guard lock(mutex_);
    // Read only: a damaged or unreadable file is reported and dealt with at the next sign-in.
    auto text = readFile(stateFile());
    auto state = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
    if (state.is_discarded() || !checkState(state).empty() || !state.contains("currentUser")) return std::nullopt;
    for (auto& [subject, record] : state["users"].items()) {
        if (record["uid"] != state["currentUser"]) continue;
        AuthUser user{record["uid"].get<std::string>(), std::nullopt, "apple.com"};
        if (record.contains("email")) user.email = record["email"].get<std::string>();
        return user;
    }
    return std::nullopt;
}

}  // namespace kit
