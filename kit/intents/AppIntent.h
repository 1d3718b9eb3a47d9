#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

struct IntentResult {};

enum class InputControlStyle { automatic, field, stepper };

// A parameter of an intent, with the presentation the system uses to ask for it.
class IntentParameterBase {
public:
    virtual ~IntentParameterBase() = default;
    std::string name;   // the property name, e.g. "exposureTime"
    std::string title;  // shown to the user
    std::optional<std::string> description;
    InputControlStyle controlStyle = InputControlStyle::automatic;
    bool requestValueDialog = false;
    // Sets the value from user input; false when the text is not a value of the parameter's type.
    virtual bool setFromText(const std::string& text) = 0;
    virtual bool hasValue() const = 0;
};

// An optional whole-number parameter.
class IntegerIntentParameter : public IntentParameterBase {
public:
    std::optional<long long> value;
    std::optional<long long> defaultValue;
    bool setFromText(const std::string& text) override;
    bool hasValue() const override { return value.has_value(); }
};

// An intent the app offers to the system. perform() runs on the main thread.
class AppIntent {
public:
    virtual ~AppIntent() = default;
    virtual std::string title() const = 0;
    virtual bool openAppWhenRun() const { return false; }
    virtual std::vector<IntentParameterBase*> parameters() { return {}; }
    virtual IntentResult perform() = 0;
};

// The intents an app declares, by type name (their persistent identifier).
class IntentRegistry {
public:
    using Factory = std::function<std::unique_ptr<AppIntent>()>;
    static IntentRegistry& shared();
    void declare(const std::string& typeName, Factory factory);
    std::vector<std::string> typeNames() const;
    // A new instance of the intent whose title (or type name) is `name`; nullptr when none.
    std::unique_ptr<AppIntent> make(const std::string& name) const;
    // The same, with its parameters set from texts keyed by their command-line option names
    // ("exposure-time" → "5"); nullptr with `error` set for an unknown intent, an unknown
    // parameter or a value that is not one of the parameter's type.
    std::unique_ptr<AppIntent> make(const std::string& name, const std::map<std::string, std::string>& parameters,
                                    std::string& error) const;

private:
    std::vector<std::pair<std::string, Factory>> intents_;
};

// Runs an intent as the system does: brings the app forward when the intent asks for it, then
// performs it on the main thread. `done` (optional) receives the result there.
void runIntent(std::shared_ptr<AppIntent> intent, std::function<void(IntentResult)> done = {});

// "exposureTime" -> "exposure-time": the command-line option of a parameter.
std::string optionNameForParameter(const std::string& name);

}  // namespace kit
