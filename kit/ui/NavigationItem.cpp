#include "kit/ui/NavigationItem.h"

#include <algorithm>

#include "kit/ui/Button.h"

namespace kit {

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->title = std::move(title);
    item->action = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(std::shared_ptr<Image> image, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->image = std::move(image);
    item->action = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(SystemItem system, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->systemItem = system;
    item->action = std::move(action);
    switch (system) {
        case SystemItem::done: item->title = "Done"; break;
        case SystemItem::cancel: item->title = "Cancel"; break;
        case SystemItem::edit: item->title = "Edit"; break;
        case SystemItem::save: item->title = "Save"; break;
        case SystemItem::close: item->image = Image::systemNamed("xmark"); break;
        case SystemItem::add: item->image = Image::systemNamed("plus"); break;
        case SystemItem::action: item->image = Image::systemNamed("square.and.arrow.up"); break;
        case SystemItem::trash: item->image = Image::systemNamed("trash"); break;
        case SystemItem::camera: item->image = Image::systemNamed("camera"); break;
        case SystemItem::flexibleSpace:
        case SystemItem::fixedSpace: break;
    }
    return item;
}

std::shared_ptr<View> BarButtonItem::makeView(double height) {
    if (customView) return customView;
    auto b = Button::make(ButtonType::system);
    if (image) b->setImage(image);
    else if (!title.empty()) b->setTitle(title);
    if (tintColor) b->setTintColor(*tintColor);
    b->setEnabled(isEnabled);
    if (menu && !action) {
        b->menu = menu;
        b->showsMenuAsPrimaryAction = true;
    }
    std::weak_ptr<BarButtonItem> weak = weak_from_this();
    std::weak_ptr<Button> weakButton = b;
    b->addTarget([weak, weakButton] {
        auto i = weak.lock();
        if (!i) return;
        if (i->action) i->action();
        // The button opens the item's menu after its touch-up-inside actions: a menu given to the
        // item after its view was made is the one that opens.
        else if (auto button = weakButton.lock(); button && i->menu) {
            button->menu = i->menu;
            button->showsMenuAsPrimaryAction = true;
        }
    }, ControlEvent::touchUpInside);
    Size s = b->intrinsicContentSize();
    double w = systemItem == SystemItem::fixedSpace ? width : std::max(s.width, 30.0);
    b->setFrame(Rect(0, 0, w, height));
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView = std::move(view);
    return item;
}

void NavigationItem::setTitle(std::string title) {
    title_ = std::move(title);
    changed();
}
void NavigationItem::setTitleView(std::shared_ptr<View> view) {
    titleView_ = std::move(view);
    changed();
}
void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
    left_ = std::move(items);
    changed();
}
void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    left_.clear();
    if (item) left_.push_back(std::move(item));
    changed();
}
void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
    right_ = std::move(items);
    changed();
}
void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    right_.clear();
    if (item) right_.push_back(std::move(item));
    changed();
}
void NavigationItem::setHidesBackButton(bool hides) {
    hidesBackButton_ = hides;
    changed();
}
void NavigationItem::setLargeTitleDisplayMode(LargeTitleDisplayMode mode) {
    largeTitleMode_ = mode;
    changed();
}

void NavigationItem::setBackButtonTitle(std::optional<std::string> title) {
    backTitle_ = std::move(title);
    changed();
}

}  // namespace kit
