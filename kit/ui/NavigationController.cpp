#include "kit/ui/NavigationController.h"

#include <algorithm>

#include "kit/ui/Button.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Label.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {
constexpr double slideDuration = 0.35;
constexpr double margin = 8;
}  // namespace

// --- Bar ---

NavigationBar::NavigationBar() {
    titleLabel_ = Label::make();
    titleLabel_->setFont(Font::systemFont(17, FontWeight::semibold));
    titleLabel_->setTextAlignment(TextAlignment::center);
    addSubview(titleLabel_);
    largeTitleArea_ = View::make();
    largeTitleArea_->setClipsToBounds(true);
    largeTitleArea_->setUserInteractionEnabled(false);
    largeTitleArea_->setHidden(true);
    addSubview(largeTitleArea_);
    largeTitleLabel_ = Label::make();
    largeTitleLabel_->setFont(Font::systemFont(34, FontWeight::bold));
    largeTitleLabel_->setHidden(true);
    largeTitleArea_->addSubview(largeTitleLabel_);
}

void NavigationBar::setLargeTitleVisibleHeight(double visible) {
    visible = std::clamp(visible, 0.0, largeTitleHeight);
    if (visible == largeTitleVisible_) return;
    largeTitleVisible_ = visible;
    setNeedsLayout();
}

void NavigationBar::setPrefersLargeTitles(bool prefers) {
    prefersLargeTitles_ = prefers;
    if (sizeChanged_) sizeChanged_();
}

void NavigationBar::setCompactHeight(bool compact) {
    if (compact == compactHeight_) return;
    compactHeight_ = compact;
    if (sizeChanged_) sizeChanged_();
}

void NavigationBar::show(NavigationItem* item, NavigationItem* previous, bool showsBack, std::function<void()> back) {
    for (auto& v : itemViews_) v->removeFromSuperview();
    itemViews_.clear();
    if (backButton_) backButton_->removeFromSuperview();
    backButton_.reset();
    if (titleView_) titleView_->removeFromSuperview();
    titleView_.reset();
    leftCount_ = 0;
    titleLabel_->setText(item ? item->title() : std::string());
    largeTitleLabel_->setText(item ? item->title() : std::string());
    if (titleColor) {
        titleLabel_->setTextColor(*titleColor);
        largeTitleLabel_->setTextColor(*titleColor);
    }
    bool wasLarge = large_;
    large_ = item && !item->titleView() && !compactHeight_ &&
             (item->largeTitleDisplayMode() == NavigationItem::LargeTitleDisplayMode::always ||
              (prefersLargeTitles_ && item->largeTitleDisplayMode() == NavigationItem::LargeTitleDisplayMode::automatic));
    largeTitleLabel_->setHidden(!large_);
    largeTitleArea_->setHidden(!large_);
    // Told once the bar is complete: the listener may show the item again (re-entering here), and
    // a half-built bar would keep the items made before that.
    bool sizeChanged = wasLarge != large_ && sizeChanged_;
    if (!item) {
        if (sizeChanged) sizeChanged_();
        return;
    }
    if (item->titleView()) {
        titleView_ = item->titleView();
        addSubview(titleView_);
    }
    titleLabel_->setHidden(titleView_ != nullptr || (large_ && largeTitleVisible_ > 0));
    auto makeView = [](const std::shared_ptr<BarButtonItem>& bi) { return bi->makeView(height); };
    bool withBack = showsBack && !item->hidesBackButton() && item->leftBarButtonItems().empty();
    if (withBack) {
        backButton_ = Button::make(ButtonType::system);
        backButton_->setImage(Image::systemNamed("chevron.left"));
        std::string backTitle = "Back";
        if (previous) backTitle = previous->backButtonTitle().value_or(previous->title().empty() ? "Back" : previous->title());
        backButton_->setTitle(backTitle);
        if (back) backButton_->addTarget(Control::Action(back), ControlEvent::touchUpInside);
        Size s = backButton_->intrinsicContentSize();
        backButton_->setFrame(Rect(0, 0, std::min(s.width, 140.0), height));
        addSubview(backButton_);
    }
    for (auto& bi : item->leftBarButtonItems()) {
        auto v = makeView(bi);
        itemViews_.push_back(v);
        addSubview(v);
        ++leftCount_;
    }
    for (auto& bi : item->rightBarButtonItems()) {
        auto v = makeView(bi);
        itemViews_.push_back(v);
        addSubview(v);
    }
    setNeedsLayout();
    if (sizeChanged) sizeChanged_();
}

