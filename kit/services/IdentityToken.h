#pragma once
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kit {

// Identity tokens of the simulated Apple ID: JSON Web Tokens signed with RS256 by a 2048-bit RSA
// key that the simulated Apple ID service keeps under the home folder
// (<home>/Services/apple-id-signing-key.pem, made on first use, readable by the owner only). The
// local authentication stand-in verifies them with the same key's public half.
//
// A key file that cannot be read as a private key is damaged: it is moved aside with a console
// line, and the operation that needed it fails with an error (the next one makes a new key).
class IdentityToken {
public:
    // The issuer and audience written into every token.
    static constexpr const char* issuer = "https://appleid.apple.com";

    static std::filesystem::path keyFile();

    // A signed token carrying `claims` (the header names RS256 and the key's id). Returns the
    // token, or nullopt with `error` set.
    static std::optional<std::string> sign(const nlohmann::json& claims, std::string& error);

    // The claims of a token whose signature the key verifies; nullopt with `error` set when the
    // token is malformed, its signature does not verify or the key is missing or damaged.
    // Claims are not judged here (expiry, nonce, audience are the caller's).
    static std::optional<nlohmann::json> verify(const std::string& token, std::string& error);
};

}  // namespace kit
