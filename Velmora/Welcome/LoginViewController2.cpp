/*
 * Lays out and drives the sign-up screen. loadView builds the view tree and its constraints, and
 * viewDidLoad fills in images, texts and the button targets, which hold the screen only weakly. A
 * tap on the Apple ID button stores a fresh raw nonce and starts an authorization that answers
 * back here. handleAppleCredential passes the token to signInToService, whose reply is moved to
 * the main queue and then dismisses the screen, tells the delegate or shows an alert.
 */
#include "Velmora/Welcome/LoginViewController2.h"

#include "Velmora/App/Colors.h"
#include "Velmora/App/Crypto.h"
#include "Velmora/App/SettingsLinks.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Console.h"
#include "kit/foundation/DispatchQueue.h"
#include "kit/foundation/URL.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/services/BackendConfiguration.h"
#include "kit/ui/AlertController.h"
#include "kit/ui/LayoutAnchor.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/SafariViewController.h"
#include "kit/ui/Window.h"

namespace velmora {
namespace {

using kit::NSLocalizedString;

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isUTF8(const std::string& bytes) {
    size_t i = 0;
    // Decodes one character per pass: an ASCII byte advances by one, while a lead byte sets the
    // continuation count n, the least value that length may encode, and its payload bits. Empty
    // input returns true.
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t n;
        unsigned min;
        unsigned cp;
        if (c < 0x80) { ++i; continue; }
        // Example "é" as C3 A9: n = 1, min = 0x80, cp = 3; A9 adds its low six bits 0x29, giving
        // 0xE9, which passes, so i moves on by 2. Bytes 80–BF and F8–FF cannot lead a character.
        if ((c & 0xE0) == 0xC0) { n = 1; min = 0x80; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { n = 2; min = 0x800; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { n = 3; min = 0x10000; cp = c & 0x07; }
        else return false;
        for (size_t k = 1; k <= n; ++k) {
            // Byte i + k must lie inside the string, so a sequence cut short at the end, such as a
            // lone trailing C3, returns false instead of reading past it.
            if (i + k >= bytes.size()) return false;
            unsigned char cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80. ED A0 80
        // decodes to 0xD800, a surrogate, and F4 90 80 80 decodes to 0x110000, past the Unicode
        // limit.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

// The service's identifier of the Apple provider, from the service configuration.
std::string appleProviderID() { return kit::BackendConfiguration::value("authProviderId").value_or("apple.com"); }

}  // namespace

LoginViewController2::LoginViewController2()
    : logoImage(kit::ImageView::make()),
      descriptionView(kit::View::make()),
      signInButton(kit::AuthorizationAppleIDButton::make(kit::AuthorizationAppleIDButton::Type::signIn,
                                                         kit::AuthorizationAppleIDButton::Style::white)),
      backgroundImage(kit::ImageView::make()),
      titleLabel(kit::Label::make()),
      descriptionLabel(kit::Label::make()),
      privacyLabel(kit::Label::make()),
      privacyButton(kit::Button::make()) {}

LoginViewController2::LoginViewController2(const kit::Coder&) : LoginViewController2() {}

void LoginViewController2::loadView() {
    kit::ViewController::loadView();
    auto& root = view();
    // Every one of these views is placed by constraints alone, so autoresizing translation is
    // switched off on each before it is added.
    for (kit::View* v : {static_cast<kit::View*>(backgroundImage.get()), static_cast<kit::View*>(logoImage.get()),
                         descriptionView.get(), static_cast<kit::View*>(titleLabel.get()),
                         static_cast<kit::View*>(descriptionLabel.get()), static_cast<kit::View*>(signInButton.get()),
                         static_cast<kit::View*>(privacyLabel.get()), static_cast<kit::View*>(privacyButton.get())})
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(backgroundImage);
    root->addSubview(logoImage);
    root->addSubview(descriptionView);
    // The title, text and button sit inside the panel, so their constraints below are against
    // descriptionView; all views are added before activation, which needs each constrained pair in
    // one hierarchy.
    descriptionView->addSubview(titleLabel);
    descriptionView->addSubview(descriptionLabel);
    descriptionView->addSubview(signInButton);
    root->addSubview(privacyLabel);
    root->addSubview(privacyButton);
    // Measured from the root's centre, the 200 × 100 logo sits 200 points up and the 366 × 260
    // panel 50 points up. Inside the panel, the title, text and 38-point button stack downward
    // with gaps of 20, 20 and 30 points. The privacy text and link follow 20 and 5 points below
    // the panel, and the background covers the whole root.
    kit::LayoutConstraint::activate({
        backgroundImage->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        backgroundImage->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        backgroundImage->topAnchor().constraintEqualTo(root->topAnchor()),
        backgroundImage->bottomAnchor().constraintEqualTo(root->bottomAnchor()),

        logoImage->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        logoImage->centerYAnchor().constraintEqualTo(root->centerYAnchor(), -200),
        logoImage->heightAnchor().constraintEqualToConstant(100),
        logoImage->widthAnchor().constraintEqualToConstant(200),

        descriptionView->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        descriptionView->centerYAnchor().constraintEqualTo(root->centerYAnchor(), -50),
        descriptionView->heightAnchor().constraintEqualToConstant(260),
        descriptionView->widthAnchor().constraintEqualToConstant(366),

        titleLabel->centerXAnchor().constraintEqualTo(descriptionView->centerXAnchor()),
        titleLabel->topAnchor().constraintEqualTo(descriptionView->topAnchor(), 20),
        titleLabel->leadingAnchor().constraintEqualTo(descriptionView->leadingAnchor(), 10),
        titleLabel->trailingAnchor().constraintEqualTo(descriptionView->trailingAnchor(), -10),

        descriptionLabel->centerXAnchor().constraintEqualTo(descriptionView->centerXAnchor()),
        descriptionLabel->topAnchor().constraintEqualTo(titleLabel->bottomAnchor(), 20),
        descriptionLabel->leadingAnchor().constraintEqualTo(descriptionView->leadingAnchor(), 20),
        descriptionLabel->trailingAnchor().constraintEqualTo(descriptionView->trailingAnchor(), -20),

        signInButton->leadingAnchor().constraintEqualTo(descriptionView->leadingAnchor(), 20),
        signInButton->trailingAnchor().constraintEqualTo(descriptionView->trailingAnchor(), -20),
        signInButton->centerXAnchor().constraintEqualTo(descriptionView->centerXAnchor()),
        signInButton->topAnchor().constraintEqualTo(descriptionLabel->bottomAnchor(), 30),
        signInButton->heightAnchor().constraintEqualToConstant(38),

        privacyLabel->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        privacyLabel->topAnchor().constraintEqualTo(descriptionView->bottomAnchor(), 20),
        privacyLabel->widthAnchor().constraintEqualToConstant(300),

        privacyButton->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        privacyButton->topAnchor().constraintEqualTo(privacyLabel->bottomAnchor(), 5),
    });
}

void LoginViewController2::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    view()->setBackgroundColor(kit::Color::black());
    logoImage->setImage(kit::Image::named("logo"));
    logoImage->setContentMode(kit::ContentMode::scaleAspectFit);
    backgroundImage->setImage(kit::Image::named("loginBackground"));
    backgroundImage->setContentMode(kit::ContentMode::scaleAspectFill);

    descriptionView->setBackgroundColor(kit::Color::clear());
    descriptionView->layer()->setBorderWidth(1);
    descriptionView->layer()->setBorderColor(paletteSage());
    descriptionView->layer()->setCornerRadius(20);
    // Because the panel's height is fixed at 260 points, clipping cuts off anything that grows
    // past the rounded border, such as a longer translated text.
    descriptionView->setClipsToBounds(true);

    struct Look {
        kit::Label* label;
        const char* text;
        kit::Color color;
        kit::Font font;
    };
    const Look looks[] = {
        {titleLabel.get(), "Join the Velmora community", paletteAccent(), kit::Font::monospacedSystemFont(18, kit::FontWeight::medium)},
        {descriptionLabel.get(), "Get access to exclusive discounts on our products, pro tips and news on future updates.",
         paletteWhite(), kit::Font::monospacedSystemFont(15, kit::FontWeight::light)},
        {privacyLabel.get(), "We only use your name and e-mail to send you news and offers. You can unsubscribe at any time.",
         paletteSage(), kit::Font::systemFont(13, kit::FontWeight::light)},
    };
    // Each label is centred, wrapped at words and has no line limit, so its height follows its
    // text; widths come from the side constraints, or from the fixed 300 points of the privacy
    // text.
    for (const auto& look : looks) {
        look.label->setText(NSLocalizedString(look.text));
        look.label->setTextColor(look.color);
        look.label->setFont(look.font);
        look.label->setTextAlignment(kit::TextAlignment::center);
        look.label->setLineBreakMode(kit::LineBreakMode::byWordWrapping);
        look.label->setNumberOfLines(0);
    }

    kit::TextAttributes underlined;
    underlined.underline = true;
    privacyButton->setAttributedTitle(kit::AttributedString(NSLocalizedString("Privacy Policy"), underlined));
    privacyButton->setTitleColor(paletteSage());
    privacyButton->titleLabel()->setFont(kit::Font::systemFont(13, kit::FontWeight::light));
    privacyButton->setEnabled(true);

    // The targets capture only a weak pointer, so the buttons this screen owns do not keep it
    // alive, and a tap after the screen is gone does nothing.
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    auto on = [weak](void (LoginViewController2::*action)()) {
        return [weak, action] {
            if (auto self = std::static_pointer_cast<LoginViewController2>(weak.lock())) ((*self).*action)();
        };
    };
    signInButton->addTarget(on(&LoginViewController2::didTapSignInButton), kit::ControlEvent::touchUpInside);
    privacyButton->addTarget(on(&LoginViewController2::didTapProvacyPolicy), kit::ControlEvent::touchUpInside);
}

// Each tap makes a new request and overwrites any earlier raw nonce; only the nonce's SHA-256 hex
// goes into the request.
void LoginViewController2::didTapSignInButton() {
    kit::AuthorizationAppleIDProvider provider;
    auto request = provider.createRequest();
    request->requestedScopes = {kit::AuthorizationScope::fullName, kit::AuthorizationScope::email};
    nonce = makeRandomNonce(32);
    request->nonce = sha256Hex(nonce);
    auto controller = kit::AuthorizationController::make({request});
    // shared_from_this needs the screen to be owned by a shared pointer, as make() provides. The
    // same screen serves as delegate and as window provider, so the callbacks below come back
    // here.
    auto self = std::static_pointer_cast<LoginViewController2>(shared_from_this());
    controller->delegate = std::static_pointer_cast<kit::AuthorizationControllerDelegate>(self);
    controller->presentationContextProvider = std::static_pointer_cast<kit::AuthorizationControllerPresentationContextProviding>(self);
    controller->performRequests();
}

void LoginViewController2::authorizationControllerDidCompleteWithAuthorization(kit::AuthorizationController&,
                                                                               const kit::Authorization& authorization) {
    handleAppleCredential(authorization);
}

void LoginViewController2::authorizationControllerDidCompleteWithError(kit::AuthorizationController&,
                                                                       const kit::AuthorizationError& error) {
    // An error is only written to the console; the button stays enabled, so another tap starts a
    // new request.
    kit::print(error.localizedDescription());
}

kit::PresentationAnchor LoginViewController2::presentationAnchorForAuthorizationController(kit::AuthorizationController&) {
    return viewWindow();
}

void LoginViewController2::handleAppleCredential(const kit::Authorization& authorization) {
    kit::print("Authorization called:  ");
    kit::print(authorization.credential ? authorization.credential->description() : "nil");
    // Only an Apple ID credential reaches the service sign-in. A missing or non-UTF-8 identity
    // token returns early, leaving the button enabled and the flag unset.
    if (auto apple = std::dynamic_pointer_cast<kit::AuthorizationAppleIDCredential>(authorization.credential)) {
        if (!apple->identityToken || !isUTF8(*apple->identityToken)) return;
        signInToService(kit::OAuthProvider::credential(appleProviderID(), *apple->identityToken, nonce));
    }
    // This is also reached for other credential kinds and before the service answers, so a later
    // failure still leaves the button disabled and the flag true.
    signInButton->setEnabled(false);
    kit::UserDefaults::standard().setBool("EmailShared", true);
}

void LoginViewController2::signInToService(const kit::AuthCredential& credential) {
    std::weak_ptr<kit::ViewController> weak = weak_from_this();
    // The reply closure holds the screen weakly, so a screen closed before the reply skips all of
    // it.
    kit::Auth::auth().signIn(credential, [weak](std::optional<kit::AuthDataResult> result, std::optional<kit::AuthError> error) {
        // The service answers on its own thread; the rest runs on the main thread.
        kit::DispatchQueue::main().async([weak, result, error] {
            auto self = std::static_pointer_cast<LoginViewController2>(weak.lock());
            if (!self) return;
            // An empty result counts as failure whatever the error holds; the error's text is
            // appended only when an error is present.
            if (!result) {
                self->showErrorAlert();
                kit::print("Error with firebase: " + (error ? error->localizedDescription : std::string()));
                return;
            }
            // Opened from the settings, the screen dismisses itself. Otherwise the delegate, if
            // still alive, is told that the sign-in completed; with no delegate nothing happens.
            if (self->isSettings) self->dismiss(true);
            else if (auto delegate = self->loginDelegate.lock()) delegate->loginDidComplete();
        });
    });
}

void LoginViewController2::showErrorAlert() {
    // Unlike the sign-in reply, this holds the screen strongly until the alert is presented, and
    // it queues the alert after the current main-queue work.
    auto self = shared_from_this();
    kit::DispatchQueue::main().async([self] {
        auto alert = kit::AlertController::make("Something went wrong", "Please check your internet connection and try later",
                                                kit::AlertControllerStyle::alert);
        alert->addAction(kit::AlertAction::make("OK", kit::AlertActionStyle::defaultStyle, [](kit::AlertAction&) {}));
        self->present(alert, true);
    });
}

void LoginViewController2::didTapProvacyPolicy() {
    // The one configured address, also opened by the settings' "Privacy Policy" row.
    const std::string& address = SettingsLinks::shared().privacyPolicy;
    // Nothing is presented for a malformed address; this screen itself presents the browser, made
    // from the string.
    if (!kit::URL::make(address)) return;
    present(kit::SafariViewController::make(address), true);
}

}  // namespace velmora