void NavigationBar::layoutSubviews() {
    View::layoutSubviews();
    Rect b = bounds();
    double top = b.maxY() - visibleHeight();
    // On a phone lying on its side the items keep clear of the sensor housing and the rounded
    // corners: the bar's contents lie within its safe area across.
    const EdgeInsets safe = safeAreaInsets();
    if (large_) {
        // The title keeps its place above the row's bottom edge, so a shrinking row slides it up
        // under the bar's row, where it is clipped away.
        double visible = largeTitleVisibleHeight();
        largeTitleArea_->setFrame(Rect(b.minX(), top + height, b.width(), visible));
        Size s = largeTitleLabel_->intrinsicContentSize();
        largeTitleLabel_->setFrame(
            Rect(16 + safe.left, visible - 8 - s.height, b.width() - 32 - safe.left - safe.right, s.height));
    }
    // The inline title takes over once the large one has gone.
    titleLabel_->setHidden(titleView_ != nullptr || (large_ && largeTitleVisibleHeight() > 0));
    double left = margin + safe.left;
    if (backButton_) {
        Rect f = backButton_->frame();
        backButton_->setFrame(Rect(left, top, f.width(), height));
        left += f.width() + margin;
    }
    for (size_t i = 0; i < leftCount_ && i < itemViews_.size(); ++i) {
        Rect f = itemViews_[i]->frame();
        itemViews_[i]->setFrame(Rect(left, top + (height - f.height()) / 2, f.width(), f.height()));
        left += f.width() + margin;
    }
    double right = b.maxX() - margin - safe.right;
    // Right items from the trailing edge inwards, the first item outermost.
    for (size_t i = leftCount_; i < itemViews_.size(); ++i) {
        Rect f = itemViews_[i]->frame();
        right -= f.width();
        itemViews_[i]->setFrame(Rect(right, top + (height - f.height()) / 2, f.width(), f.height()));
        right -= margin;
    }
    double side = std::max(left, b.maxX() - right);
    Rect titleArea(side, top, std::max(0.0, b.width() - 2 * side), height);
    if (titleView_) {
        Size s = titleView_->bounds().size;
        if (s.width <= 0 || s.height <= 0) s = titleView_->intrinsicContentSize();
        s = Size{std::min(std::max(s.width, 0.0), titleArea.width()), std::min(std::max(s.height, 0.0), height)};
        titleView_->setFrame(Rect(titleArea.midX() - s.width / 2, titleArea.midY() - s.height / 2, s.width, s.height));
    } else {
        Size s = titleLabel_->intrinsicContentSize();
        titleLabel_->setFrame(Rect(titleArea.minX(), titleArea.midY() - s.height / 2, titleArea.width(), s.height));
    }
}

void NavigationBar::drawContents(GraphicsContext& ctx) const {
    if (standardAppearance) {
        if (standardAppearance->background == BarAppearance::Background::transparent) return;
        if (standardAppearance->backgroundColor && !barTintColor) {
            Color bc = *standardAppearance->backgroundColor;
            if (bc.alpha <= 0) return;
            Rect r = bounds();
            ctx.setColor(bc);
            cairo_rectangle(ctx.cr, r.minX(), r.minY(), r.width(), r.height());
            cairo_fill(ctx.cr);
            return;
        }
    }
    Color c = barTintColor.value_or(effectiveUserInterfaceStyle() == UserInterfaceStyle::dark ? Color::white(0.08, 0.94)
                                                                                              : Color::white(0.97, 0.94));
    if (c.alpha <= 0) return;
    Rect b = bounds();
    ctx.setColor(c);
    cairo_rectangle(ctx.cr, b.minX(), b.minY(), b.width(), b.height());
    cairo_fill(ctx.cr);
}

