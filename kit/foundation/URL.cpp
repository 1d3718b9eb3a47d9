#include "kit/foundation/URL.h"

#include <cctype>
#include <cstring>

namespace kit {
namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool isAllowed(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    return std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr && c != '\0';
}

}  // namespace

std::optional<URL> URL::make(const std::string& text) {
    if (text.empty()) return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
            i += 2;
        } else if (!isAllowed(c)) {
            return std::nullopt;
        }
    }
    URL url;
    url.text_ = text;
    // A scheme: a letter, then letters, digits, "+", "-" or ".", up to the first ":".
    auto colon = text.find(':');
    auto firstDelimiter = text.find_first_of("/?#");
    if (colon != std::string::npos && colon > 0 && (firstDelimiter == std::string::npos || colon < firstDelimiter) &&
        std::isalpha(static_cast<unsigned char>(text[0]))) {
        bool valid = true;
        for (size_t i = 0; i < colon; ++i) {
            char c = text[i];
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') valid = false;
        }
        if (valid) {
            for (size_t i = 0; i < colon; ++i) url.scheme_ += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        }
    }
    size_t rest = url.scheme_.empty() ? 0 : colon + 1;
    if (text.compare(rest, 2, "//") == 0) {
        size_t start = rest + 2;
        size_t end = text.find_first_of("/?#", start);
        std::string authority = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
        if (!authority.empty() && authority[0] == '[') {
            auto close = authority.find(']');
            url.host_ = authority.substr(0, close == std::string::npos ? std::string::npos : close + 1);
        } else {
            url.host_ = authority.substr(0, authority.find(':'));
        }
    }
    return url;
}

}  // namespace kit
