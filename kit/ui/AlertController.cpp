/*
 * Builds an alert or an action sheet. loadView makes a dimmed full-screen root holding a rounded,
 * frosted box with title and message labels and one button per action. viewDidLayoutSubviews sizes
 * the box to its content and places it, finding the views again by tag (1 title, 2 message, 3
 * blur), so those tags must stay unique inside the box. Buttons exist only for actions added
 * before loadView. Taps and tapAction both end in choose, which allows one choice per alert and
 * runs the handler after dismissal.
 */
#include "kit/ui/AlertController.h"

#include <algorithm>

#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/Screen.h"
#include "kit/ui/VisualEffectView.h"

namespace kit {

namespace {
constexpr double boxWidth = 270;
constexpr double buttonHeight = 44;
constexpr double padding = 16;
}  // namespace

AlertController::AlertController(std::optional<std::string> t, std::optional<std::string> m, AlertControllerStyle style)
    : message(std::move(m)), style_(style) {
    // A missing title becomes empty, which loadView treats as having no title label.
    title = t.value_or("");
    modalPresentationStyle = ModalPresentationStyle::overFullScreen;
}

void AlertController::addAction(std::shared_ptr<AlertAction> action) {
    // Null actions are dropped, so indices count only non-null actions.
    if (action) actions_.push_back(std::move(action));
}

std::shared_ptr<Button> AlertController::buttonForAction(size_t index) const {
    return index < buttons_.size() ? buttons_[index] : nullptr;
}

bool AlertController::tapAction(size_t index) {
    // A disabled action cannot be chosen this way, just as its button cannot be tapped.
    if (chosen_ || index >= actions_.size() || !actions_[index]->isEnabled) return false;
    choose(index);
    return true;
}

bool AlertController::tapAction(const std::string& actionTitle) {
    for (size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i]->title == actionTitle && actions_[i]->isEnabled) return tapAction(i);
    return false;
}

void AlertController::loadView() {
    auto root = View::make(Screen::main().bounds());
    root->setBackgroundColor(Color::white(0, 0.4));
    box_ = View::make();
    box_->layer()->setCornerRadius(14);
    box_->setClipsToBounds(true);
    root->addSubview(box_);
    // The box is frosted glass: what lies behind it shows through, blurred.
    auto frost = VisualEffectView::make(BlurEffect{BlurEffectStyle::systemThickMaterialDark});
    frost->setTag(3);
    box_->addSubview(frost);
    auto addLabel = [&](const std::string& text, const Font& font, int tag) {
        auto l = Label::make();
        l->setText(text);
        l->setFont(font);
        l->setTextColor(Color::whiteColor());
        l->setTextAlignment(TextAlignment::center);
        l->setNumberOfLines(0);
        // Labels wrap within the box's inner width, 270 - 2×16 = 238 points.
        l->setPreferredMaxLayoutWidth(boxWidth - 2 * padding);
        l->setTag(tag);
        box_->addSubview(l);
    };
    if (!title.empty()) addLabel(title, Font::boldSystemFont(17), 1);
    if (message && !message->empty()) addLabel(*message, Font::systemFont(13), 2);
    for (size_t i = 0; i < actions_.size(); ++i) {
        auto& a = actions_[i];
        auto b = Button::make(ButtonType::system);
        b->setTitle(a->title);
        b->setEnabled(a->isEnabled);
        b->titleLabel()->setFont(a->style == AlertActionStyle::cancel ? Font::boldSystemFont(17) : Font::systemFont(17));
        if (a->style == AlertActionStyle::destructive) b->setTitleColor(Color::systemRed());
        b->layer()->setBorderWidth(0.5);
        b->layer()->setBorderColor(Color::white(0.4));
        std::weak_ptr<ViewController> weak = weak_from_this();
        // The captured index i is the button's position in both actions_ and buttons_.
        b->addTarget([weak, i] {
            if (auto self = std::static_pointer_cast<AlertController>(weak.lock())) self->choose(i);
        }, ControlEvent::touchUpInside);
        buttons_.push_back(b);
        box_->addSubview(b);
    }
    setView(root);
}

void AlertController::viewDidLayoutSubviews() {
    if (!box_) return;
    double y = padding;
    // A missing label is skipped, so the buttons move up when there is no title or message.
    for (int tag : {1, 2}) {
        if (View* v = box_->viewWithTag(tag)) {
            Size s = v->intrinsicContentSize();
            v->setFrame(Rect(padding, y, boxWidth - 2 * padding, s.height));
            y += s.height + 6;
        }
    }
    // Swaps the last 6-point label gap for full padding; with no labels, y goes from 16 to 26.
    y += padding - 6;
    // Two actions share a row; otherwise they stack.
    bool row = buttons_.size() == 2;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        // Two buttons take 135 points each, side by side; otherwise each button gets its own
        // full-width row.
        if (row) buttons_[i]->setFrame(Rect(i * boxWidth / 2, y, boxWidth / 2, buttonHeight));
        else buttons_[i]->setFrame(Rect(0, y + i * buttonHeight, boxWidth, buttonHeight));
    }
    // Example: a title 20 tall, no message and three actions give y = 16 + 26 + 10 = 52 and height
    // = 52 + 3×44 = 184.
    double height = y + (row ? buttonHeight : buttonHeight * static_cast<double>(buttons_.size()));
    Rect b = view()->bounds();
    // Alerts are centred vertically; action sheets sit 40 points above the bottom.
    double top = style_ == AlertControllerStyle::alert ? b.midY() - height / 2 : b.maxY() - height - 40;
    box_->setFrame(Rect(b.midX() - boxWidth / 2, top, boxWidth, height));
    // The blur is sized only after the box has its final frame.
    if (View* frost = box_->viewWithTag(3)) frost->setFrame(box_->bounds());
}

void AlertController::choose(size_t index) {
    if (chosen_ || index >= actions_.size()) return;
    chosen_ = true;
    auto action = actions_[index];
    auto self = std::static_pointer_cast<AlertController>(shared_from_this());
    // The handler runs once dismissal completes; the captured pointer keeps the action alive until
    // then.
    dismiss(true, [action] {
        if (action->handler) action->handler(*action);
    });
}

}  // namespace kit