// --- Controller ---

NavigationController::NavigationController(std::shared_ptr<ViewController> root)
    : NavigationController(std::move(root), std::make_shared<Toolbar>()) {}

NavigationController::NavigationController(std::shared_ptr<ViewController> root, std::shared_ptr<Toolbar> toolbar) {
    bar_ = std::make_shared<NavigationBar>();
    toolbar_ = toolbar ? std::move(toolbar) : std::make_shared<Toolbar>();
    // A large title changes the bar's height and so the children's safe area.
    bar_->sizeChanged_ = [this] {
        for (auto& c : stack_) c->setAdditionalSafeAreaInsets(childInsets());
        if (isViewLoaded()) view()->setNeedsLayout();
        if (bar_) refreshBar();
    };
    if (root) {
        addChild(root);
        stack_.push_back(root);
    }
}

NavigationController::~NavigationController() {
    if (auto followed = followed_.lock()) followed->removeScrollObserver(this);
}

void NavigationController::followContentScrollView() {
    auto top = topViewController();
    std::shared_ptr<ScrollView> scroll;
    if (top && top->isViewLoaded()) scroll = std::dynamic_pointer_cast<ScrollView>(top->view());
    auto followed = followed_.lock();
    if (followed != scroll) {
        if (followed) followed->removeScrollObserver(this);
        followed_ = scroll;
        if (scroll) scroll->addScrollObserver(this, [this](ScrollView& s) { contentScrolled(s); });
    }
    if (scroll) contentScrolled(*scroll);
    else bar_->setLargeTitleVisibleHeight(NavigationBar::largeTitleHeight);
}

void NavigationController::contentScrolled(ScrollView& scrollView) {
    // How far the content has scrolled up from its resting place under the full bar.
    double scrolled = scrollView.contentOffset().y + scrollView.adjustedContentInset().top;
    double before = bar_->visibleHeight();
    bar_->setLargeTitleVisibleHeight(NavigationBar::largeTitleHeight - scrolled);
    if (bar_->visibleHeight() != before && isViewLoaded()) layoutBar();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    if (auto p = presentedViewController()) return p;
    return topViewController();
}

void NavigationController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto& v = view();
    if (auto top = topViewController()) {
        auto& tv = top->view();
        tv->setFrame(v->bounds());
        v->addSubview(tv);
        top->didMove(this);
    }
    v->addSubview(bar_);
    v->addSubview(toolbar_);
    refreshBar();
}

EdgeInsets NavigationController::childInsets() const {
    return EdgeInsets{barHidden_ ? 0.0 : bar_->contentHeight(), 0, toolbarHidden_ ? 0.0 : Toolbar::height, 0};
}

void NavigationController::setToolbarHidden(bool hidden, bool) {
    toolbarHidden_ = hidden;
    for (auto& c : stack_) c->setAdditionalSafeAreaInsets(childInsets());
    refreshToolbar();
    if (isViewLoaded()) view()->setNeedsLayout();
}

void NavigationController::refreshToolbar() {
    auto top = topViewController();
    toolbar_->setItems(top ? top->toolbarItems() : std::vector<std::shared_ptr<BarButtonItem>>{});
}

void NavigationController::layoutChild(ViewController& child) {
    child.setAdditionalSafeAreaInsets(childInsets());
    if (child.isViewLoaded()) child.view()->setFrame(view()->bounds());
}

void NavigationController::layoutBar() {
    Rect b = view()->bounds();
    double top = view()->safeAreaInsets().top;
    bar_->setFrame(Rect(b.minX(), b.minY(), b.width(), top + bar_->visibleHeight()));
    bar_->setHidden(barHidden_);
}

