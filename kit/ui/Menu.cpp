#include "kit/ui/Menu.h"

#include <algorithm>

#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/Touch.h"

namespace kit {

namespace {
constexpr double rowHeight = 44;
constexpr double headerHeight = 36;
constexpr double panelWidth = 250;
constexpr int menuTag = 0x4D454E55;  // tags the overlay in its window

// The elements a list shows: inline submenus are flattened into their parent, with a separator
// (nullptr) before each inline group.
void flatten(const Menu& menu, std::vector<std::shared_ptr<MenuElement>>& out) {
    for (auto& child : menu.children) {
        auto sub = std::dynamic_pointer_cast<Menu>(child);
        if (sub && sub->displayInline) {
            if (!out.empty() && out.back()) out.push_back(nullptr);
            flatten(*sub, out);
            out.push_back(nullptr);
        } else {
            out.push_back(child);
        }
    }
    while (!out.empty() && !out.back()) out.pop_back();
}
}  // namespace

std::shared_ptr<MenuAction> Menu::actionTitled(const std::string& wanted) const {
    for (auto& child : children) {
        if (auto action = std::dynamic_pointer_cast<MenuAction>(child))
            if (action->title == wanted) return action;
        if (auto sub = std::dynamic_pointer_cast<Menu>(child))
            if (auto found = sub->actionTitled(wanted)) return found;
    }
    return nullptr;
}

std::shared_ptr<Menu> Menu::submenuTitled(const std::string& wanted) const {
    for (auto& child : children)
        if (auto sub = std::dynamic_pointer_cast<Menu>(child)) {
            if (sub->title == wanted) return sub;
            if (auto found = sub->submenuTitled(wanted)) return found;
        }
    return nullptr;
}

std::shared_ptr<MenuView> MenuView::open(View& window, std::shared_ptr<Menu> menu, Rect anchor) {
    if (MenuView* existing = openIn(window)) existing->close();
    auto view = std::make_shared<MenuView>();
    view->setTag(menuTag);
    view->setFrame(window.bounds());
    view->anchor_ = anchor;
    window.addSubview(view);
    view->show(std::move(menu));
    return view;
}

MenuView* MenuView::openIn(View& window) {
    for (auto& s : window.subviews())
        if (s->tag() == menuTag)
            if (auto m = dynamic_cast<MenuView*>(s.get())) return m;
    return nullptr;
}

void MenuView::show(std::shared_ptr<Menu> menu) {
    shown_ = std::move(menu);
    if (panel_) panel_->removeFromSuperview();
    rows_.clear();
    header_.reset();
    panel_ = View::make();
    panel_->setBackgroundColor(Color::white(0.17, 0.97));
    panel_->layer()->setCornerRadius(13);
    panel_->setClipsToBounds(true);
    addSubview(panel_);
    if (shown_ && !shown_->title.empty()) {
        header_ = View::make();
        auto label = Label::make();
        label->setText(shown_->title);
        label->setFont(Font::systemFont(13, FontWeight::semibold));
        label->setTextColor(Color::systemGray());
        label->setTag(1);
        header_->addSubview(label);
        if (!parents_.empty()) {
            auto back = ImageView::make(Image::systemNamed("chevron.left"));
            back->setTintColor(Color::systemGray());
            back->setTag(2);
            header_->addSubview(back);
        }
        panel_->addSubview(header_);
    }
    std::vector<std::shared_ptr<MenuElement>> elements;
    if (shown_) flatten(*shown_, elements);
    for (auto& e : elements) {
        auto row = View::make();
        if (!e) {
            row->setBackgroundColor(Color::white(0.05));
            panel_->addSubview(row);
            rows_.emplace_back(nullptr, row);
            continue;
        }
        auto action = std::dynamic_pointer_cast<MenuAction>(e);
        auto label = Label::make();
        label->setText(e->title);
        label->setTextColor(action && action->isDisabled ? Color::systemGray() : Color::whiteColor());
        label->setTag(1);
        row->addSubview(label);
        if (action && action->state == MenuElementState::on) {
            auto check = ImageView::make(Image::systemNamed("checkmark"));
            check->setTintColor(Color::whiteColor());
            check->setTag(2);
            row->addSubview(check);
        }
        auto icon = e->image ? e->image : (action ? nullptr : Image::systemNamed("chevron.right"));
        if (icon) {
            auto iv = ImageView::make(icon);
            iv->setTintColor(Color::whiteColor());
            iv->setTag(3);
            row->addSubview(iv);
        }
        panel_->addSubview(row);
        rows_.emplace_back(e, row);
    }
    setNeedsLayout();
}

void MenuView::layoutSubviews() {
    View::layoutSubviews();
    Rect b = bounds();
    double height = header_ ? headerHeight : 0;
    for (auto& [e, row] : rows_) height += e ? rowHeight : 8;
    double x = std::clamp(anchor_.maxX() - panelWidth, 8.0, std::max(8.0, b.width() - panelWidth - 8));
    // Below the anchor when there is room, else above it.
    double y = anchor_.maxY() + 8;
    if (y + height > b.maxY() - 8) y = std::max(8.0, anchor_.minY() - 8 - height);
    panel_->setFrame(Rect(x, y, panelWidth, height));
    double top = 0;
    if (header_) {
        header_->setFrame(Rect(0, 0, panelWidth, headerHeight));
        for (auto& sub : header_->subviews()) {
            if (sub->tag() == 1) sub->setFrame(Rect(parents_.empty() ? 16 : 40, 0, panelWidth - 56, headerHeight));
            else if (sub->tag() == 2) sub->setFrame(Rect(12, (headerHeight - 18) / 2, 18, 18));
        }
        top = headerHeight;
    }
    for (auto& [e, row] : rows_) {
        double h = e ? rowHeight : 8;
        row->setFrame(Rect(0, top, panelWidth, h));
        top += h;
        for (auto& sub : row->subviews()) {
            if (sub->tag() == 1) sub->setFrame(Rect(40, 0, panelWidth - 80, h));
            else if (sub->tag() == 2) sub->setFrame(Rect(10, (h - 20) / 2, 20, 20));
            else if (sub->tag() == 3) sub->setFrame(Rect(panelWidth - 34, (h - 22) / 2, 22, 22));
        }
    }
}

std::shared_ptr<View> MenuView::rowForTitle(const std::string& title) const {
    for (auto& [e, row] : rows_)
        if (e && e->title == title) return row;
    return nullptr;
}

bool MenuView::goBack() {
    if (parents_.empty()) return false;
    auto parent = parents_.back();
    parents_.pop_back();
    show(parent);
    return true;
}

void MenuView::close() {
    auto keep = shared_from_this();
    removeFromSuperview();
}

void MenuView::choose(const std::shared_ptr<MenuElement>& element) {
    if (auto sub = std::dynamic_pointer_cast<Menu>(element)) {
        if (shown_) parents_.push_back(shown_);
        show(sub);
        return;
    }
    auto action = std::dynamic_pointer_cast<MenuAction>(element);
    if (!action || action->isDisabled) return;
    close();
    if (action->handler) action->handler(*action);
}

void MenuView::touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches) {
    if (touches.empty()) return;
    Point p = touches.front()->locationIn(this);
    if (header_ && header_->convertRectTo(header_->bounds(), this).contains(p)) {
        goBack();
        return;
    }
    for (auto& [e, row] : rows_) {
        if (!e) continue;
        if (row->convertRectTo(row->bounds(), this).contains(p)) {
            auto element = e;
            choose(element);
            return;
        }
    }
    if (!panel_->frame().contains(p)) close();
}

}  // namespace kit
