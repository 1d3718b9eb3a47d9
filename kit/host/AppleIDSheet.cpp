/*
 * Presents a simulated Sign in with Apple sheet and reports the user's choice through the prompt's
 * answer callback. install registers a handler that reads the request's scopes and, on the main
 * queue, presents a sheet over the top view controller. loadView builds the labels and buttons,
 * whose actions reach the controller through a weak pointer. chooseHideEmail keeps the e-mail
 * choice and the two buttons' styling in step, and respond sends a single answer and dismisses the
 * sheet.
 */
#include "kit/host/AppleIDSheet.h"

#include <algorithm>

#include "kit/foundation/DispatchQueue.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/SystemSettings.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

// The chosen button gets a blue title and border, and the other one gray.
void styleChoice(Button& button, bool chosen) {
    button.setTitleColor(chosen ? Color::rgba(0, 122 / 255.0, 1) : Color::systemGray());
    button.layer()->setBorderColor(chosen ? Color::rgba(0, 122 / 255.0, 1) : Color::systemGray());
}

}  // namespace

AppleIDSheetViewController::AppleIDSheetViewController(bool asksName, bool asksEmail, AppleIDPrompt::Answer answer)
    : asksName_(asksName), asksEmail_(asksEmail), answer_(std::move(answer)) {
    modalPresentationStyle = ModalPresentationStyle::pageSheet;
}

void AppleIDSheetViewController::install() {
    AppleIDPrompt::setHandler([](const AuthorizationAppleIDRequest& request, PresentationAnchor anchor, AppleIDPrompt::Answer answer) {
        // A scope counts as asked for if it appears at least once in the request.
        const bool asksName = std::count(request.requestedScopes.begin(), request.requestedScopes.end(), AuthorizationScope::fullName) > 0;
        const bool asksEmail = std::count(request.requestedScopes.begin(), request.requestedScopes.end(), AuthorizationScope::email) > 0;
        // Presentation happens on the main queue; the block carries copies of the answer callback
        // and the two flags.
        DispatchQueue::main().async([anchor, answer, asksName, asksEmail] {
            Window* window = anchor ? static_cast<Window*>(anchor) : Window::keyWindow();
            ViewController* top = window ? window->topViewController() : nullptr;
            // With no window, no top controller, or one that is mid-presentation or mid-dismissal,
            // nothing can be presented, so the simulated answer goes back at once.
            if (!top || top->isBeingDismissed() || top->isBeingPresented()) return answer(AppleIDPrompt::simulatedAnswer());
            top->present(std::make_shared<AppleIDSheetViewController>(asksName, asksEmail, answer), true);
        });
    });
}

void AppleIDSheetViewController::respond(AppleIDAnswer answer) {
    // Guards against a second tap on Continue or close while the sheet is still dismissing, so the
    // callback runs only once.
    if (answered_) return;
    answered_ = true;
    // Copied so the completion carries its own callback; the reply is sent only after the
    // dismissal finishes.
    auto reply = answer_;
    dismiss(true, [reply, answer] { reply(answer); });
}

void AppleIDSheetViewController::chooseHideEmail(bool hide) {
    hideEmail_ = hide;
    // Both buttons must exist, so this works only after loadView has built them.
    styleChoice(*shareEmailButton_, !hide);
    styleChoice(*hideEmailButton_, hide);
}

