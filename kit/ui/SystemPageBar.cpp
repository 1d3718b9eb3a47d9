#include "kit/ui/SystemPageBar.h"

#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/ViewController.h"

namespace kit {

SystemPageBar SystemPageBar::make(View& root, ViewController& page, const std::string& title) {
    SystemPageBar bar;
    bar.titleLabel = Label::make();
    bar.titleLabel->setText(title);
    bar.titleLabel->setFont(Font::systemFont(17, FontWeight::semibold));
    bar.titleLabel->setTextAlignment(TextAlignment::center);
    root.addSubview(bar.titleLabel);
    bar.doneButton = Button::make(ButtonType::system);
    bar.doneButton->setTitle("Done");
    std::weak_ptr<ViewController> weak = page.weak_from_this();
    bar.doneButton->addTarget([weak] {
        if (auto self = weak.lock()) self->dismiss(true);
    }, ControlEvent::touchUpInside);
    root.addSubview(bar.doneButton);
    return bar;
}

double SystemPageBar::layout(View& root) const {
    Rect b = root.bounds();
    double top = root.safeAreaInsets().top;
    doneButton->setFrame(Rect(8, top, 64, height));
    titleLabel->setFrame(Rect(80, top, b.width() - 160, height));
    return top + height;
}

}  // namespace kit