void NavigationController::viewWillLayoutSubviews() {
    // Turned on its side the interface has compact height: large titles go inline (the bar, and
    // with it the children's safe area, grows back when it turns upright).
    bar_->setCompactHeight(traitCollection().verticalSizeClass == UserInterfaceSizeClass::compact);
    Rect b = view()->bounds();
    followContentScrollView();
    layoutBar();
    double bottom = view()->safeAreaInsets().bottom;
    toolbar_->setFrame(Rect(b.minX(), b.maxY() - bottom - Toolbar::height, b.width(), Toolbar::height + bottom));
    toolbar_->setHidden(toolbarHidden_);
    if (!transitioning_)
        if (auto c = topViewController()) layoutChild(*c);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    if (isViewLoaded()) view()->setNeedsLayout();
    for (auto& c : stack_) c->setAdditionalSafeAreaInsets(childInsets());
}

void NavigationController::refreshBar() {
    refreshToolbar();
    auto top = topViewController();
    if (!top) return bar_->show(nullptr, nullptr, false, {});
    NavigationItem* previous = stack_.size() > 1 ? &stack_[stack_.size() - 2]->navigationItem() : nullptr;
    NavigationItem& item = top->navigationItem();
    if (item.title().empty() && !top->title.empty()) item.setTitle(top->title);
    std::weak_ptr<ViewController> weak = weak_from_this();
    item.onChange = [weak] {
        if (auto s = std::static_pointer_cast<NavigationController>(weak.lock())) s->refreshBar();
    };
    bar_->show(&item, previous, stack_.size() > 1, [weak] {
        if (auto s = std::static_pointer_cast<NavigationController>(weak.lock())) s->popViewController(true);
    });
    if (isViewLoaded()) {
        followContentScrollView();
        layoutBar();
    }
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
    if (!controller || transitioning_) return;
    if (std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) return;
    auto from = topViewController();
    addChild(controller);
    stack_.push_back(controller);
    controller->setAdditionalSafeAreaInsets(childInsets());
    if (!isViewLoaded()) return;
    transition(from, controller, NavigationOperation::push, animated, {});
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    if (stack_.size() < 2 || transitioning_) return nullptr;
    auto from = stack_.back();
    stack_.pop_back();
    if (!isViewLoaded()) {
        from->willMove(nullptr);
        from->removeFromParent();
        return from;
    }
    transition(from, stack_.back(), NavigationOperation::pop, animated, {from});
    return from;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    if (stack_.size() < 2 || transitioning_) return {};
    auto from = stack_.back();
    std::vector<std::shared_ptr<ViewController>> removed(stack_.begin() + 1, stack_.end());
    stack_.resize(1);
    if (!isViewLoaded()) {
        for (auto& c : removed) {
            c->willMove(nullptr);
            c->removeFromParent();
        }
        return removed;
    }
    transition(from, stack_.back(), NavigationOperation::pop, animated, removed);
    return removed;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
    if (controllers.empty() || transitioning_) return;
    auto from = topViewController();
    std::vector<std::shared_ptr<ViewController>> removed;
    for (auto& c : stack_)
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) removed.push_back(c);
    for (auto& c : controllers)
        if (c->parent() != this) addChild(c);
    stack_ = std::move(controllers);
    for (auto& c : stack_) c->setAdditionalSafeAreaInsets(childInsets());
    if (!isViewLoaded()) {
        for (auto& c : removed) {
            c->willMove(nullptr);
            c->removeFromParent();
        }
        return;
    }
    auto to = stack_.back();
    if (to == from) {
        for (auto& c : removed) {
            c->willMove(nullptr);
            c->removeFromParent();
        }
        refreshBar();
        return;
    }
    transition(from, to, std::find(removed.begin(), removed.end(), from) != removed.end() ? NavigationOperation::pop
                                                                                           : NavigationOperation::push,
               animated, removed);
}

