/*
 * Returns true for the settings link, false for text that does not parse as a URL, and otherwise
 * whether the URL's scheme is in a fixed set.
 */
#include "kit/ui/URLOpening.h"

#include <set>

#include "kit/foundation/URL.h"
#include "kit/ui/SystemSettings.h"

namespace kit {

bool canOpenURL(const std::string& text) {
    if (text == openSettingsURLString) return true;
    auto url = URL::make(text);
    if (!url) return false;
    static const std::set<std::string> schemes = {"http", "https", "mailto", "tel", "sms", "itms-apps"};
    return schemes.count(url->scheme()) > 0;
}

}  // namespace kit
