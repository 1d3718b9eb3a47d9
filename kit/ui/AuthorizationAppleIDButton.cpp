/*
 * Builds the fixed look of the Sign in with Apple button from its type and style. Black inverts
 * the background and title colours, the logo symbol is tinted like the title, the corners are
 * rounded, and only whiteOutline gets a border. A disabled button is shown at half opacity.
 */
#include "kit/ui/AuthorizationAppleIDButton.h"

#include "kit/ui/Image.h"
#include "kit/ui/Layer.h"

namespace kit {

const char* AuthorizationAppleIDButton::title(Type type) {
    switch (type) {
        case Type::signIn: return "Sign in with Apple";
        case Type::continueWith: return "Continue with Apple";
        case Type::signUp: return "Sign up with Apple";
    }
    // Reached only for a value outside the enumerators; it gives an empty title.
    return "";
}

AuthorizationAppleIDButton::AuthorizationAppleIDButton(Type type, Style style)
    : Button(ButtonType::custom), type_(type), style_(style) {
    // whiteOutline is drawn like white and differs only by its border.
    const bool dark = style == Style::black;
    setBackgroundColor(dark ? Color::black() : Color::whiteColor());
    setTitle(title(type));
    setTitleColor(dark ? Color::whiteColor() : Color::black());
    // The logo before the title, drawn as a shape in the title's colour (no text font has it).
    if (auto logo = Image::systemNamed("apple.logo", SymbolConfiguration{16}))
        setImage(logo->withTintColor(dark ? Color::whiteColor() : Color::black()));
    setTitleEdgeInsets(EdgeInsets{0, 4, 0, -4});
    titleLabel()->setFont(Font::systemFont(16, FontWeight::medium));
    layer()->setCornerRadius(6);
    if (style == Style::whiteOutline) {
        layer()->setBorderWidth(1);
        layer()->setBorderColor(Color::black());
    }
}

void AuthorizationAppleIDButton::stateDidChange() {
    // The base class handles the state change first; only then is alpha set, 1 when enabled and
    // 0.5 when disabled.
    Button::stateDidChange();
    setAlpha(isEnabled() ? 1.0 : 0.5);
}

}  // namespace kit
