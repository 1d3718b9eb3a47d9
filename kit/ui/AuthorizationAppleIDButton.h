#pragma once
#include <memory>

#include "kit/ui/Button.h"

namespace kit {

// The system's "Sign in with Apple" button: a rounded button whose look the system fixes by type
// and style. Disabled, it is drawn faded and takes no taps.
class AuthorizationAppleIDButton : public Button {
public:
    enum class Type { signIn, continueWith, signUp };
    enum class Style { white, whiteOutline, black };

    static std::shared_ptr<AuthorizationAppleIDButton> make(Type type = Type::signIn, Style style = Style::white) {
        return std::make_shared<AuthorizationAppleIDButton>(type, style);
    }
    AuthorizationAppleIDButton(Type type, Style style);

    Type type() const { return type_; }
    Style style() const { return style_; }
    // The title the type gives ("Sign in with Apple", …).
    static const char* title(Type type);

protected:
    void stateDidChange() override;

private:
    Type type_;
    Style style_;
};

}  // namespace kit