void NavigationController::transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
                                      NavigationOperation op, bool animated, std::vector<std::shared_ptr<ViewController>> removed) {
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    auto& container = view();
    auto d = delegate.lock();
    if (d) d->willShow(*this, *to, animated);
    bool onScreen = appearance() == Appearance::appeared || appearance() == Appearance::appearing;
    for (auto& c : removed)
        if (c != from) c->willMove(nullptr);
    if (from && std::find(removed.begin(), removed.end(), from) != removed.end()) from->willMove(nullptr);
    auto& toView = to->view();
    layoutChild(*to);
    if (onScreen) {
        if (from) from->beginAppearanceTransition(false, animated);
        to->beginAppearanceTransition(true, animated);
    }
    transitioning_ = true;
    refreshBar();
    std::weak_ptr<NavigationController> weak = self;
    auto finish = [weak, from, to, op, animated, removed, onScreen](bool done) {
        auto s = weak.lock();
        if (!s) return;
        s->transitioning_ = false;
        if (!done) {
            // A cancelled move: the stack goes back to how it was.
            if (to->view()->superview()) to->view()->removeFromSuperview();
            if (op == NavigationOperation::pop) {
                for (auto& c : removed) s->stack_.push_back(c);
            } else {
                s->stack_.pop_back();
                to->removeFromParent();
            }
            if (from && from->view()->superview() != s->view().get()) s->view()->insertSubviewBelow(from->view(), s->bar_.get());
            if (from) from->view()->setAlpha(1);
            if (onScreen) {
                to->beginAppearanceTransition(false, animated);
                to->endAppearanceTransition();
                if (from) {
                    from->beginAppearanceTransition(true, animated);
                    from->endAppearanceTransition();
                }
            }
            s->refreshBar();
            return;
        }
        if (from && from != to) {
            from->view()->removeFromSuperview();
            from->view()->setTransform({});
        }
        if (to->view()->superview() != s->view().get()) s->view()->insertSubviewBelow(to->view(), s->bar_.get());
        to->view()->setTransform({});
        if (onScreen) {
            if (from) from->endAppearanceTransition();
            to->endAppearanceTransition();
        }
        for (auto& c : removed) c->removeFromParent();
        if (op == NavigationOperation::push) to->didMove(s.get());
        if (auto dd = s->delegate.lock()) dd->didShow(*s, *to, animated);
    };

    std::shared_ptr<ViewControllerAnimatedTransitioning> animator;
    if (animated && d && from) animator = d->animationControllerFor(*this, op, *from, *to);
    if (animator) {
        auto interactive = d->interactionControllerFor(*this, *animator);
        auto box = View::make(container->bounds());
        container->insertSubviewBelow(box, bar_.get());
        std::weak_ptr<View> weakBox = box;
        context_ = std::make_shared<ViewControllerContextTransitioning>(
            box, from, to, from ? from->view() : nullptr, toView, true, interactive != nullptr,
            [weak, weakBox, finish, animator](bool done) {
                finish(done);
                if (auto b = weakBox.lock()) b->removeFromSuperview();
                animator->animationEnded(done);
                if (auto s = weak.lock()) s->context_.reset();
            });
        auto context = context_;
        context->setAnimator(animator);
        if (interactive) interactive->startInteractiveTransition(*context);
        else animator->animateTransition(*context);
        return;
    }
    // The built-in slide: pushes come in from the right, pops go back to it.
    container->insertSubviewBelow(toView, bar_.get());
    if (op == NavigationOperation::pop && from) container->insertSubviewAbove(from->view(), toView.get());
    if (!animated || !from) {
        finish(true);
        return;
    }
    double w = container->bounds().width();
    auto fromView = from->view();
    if (op == NavigationOperation::push) {
        toView->setTransform(AffineTransform::translation(w, 0));
        View::animate(slideDuration, 0, AnimationOptions::curveEaseInOut, [&] {
            toView->setTransform({});
            fromView->setTransform(AffineTransform::translation(-w * 0.3, 0));
        }, [finish](bool) { finish(true); });
    } else {
        toView->setTransform(AffineTransform::translation(-w * 0.3, 0));
        View::animate(slideDuration, 0, AnimationOptions::curveEaseInOut, [&] {
            toView->setTransform({});
            fromView->setTransform(AffineTransform::translation(w, 0));
        }, [finish](bool) { finish(true); });
    }
}

}  // namespace kit