void AppleIDSheetViewController::loadView() {
    auto root = View::make(Rect(0, 0, 390, 800));
    root->setBackgroundColor(Color::rgba(242 / 255.0, 242 / 255.0, 247 / 255.0));
    titleLabel_ = Label::make();
    titleLabel_->setText("Sign in with Apple");
    titleLabel_->setFont(Font::systemFont(22, FontWeight::bold));
    titleLabel_->setTextAlignment(TextAlignment::center);
    textLabel_ = Label::make();
    textLabel_->setText("Use your Apple ID to sign in to " + SystemSettings::shared().appName + ".");
    textLabel_->setFont(Font::systemFont(15));
    textLabel_->setTextAlignment(TextAlignment::center);
    textLabel_->setNumberOfLines(0);
    nameLabel_ = Label::make();
    auto name = AppleIDPrompt::simulatedName();
    // A missing given or family name becomes an empty string, which leaves a stray space.
    nameLabel_->setText(name.givenName.value_or("") + " " + name.familyName.value_or(""));
    nameLabel_->setFont(Font::systemFont(17, FontWeight::semibold));
    nameLabel_->setTextAlignment(TextAlignment::center);
    nameLabel_->setHidden(!asksName_);
    // The targets capture a weak pointer, so the buttons held by the controller do not keep it
    // alive. The on wrapper turns each action into a target, and a tap after the controller is
    // gone does nothing.
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto on = [weak](auto body) {
        return [weak, body] {
            if (auto self = std::static_pointer_cast<AppleIDSheetViewController>(weak.lock())) body(*self);
        };
    };
    shareEmailButton_ = Button::make(ButtonType::custom);
    shareEmailButton_->setTitle("Share My Email\n" + AppleIDPrompt::simulatedEmail());
    hideEmailButton_ = Button::make(ButtonType::custom);
    hideEmailButton_->setTitle("Hide My Email\n" + AppleIDPrompt::privateRelayEmail());
    for (auto* b : {shareEmailButton_.get(), hideEmailButton_.get()}) {
        b->titleLabel()->setFont(Font::systemFont(14));
        b->titleLabel()->setNumberOfLines(2);
        b->titleLabel()->setTextAlignment(TextAlignment::center);
        b->setBackgroundColor(Color::whiteColor());
        b->layer()->setCornerRadius(10);
        b->layer()->setBorderWidth(1);
        // Both e-mail buttons are hidden together when the request did not ask for e-mail.
        b->setHidden(!asksEmail_);
    }
    shareEmailButton_->addTarget(on([](AppleIDSheetViewController& s) { s.chooseHideEmail(false); }), ControlEvent::touchUpInside);
    hideEmailButton_->addTarget(on([](AppleIDSheetViewController& s) { s.chooseHideEmail(true); }), ControlEvent::touchUpInside);
    continueButton_ = Button::make(ButtonType::custom);
    continueButton_->setTitle("Continue");
    continueButton_->setBackgroundColor(Color::rgba(0, 122 / 255.0, 1));
    continueButton_->setTitleColor(Color::whiteColor());
    continueButton_->titleLabel()->setFont(Font::systemFont(17, FontWeight::semibold));
    continueButton_->layer()->setCornerRadius(12);
    continueButton_->addTarget(on([](AppleIDSheetViewController& s) {
        AppleIDAnswer a;
        a.hideEmail = s.hideEmail_;
        s.respond(a);
    }), ControlEvent::touchUpInside);
    closeButton_ = Button::make(ButtonType::system);
    closeButton_->setImage(Image::systemNamed("xmark.circle.fill"));
    closeButton_->setTintColor(Color::systemGray());
    closeButton_->addTarget(on([](AppleIDSheetViewController& s) {
        AppleIDAnswer a;
        a.kind = AppleIDAnswer::Kind::cancel;
        s.respond(a);
    }), ControlEvent::touchUpInside);
    for (auto v : std::initializer_list<std::shared_ptr<View>>{titleLabel_, textLabel_, nameLabel_, shareEmailButton_,
                                                               hideEmailButton_, continueButton_, closeButton_})
        root->addSubview(v);
    setView(root);
    // Sets the initial styling with sharing chosen, which matches hideEmail_'s default.
    chooseHideEmail(false);
    // The sheet is always light, whatever the system appearance.
    setOverrideUserInterfaceStyle(UserInterfaceStyle::light);
}

void AppleIDSheetViewController::viewDidLayoutSubviews() {
    Rect b = view()->bounds();
    double w = b.width();
    // The close button is 40 points square, 12 in from the top right: a width of 390 puts it at x
    // 338.
    closeButton_->setFrame(Rect(w - 52, 12, 40, 40));
    titleLabel_->setFrame(Rect(20, 60, w - 40, 30));
    textLabel_->setFrame(Rect(30, 100, w - 60, 44));
    nameLabel_->setFrame(Rect(20, 170, w - 40, 24));
    shareEmailButton_->setFrame(Rect(20, 214, w - 40, 56));
    hideEmailButton_->setFrame(Rect(20, 280, w - 40, 56));
    // Continue sits 120 points above the bottom but never higher than 344, just under the
    // hide-email button: a height of 800 gives 680, and a height of 400 gives 344.
    continueButton_->setFrame(Rect(20, std::max(344.0, b.height() - 120), w - 40, 50));
}

}  // namespace kit
