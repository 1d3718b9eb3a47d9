#include "kit/ui/ViewController.h"

#include <algorithm>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {
bool coversPresenter(ModalPresentationStyle style) { return style == ModalPresentationStyle::fullScreen; }
bool isSheet(ModalPresentationStyle style) {
    return style == ModalPresentationStyle::automatic || style == ModalPresentationStyle::pageSheet ||
           style == ModalPresentationStyle::formSheet;
}
}  // namespace

ViewController::ViewController() = default;

ViewController::~ViewController() {
    if (view_ && view_->viewController_ == this) view_->setViewController(nullptr);
    for (auto& c : children_) c->parent_ = nullptr;
}

const std::shared_ptr<View>& ViewController::view() {
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        if (!view_) setView(View::make(Screen::main().bounds()));
        loading_ = false;
        if (overrideStyle_ != UserInterfaceStyle::unspecified) view_->propagateTraitChange();
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    if (view_ && view_->viewController_ == this) view_->setViewController(nullptr);
    view_ = std::move(view);
    if (view_) view_->setViewController(this);
}

void ViewController::loadView() { setView(View::make(Screen::main().bounds())); }

void ViewController::setOverrideUserInterfaceStyle(UserInterfaceStyle style) {
    overrideStyle_ = style;
    if (view_) view_->propagateTraitChange();
}

Window* ViewController::viewWindow() const { return view_ ? view_->window() : nullptr; }

// --- Children ---

void ViewController::addChild(std::shared_ptr<ViewController> child) {
    if (!child || child.get() == this) return;
    if (child->parent_ == this) return;
    child->removeFromParent();
    child->willMove(this);
    child->parent_ = this;
    children_.push_back(std::move(child));
}

void ViewController::removeFromParent() {
    ViewController* p = parent_;
    if (!p) return;
    auto keep = shared_from_this();
    auto& list = p->children_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& c) { return c.get() == this; }), list.end());
    parent_ = nullptr;
    didMove(nullptr);
}

// --- Appearance ---

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        if (appearance_ == Appearance::appeared || appearance_ == Appearance::appearing) return;
        appearance_ = Appearance::appearing;
        appearingAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::disappeared || appearance_ == Appearance::disappearing) return;
        appearance_ = Appearance::disappearing;
        appearingAnimated_ = animated;
        viewWillDisappear(animated);
    }
    for (auto& c : std::vector<std::shared_ptr<ViewController>>(children_))
        if (c->isViewLoaded() && view_ && c->view_->isDescendantOf(view_.get())) c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    auto keep = shared_from_this();
    if (appearance_ == Appearance::appearing) {
        appearance_ = Appearance::appeared;
        viewDidAppear(appearingAnimated_);
    } else if (appearance_ == Appearance::disappearing) {
        appearance_ = Appearance::disappeared;
        viewDidDisappear(appearingAnimated_);
    } else {
        return;
    }
    for (auto& c : std::vector<std::shared_ptr<ViewController>>(children_)) c->endAppearanceTransition();
}

// --- Presentation ---

ViewController* ViewController::presentingViewController() const {
    if (auto p = presenting_.lock()) return p.get();
    return parent_ ? parent_->presentingViewController() : nullptr;
}

void ViewController::present(std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion) {
    if (!controller) return;
    // Presentation happens from the outermost container (the presentation context).
    if (parent_) {
        ViewController* root = this;
        while (root->parent_) root = root->parent_;
        return root->present(std::move(controller), animated, std::move(completion));
    }
    if (presented_ || controller->presenting_.lock()) return;
    Window* window = viewWindow();
    if (!window) return;
    auto self = shared_from_this();
    presented_ = controller;
    controller->presenting_ = self;
    controller->beingPresented_ = true;
    if (controller->overrideStyle_ == UserInterfaceStyle::unspecified && overrideStyle_ != UserInterfaceStyle::unspecified)
        controller->overrideStyle_ = overrideStyle_;

    auto& v = controller->view();
    Rect bounds = window->bounds();
    Rect frame = bounds;
    if (isSheet(controller->modalPresentationStyle)) {
        double top = window->windowSafeAreaInsets().top + 10;
        frame = Rect(bounds.minX(), bounds.minY() + top, bounds.width(), bounds.height() - top);
        v->layer()->setCornerRadius(10);
        v->setClipsToBounds(true);
    }
    v->setFrame(frame);
    window->addSubview(v);
    bool covers = coversPresenter(controller->modalPresentationStyle);
    controller->beginAppearanceTransition(true, animated);
    if (covers) beginAppearanceTransition(false, animated);
    window->layoutAndDisplayIfNeeded();
    if (animated) {
        v->setTransform(AffineTransform::translation(0, bounds.height() - frame.minY()));
        std::weak_ptr<ViewController> weak = self;
        View::animate(transitionDuration, 0, AnimationOptions::curveEaseOut, [&] { v->setTransform({}); },
                      [weak, animated, completion](bool) {
                          if (auto s = weak.lock()) s->finishPresentation(animated, completion);
                      });
    } else {
        finishPresentation(animated, std::move(completion));
    }
}

void ViewController::finishPresentation(bool animated, std::function<void()> completion) {
    auto controller = presented_;
    if (!controller) return;
    controller->beingPresented_ = false;
    controller->endAppearanceTransition();
    if (coversPresenter(controller->modalPresentationStyle)) {
        if (view_) view_->removeFromSuperview();
        endAppearanceTransition();
    }
    if (completion) completion();
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
    std::shared_ptr<ViewController> presenter;
    if (presented_) presenter = shared_from_this();
    else if (auto p = presenting_.lock()) presenter = p;
    else if (parent_) return parent_->dismiss(animated, std::move(completion));
    if (!presenter) {
        if (completion) completion();
        return;
    }
    auto presented = presenter->presented_;
    if (presented->beingDismissed_) return;
    // Controllers presented above go first, without animation.
    if (presented->presented_) presented->dismiss(false);
    Window* window = presented->viewWindow();
    presented->beingDismissed_ = true;
    bool covers = coversPresenter(presented->modalPresentationStyle);
    presented->beginAppearanceTransition(false, animated);
    if (covers && window) {
        auto& pv = presenter->view();
        pv->setFrame(window->bounds());
        window->insertSubviewBelow(pv, presented->view_.get());
        presenter->beginAppearanceTransition(true, animated);
    }
    if (animated && window) {
        auto v = presented->view_;
        double distance = window->bounds().height() - v->frame().minY();
        std::weak_ptr<ViewController> weak = presenter;
        View::animate(transitionDuration, 0, AnimationOptions::curveEaseIn,
                      [&] { v->setTransform(AffineTransform::translation(0, distance)); },
                      [weak, presented, animated, completion](bool) {
                          if (auto s = weak.lock()) s->finishDismissal(presented, animated, completion);
                      });
    } else {
        presenter->finishDismissal(presented, animated, std::move(completion));
    }
}

void ViewController::finishDismissal(std::shared_ptr<ViewController> presented, bool animated,
                                     std::function<void()> completion) {
    auto keep = shared_from_this();
    if (presented->view_) {
        presented->view_->removeFromSuperview();
        presented->view_->setTransform({});
    }
    if (presented_ == presented) presented_ = nullptr;
    presented->presenting_.reset();
    presented->beingDismissed_ = false;
    presented->endAppearanceTransition();
    if (coversPresenter(presented->modalPresentationStyle)) endAppearanceTransition();
    if (completion) completion();
}

}  // namespace kit
