#pragma once
#include <optional>
#include <string>

namespace kit {

// A URL made from text, as the platform makes one: the text must be a URL reference in the
// syntax of RFC 3986 (letters, digits, the reserved and unreserved characters and well-formed
// percent escapes; no spaces or control characters). An empty text makes no URL.
class URL {
public:
    static std::optional<URL> make(const std::string& text);

    const std::string& absoluteString() const { return text_; }
    // The scheme in lower case ("https"), empty for a relative reference.
    const std::string& scheme() const { return scheme_; }
    // The host of an authority ("example.com"), empty when there is none.
    const std::string& host() const { return host_; }

private:
    std::string text_, scheme_, host_;
};

}  // namespace kit
