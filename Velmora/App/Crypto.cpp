#include "Velmora/App/Crypto.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include "kit/foundation/Fatal.h"
#include "kit/foundation/Digest.h"

namespace velmora {

const char* const nonceCharset = "0123456789ABCDEFGHIJKLMNOPQRSTUVXYZabcdefghijklmnopqrstuvwxyz-._";

int secureRandomByte(uint8_t& byte) {
    if (RAND_bytes(&byte, 1) == 1) return 0;
    unsigned long err = ERR_get_error();
    return err ? -static_cast<int>(err & 0x7fffffff) : -1;
}

std::string makeRandomNonce(int length, const RandomByteSource& source) {
    std::string result;
    int remaining = length;
    while (remaining > 0) {
        uint8_t batch[16];
        for (auto& b : batch) {
            int status = source(b);
            if (status != 0)
                kit::fatal("Unable to generate nonce. SecRandomCopyBytes failed with OSStatus " + std::to_string(status));
        }
        for (uint8_t b : batch) {
            if (remaining == 0) break;
            if (b < 64) {
                result += nonceCharset[b];
                --remaining;
            }
        }
    }
    return result;
}

std::string sha256Hex(const std::string& text) { return kit::sha256HexDigest(text); }

}  // namespace velmora
