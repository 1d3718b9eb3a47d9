#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/Image.h"
#include "kit/ui/View.h"

namespace kit {

class Button;
class Label;

enum class MenuElementState { off, on, mixed };

// An entry of a menu: an action or a submenu.
class MenuElement {
public:
    virtual ~MenuElement() = default;
    std::string title;
    std::shared_ptr<Image> image;
};

// A menu action: its handler runs when it is chosen (the menu closes first). `state` on shows a
// check mark.
class MenuAction : public MenuElement {
public:
    using Handler = std::function<void(MenuAction&)>;
    static std::shared_ptr<MenuAction> make(std::string title, std::shared_ptr<Image> image = nullptr, Handler handler = {}) {
        auto a = std::make_shared<MenuAction>();
        a->title = std::move(title);
        a->image = std::move(image);
        a->handler = std::move(handler);
        return a;
    }
    MenuElementState state = MenuElementState::off;
    bool isDisabled = false;
    Handler handler;
};

// A menu: its children shown in order; an inline menu shows its children in its parent's list
// (between separators), another one as a row that opens it.
class Menu : public MenuElement {
public:
    static std::shared_ptr<Menu> make(std::string title, std::shared_ptr<Image> image, bool displayInline,
                                      std::vector<std::shared_ptr<MenuElement>> children) {
        auto m = std::make_shared<Menu>();
        m->title = std::move(title);
        m->image = std::move(image);
        m->displayInline = displayInline;
        m->children = std::move(children);
        return m;
    }
    bool displayInline = false;
    std::vector<std::shared_ptr<MenuElement>> children;

    // The first action titled `title` in this menu or any menu below it (depth first, in order),
    // or nullptr.
    std::shared_ptr<MenuAction> actionTitled(const std::string& title) const;
    // The first submenu titled `title` below this menu, or nullptr.
    std::shared_ptr<Menu> submenuTitled(const std::string& title) const;
};

// The open menu: a panel of rows over the window near the control that opened it, headed by the
// shown menu's title when it has one. A tap on an action row closes the panel and runs the action;
// a tap on a submenu row shows the submenu in place, whose header then leads back to the menu it
// was opened from; a tap outside closes it.
class MenuView : public View {
public:
    // Opens `menu` in `window`, next to `anchor` (window coordinates).
    static std::shared_ptr<MenuView> open(View& window, std::shared_ptr<Menu> menu, Rect anchor);
    // The open menu of a window, if any.
    static MenuView* openIn(View& window);

    const std::shared_ptr<Menu>& shownMenu() const { return shown_; }
    // The row for the element titled `title` in the shown list (nullptr when none).
    std::shared_ptr<View> rowForTitle(const std::string& title) const;
    // The header row naming the shown menu (nullptr when its title is empty).
    const std::shared_ptr<View>& header() const { return header_; }
    // Shows the menu the shown submenu was opened from; false when the root menu is shown.
    bool goBack();
    void close();

    void touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches) override;
    void layoutSubviews() override;

private:
    void show(std::shared_ptr<Menu> menu);
    void choose(const std::shared_ptr<MenuElement>& element);
    std::shared_ptr<Menu> shown_;
    std::vector<std::shared_ptr<Menu>> parents_;  // the menus the shown submenu was opened from
    std::shared_ptr<View> panel_;
    std::shared_ptr<View> header_;
    std::vector<std::pair<std::shared_ptr<MenuElement>, std::shared_ptr<View>>> rows_;
    Rect anchor_;
};

}  // namespace kit
