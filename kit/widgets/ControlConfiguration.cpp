#include "kit/widgets/ControlConfiguration.h"

namespace kit {

ControlButton::ControlButton(std::string intentTypeName, std::function<std::shared_ptr<AppIntent>()> makeAction,
                             ControlLabel label)
    : intentTypeName_(std::move(intentTypeName)), makeAction_(std::move(makeAction)), label_(std::move(label)) {}

StaticControlConfiguration::StaticControlConfiguration(std::string kind, ControlButton content)
    : kind_(std::move(kind)), content_(std::move(content)) {}

StaticControlConfiguration StaticControlConfiguration::displayName(std::string name) const {
    StaticControlConfiguration c = *this;
    c.displayName_ = std::move(name);
    return c;
}

StaticControlConfiguration StaticControlConfiguration::description(std::string text) const {
    StaticControlConfiguration c = *this;
    c.description_ = std::move(text);
    return c;
}

}  // namespace kit
