#pragma once
#include <optional>
#include <string>
#include <vector>

namespace kit {

// Digests and encodings kit and the app share, on OpenSSL's own functions (the
// role of the platform's crypto kit).

// The SHA-256 digest of `data` (32 bytes).
std::vector<unsigned char> sha256Digest(const std::string& data);
// The same digest as 64 lower-case hexadecimal characters.
std::string sha256HexDigest(const std::string& data);

// Base64url without padding, as JSON Web Tokens encode their parts. Decoding refuses any
// character outside the URL-safe alphabet (padding included) and a length no encoding has.
std::string base64url(const std::string& bytes);
std::optional<std::string> fromBase64url(const std::string& text);

}  // namespace kit
