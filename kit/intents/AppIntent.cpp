/*
 * Keeps a single shared list of intent factories in declaration order, builds intents by their
 * type name or title, and fills their parameters from text keyed by option names. The text-keyed
 * make first calls the plain make, then matches each option against optionNameForParameter of each
 * parameter and sets it through setFromText. runIntent queues perform on the main queue.
 */
#include "kit/intents/AppIntent.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "kit/foundation/DispatchQueue.h"

namespace kit {

bool IntegerIntentParameter::setFromText(const std::string& text) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // strtoll sets ERANGE on overflow, leaves end at the start when there are no digits, and stops
    // early on trailing text, so "5s" or "" fails, while leading whitespace such as " 5" passes.
    if (errno != 0 || end == text.c_str() || *end != '\0') return false;
    value = v;
    return true;
}

IntentRegistry& IntentRegistry::shared() {
    static IntentRegistry registry;
    return registry;
}

void IntentRegistry::declare(const std::string& typeName, Factory factory) {
    // Declaring a type name again replaces its factory but keeps its original place in the list.
    for (auto& [name, f] : intents_)
        if (name == typeName) {
            f = std::move(factory);
            return;
        }
    intents_.emplace_back(typeName, std::move(factory));
}

std::vector<std::string> IntentRegistry::typeNames() const {
    std::vector<std::string> names;
    for (auto& [name, f] : intents_) names.push_back(name);
    return names;
}

std::unique_ptr<AppIntent> IntentRegistry::make(const std::string& name) const {
    for (auto& [typeName, factory] : intents_) {
        // An instance is built for each entry tried, since the title is only known from an
        // instance; the first match in declaration order wins.
        auto intent = factory();
        if (typeName == name || intent->title() == name) return intent;
    }
    return nullptr;
}

std::unique_ptr<AppIntent> IntentRegistry::make(const std::string& name,
                                               const std::map<std::string, std::string>& parameters,
                                               std::string& error) const {
    auto intent = make(name);
    if (!intent) {
        error = "unknown intent \"" + name + "\"";
        return nullptr;
    }
    for (auto& [option, value] : parameters) {
        IntentParameterBase* match = nullptr;
        for (auto* p : intent->parameters())
            if (optionNameForParameter(p->name) == option) match = p;
        if (!match) {
            error = "the intent \"" + intent->title() + "\" has no option --" + option;
            return nullptr;
        }
        if (!match->setFromText(value)) {
            error = "\"" + value + "\" is not a valid value for \"" + match->title + "\"";
            return nullptr;
        }
    }
    return intent;
}

void runIntent(std::shared_ptr<AppIntent> intent, std::function<void(IntentResult)> done) {
    // The closure holds copies of intent and done, so the intent stays alive until perform runs.
    DispatchQueue::main().async([intent, done] {
        IntentResult result = intent->perform();
        if (done) done(result);
    });
}

std::string optionNameForParameter(const std::string& name) {
    std::string out;
    for (char c : name) {
        // Each capital becomes a dash and its lowercase letter: "exposureTime" gives
        // "exposure-time", and "ISO" gives "-i-s-o".
        if (std::isupper(static_cast<unsigned char>(c))) {
            out += '-';
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace kit
