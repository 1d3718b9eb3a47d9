#include "kit/foundation/SecureRandom.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>
#include <string>

#include "kit/foundation/Fatal.h"

namespace kit {

void secureRandomBytes(void* out, size_t count) {
    auto* bytes = static_cast<unsigned char*>(out);
    while (count > 0) {
        const int part = count > INT_MAX ? INT_MAX : static_cast<int>(count);
        if (RAND_bytes(bytes, part) != 1) {
            char reason[256] = "unknown reason";
            if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, reason, sizeof reason);
            fatal(std::string("no secure random bytes: ") + reason);
        }
        bytes += part;
        count -= static_cast<size_t>(part);
    }
}

}  // namespace kit
