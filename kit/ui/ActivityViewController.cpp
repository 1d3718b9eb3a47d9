#include "kit/ui/ActivityViewController.h"

#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/Screen.h"

namespace kit {

ActivityViewController::ActivityViewController(std::vector<ActivityItem> items) : items_(std::move(items)) {
    modalPresentationStyle = ModalPresentationStyle::pageSheet;
}

void ActivityViewController::loadView() {
    auto root = View::make(Screen::main().bounds());
    root->setBackgroundColor(Color::white(0.11));
    close_ = Button::make(ButtonType::system);
    close_->setTitle("Close");
    std::weak_ptr<ViewController> weak = weak_from_this();
    close_->addTarget([weak] {
        auto self = std::static_pointer_cast<ActivityViewController>(weak.lock());
        if (!self) return;
        self->dismiss(true, [weak] {
            auto s = std::static_pointer_cast<ActivityViewController>(weak.lock());
            if (s && s->completionWithItemsHandler) s->completionWithItemsHandler(std::nullopt, false);
        });
    }, ControlEvent::touchUpInside);
    root->addSubview(close_);
    // A preview of the first item.
    if (!items_.empty()) {
        auto& item = items_.front();
        if (item.image) {
            auto iv = ImageView::make(item.image);
            iv->setContentMode(ContentMode::scaleAspectFit);
            preview_ = iv;
        } else {
            auto l = Label::make();
            l->setText(item.text.empty() ? item.url : item.text);
            l->setTextColor(Color::whiteColor());
            l->setNumberOfLines(3);
            preview_ = l;
        }
        root->addSubview(preview_);
    }
    setView(root);
}

void ActivityViewController::viewDidLayoutSubviews() {
    Rect b = view()->bounds();
    Size s = close_->intrinsicContentSize();
    close_->setFrame(Rect(b.maxX() - 16 - s.width, 12, s.width, 44));
    if (preview_) preview_->setFrame(Rect(16, 68, b.width() - 32, 120));
}

}  // namespace kit
