#include "kit/ui/SafariViewController.h"

#include "kit/services/ServiceLog.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/Screen.h"
#include "kit/ui/SystemSettings.h"

namespace kit {

SafariViewController::SafariViewController(std::string url) : url_(std::move(url)) {
    modalPresentationStyle = ModalPresentationStyle::pageSheet;
}

void SafariViewController::loadView() {
    auto root = View::make(Screen::main().bounds());
    root->setBackgroundColor(Color::white(0.11));
    std::weak_ptr<ViewController> weak = weak_from_this();
    done_ = Button::make(ButtonType::system);
    done_->setTitle("Done");
    done_->addTarget([weak] { if (auto s = weak.lock()) s->dismiss(true); }, ControlEvent::touchUpInside);
    open_ = Button::make(ButtonType::system);
    open_->setTitle("Open");
    std::string url = url_;
    open_->addTarget([url] { openURL(url); }, ControlEvent::touchUpInside);
    address_ = Label::make();
    address_->setText(url_);
    address_->setNumberOfLines(0);
    address_->setTextAlignment(TextAlignment::center);
    address_->setTextColor(Color::whiteColor());
    for (auto& v : std::vector<std::shared_ptr<View>>{done_, open_, address_}) root->addSubview(v);
    setView(root);
}

void SafariViewController::viewDidAppear(bool) {
    if (logged_) return;
    logged_ = true;
    appendServiceRecord("opened-urls.jsonl", {{"url", url_}, {"inApp", true}});
}

void SafariViewController::viewDidLayoutSubviews() {
    Rect b = view()->bounds();
    done_->setFrame(Rect(12, 8, 80, 44));
    double w = b.size.width - 48;
    Size s = address_->textSize(w);
    address_->setFrame(Rect(24, b.size.height / 2 - s.height - 30, w, s.height));
    open_->setFrame(Rect(b.size.width / 2 - 60, b.size.height / 2, 120, 44));
}

}  // namespace kit
