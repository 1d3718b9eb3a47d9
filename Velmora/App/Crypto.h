#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace velmora {

// One byte from a random source; returns 0 on success or a non-zero status code.
using RandomByteSource = std::function<int(uint8_t& byte)>;

// The system's cryptographically secure generator, one byte per call.
int secureRandomByte(uint8_t& byte);

// The 64 characters a nonce is drawn from (no "W").
extern const char* const nonceCharset;

// A random nonce of `length` (>= 1) characters of nonceCharset, for the sign-in request. Bytes
// are drawn in batches of 16; only bytes below 64 are used. A failing generator stops the app.
std::string makeRandomNonce(int length, const RandomByteSource& source = secureRandomByte);

// The SHA-256 digest of the text's UTF-8 bytes as 64 lower-case hexadecimal characters.
std::string sha256Hex(const std::string& text);

}  // namespace velmora
