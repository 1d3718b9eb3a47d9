#include "kit/ui/SafariViewController.h"

#include "kit/foundation/ServiceRecord.h"
#include "kit/foundation/URL.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/SystemPageBar.h"
#include "kit/ui/SystemServices.h"

namespace kit {
namespace {

void openOnDesktop(const std::string& url) {
    // The address goes as one argument, never through a shell; xdg-open returns at once after
    // handing over.
    if (commandAvailable("xdg-open")) launchCommand({"xdg-open", url});
}

}  // namespace

std::function<void(const std::string&)>& SafariViewController::desktopOpener() {
    static std::function<void(const std::string&)> opener = openOnDesktop;
    return opener;
}

bool SafariViewController::hasDesktopOpener() { return commandAvailable("xdg-open"); }

SafariViewController::SafariViewController(std::string url, std::string via) : url_(std::move(url)), via_(std::move(via)) {
    modalPresentationStyle = ModalPresentationStyle::pageSheet;
}

void SafariViewController::loadView() {
    auto root = View::make(Rect(0, 0, 390, 844));
    root->setBackgroundColor(Color::whiteColor());
    auto bar = SystemPageBar::make(*root, *this, "");
    titleLabel_ = bar.titleLabel;
    doneButton_ = bar.doneButton;
    addressLabel_ = Label::make();
    addressLabel_->setFont(Font::systemFont(15));
    addressLabel_->setTextColor(Color::systemGray());
    addressLabel_->setTextAlignment(TextAlignment::center);
    addressLabel_->setNumberOfLines(0);
    addressLabel_->setLineBreakMode(LineBreakMode::byCharWrapping);
    root->addSubview(addressLabel_);
    openButton_ = Button::make(ButtonType::system);
    openButton_->setTitle("Open");
    auto url = url_;
    openButton_->addTarget([url] {
        if (auto& opener = desktopOpener()) opener(url);
    }, ControlEvent::touchUpInside);
    root->addSubview(openButton_);
    setView(root);
}

void SafariViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    addressLabel_->setText(url_);
    auto parsed = URL::make(url_);
    titleLabel_->setText(parsed && !parsed->host().empty() ? parsed->host() : url_);
    setOverrideUserInterfaceStyle(UserInterfaceStyle::light);
    appendServiceRecord("opened-urls.jsonl", {{"url", url_}, {"via", via_}});
}

void SafariViewController::viewDidLayoutSubviews() {
    Rect b = view()->bounds();
    double below = SystemPageBar{titleLabel_, doneButton_}.layout(*view());
    addressLabel_->setFrame(Rect(24, below + 40, b.width() - 48, 80));
    openButton_->setFrame(Rect(b.width() / 2 - 60, below + 140, 120, 44));
}

}  // namespace kit
