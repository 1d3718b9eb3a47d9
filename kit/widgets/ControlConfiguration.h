#pragma once
#include <functional>
#include <memory>
#include <string>

#include "kit/intents/AppIntent.h"

namespace kit {

// What a control shows: a title and an image from the extension's assets. The host draws it
// in the style of its control surfaces.
struct ControlLabel {
    std::string title;
    std::string imageName;
};

// A button that runs an App Intent when pressed. `intentTypeName` is the intent's type name,
// under which the app that owns the intent declares it too; the host uses it to hand the
// intent to that app when the intent opens it.
class ControlButton {
public:
    template <class Intent>
    static ControlButton running(std::string intentTypeName, ControlLabel label) {
        return ControlButton(std::move(intentTypeName), [] { return std::make_shared<Intent>(); }, std::move(label));
    }
    ControlButton(std::string intentTypeName, std::function<std::shared_ptr<AppIntent>()> makeAction,
                  ControlLabel label);

    const std::string& intentTypeName() const { return intentTypeName_; }
    const ControlLabel& label() const { return label_; }
    // A new instance of the action, as the system makes one for every press.
    std::shared_ptr<AppIntent> makeAction() const { return makeAction_(); }

private:
    std::string intentTypeName_;
    std::function<std::shared_ptr<AppIntent>()> makeAction_;
    ControlLabel label_;
};

// A control with no options for the user.
class StaticControlConfiguration {
public:
    StaticControlConfiguration(std::string kind, ControlButton content);

    const std::string& kind() const { return kind_; }
    const ControlButton& content() const { return content_; }
    const std::string& displayName() const { return displayName_; }
    const std::string& description() const { return description_; }

    StaticControlConfiguration displayName(std::string name) const;
    StaticControlConfiguration description(std::string text) const;

private:
    std::string kind_;
    ControlButton content_;
    std::string displayName_;
    std::string description_;
};

// A control type: its body is its configuration.
class ControlWidget {
public:
    virtual ~ControlWidget() = default;
    virtual StaticControlConfiguration body() const = 0;
};

}  // namespace kit
