#include "kit/ui/PageViewController.h"

#include <cmath>

#include "kit/ui/PageControl.h"
#include "kit/ui/PanGestureRecognizer.h"

namespace kit {

PageViewController::PageViewController() {
    pageControl_ = PageControl::make();
    pageControl_->setHidden(true);
    pan_ = PanGestureRecognizer::make();
    pan_->addTarget([this](GestureRecognizer&) { handlePan(); });
    // Only horizontal drags turn pages; vertical ones are left to others.
    pan_->beginCondition = [this] {
        Point t = pan_->translationIn(isViewLoaded() ? view().get() : nullptr);
        return std::fabs(t.x) > std::fabs(t.y) && !turning_;
    };
}

void PageViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setClipsToBounds(true);
    view()->addGestureRecognizer(pan_);
    view()->addSubview(pageControl_);
    if (!pages_.empty()) install(pages_.front());
}

void PageViewController::updatePageControl() {
    auto ds = dataSource.lock();
    int count = ds ? ds->presentationCount(*this) : -1;
    pageControl_->setHidden(count < 0);
    if (count < 0 || !isViewLoaded()) return;
    pageControl_->setNumberOfPages(count);
    pageControl_->setCurrentPage(ds->presentationIndex(*this));
    Rect b = view()->bounds();
    double bottom = view()->safeAreaInsets().bottom;
    pageControl_->setFrame(Rect(0, b.height() - bottom - PageControl::height, b.width(), PageControl::height));
    view()->bringSubviewToFront(pageControl_.get());
}

void PageViewController::viewWillLayoutSubviews() {
    updatePageControl();
    if (turning_ || pending_) return;
    if (!pages_.empty() && pages_.front()->isViewLoaded()) {
        pages_.front()->view()->setTransform({});
        pages_.front()->view()->setFrame(view()->bounds());
    }
}

void PageViewController::install(const std::shared_ptr<ViewController>& page) {
    if (page->parent() != this) addChild(page);
    auto& pv = page->view();
    pv->setTransform({});
    pv->setFrame(view()->bounds());
    // Pages lie beneath everything else in the view: the indicator and any overlay.
    if (pv->superview() != view().get()) view()->insertSubview(pv, 0);
    page->didMove(this);
}

void PageViewController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                            PageNavigationDirection direction, bool animated,
                                            std::function<void(bool)> completion) {
    if (controllers.empty() || !controllers.front()) return;
    auto next = controllers.front();
    auto previous = pages_.empty() ? nullptr : pages_.front();
    pages_ = {next};
    if (!isViewLoaded()) {
        if (previous && previous != next) previous->removeFromParent();
        addChild(next);
        if (completion) completion(true);
        return;
    }
    if (previous == next) {
        if (completion) completion(true);
        return;
    }
    bool onScreen = appearance() == Appearance::appeared || appearance() == Appearance::appearing;
    if (onScreen) {
        if (previous) previous->beginAppearanceTransition(false, animated);
        if (next->parent() != this) addChild(next);
        next->loadViewIfNeeded();
    }
    install(next);
    if (onScreen) next->beginAppearanceTransition(true, animated);
    if (!animated || !previous) {
        finishTurn(previous, next, true, false, std::move(completion));
        return;
    }
    double w = view()->bounds().width();
    double sign = direction == PageNavigationDirection::forward ? 1 : -1;
    auto nv = next->view(), pv = previous->view();
    nv->setTransform(AffineTransform::translation(sign * w, 0));
    turning_ = true;
    std::weak_ptr<ViewController> weak = weak_from_this();
    View::animate(turnDuration, 0, AnimationOptions::curveEaseOut, [&] {
        nv->setTransform({});
        pv->setTransform(AffineTransform::translation(-sign * w, 0));
    }, [weak, previous, next, completion](bool) {
        if (auto s = std::static_pointer_cast<PageViewController>(weak.lock())) s->finishTurn(previous, next, true, false, completion);
    });
}

void PageViewController::finishTurn(std::shared_ptr<ViewController> previous, std::shared_ptr<ViewController> next,
                                    bool completed, bool notify, std::function<void(bool)> completion) {
    auto self = shared_from_this();
    turning_ = false;
    bool onScreen = appearance() == Appearance::appeared || appearance() == Appearance::appearing;
    auto gone = completed ? previous : next;
    auto shown = completed ? next : previous;
    if (gone && gone != shown) {
        if (gone->isViewLoaded()) {
            gone->view()->removeFromSuperview();
            gone->view()->setTransform({});
        }
        if (onScreen && gone->appearance() != Appearance::disappeared) {
            gone->beginAppearanceTransition(false, true);
            gone->endAppearanceTransition();
        }
        gone->willMove(nullptr);
        gone->removeFromParent();
    }
    if (shown) {
        pages_ = {shown};
        shown->view()->setTransform({});
        shown->view()->setFrame(view()->bounds());
        if (onScreen) {
            shown->beginAppearanceTransition(true, true);
            shown->endAppearanceTransition();
        }
    }
    updatePageControl();
    if (notify)
        if (auto d = delegate.lock()) d->didFinishAnimating(*this, true, previous ? std::vector{previous} : std::vector<std::shared_ptr<ViewController>>{}, completed);
    if (completion) completion(completed);
}

void PageViewController::handlePan() {
    if (pages_.empty() || !isViewLoaded()) return;
    auto current = pages_.front();
    auto& root = view();
    double w = root->bounds().width();
    Point t = pan_->translationIn(root.get());
    auto state = pan_->state();
    if (state == GestureRecognizerState::began || state == GestureRecognizerState::changed) {
        int side = t.x > 0 ? -1 : (t.x < 0 ? 1 : pendingSide_);
        if (side != pendingSide_ && side != 0) {
            // The drag has turned towards the other neighbour: drop the pending page.
            if (pending_) {
                if (pending_->isViewLoaded()) pending_->view()->removeFromSuperview();
                pending_->removeFromParent();
            }
            pending_.reset();
            pendingSide_ = side;
            if (auto ds = dataSource.lock())
                pending_ = side < 0 ? ds->viewControllerBefore(*this, *current) : ds->viewControllerAfter(*this, *current);
            if (pending_) {
                addChild(pending_);
                auto& pv = pending_->view();
                pv->setFrame(root->bounds());
                root->insertSubview(pv, 0);
                if (auto d = delegate.lock()) d->willTransitionTo(*this, {pending_});
            }
        }
        double x = pending_ ? t.x : t.x * 0.3;  // no neighbour: a short rubber band
        current->view()->setTransform(AffineTransform::translation(x, 0));
        if (pending_) pending_->view()->setTransform(AffineTransform::translation(x + (pendingSide_ < 0 ? -w : w), 0));
        return;
    }
    // Released or cancelled: turn or fall back.
    double v = state == GestureRecognizerState::ended ? pan_->velocityIn(root.get()).x : 0;
    bool turn = pending_ && state == GestureRecognizerState::ended &&
                ((std::fabs(t.x) > w / 2) || (std::fabs(v) > 500 && (v < 0) == (pendingSide_ > 0)));
    auto pending = pending_;
    pending_.reset();
    int side = pendingSide_;
    pendingSide_ = 0;
    auto cv = current->view();
    auto pv = pending ? pending->view() : nullptr;
    if (!pending) {
        View::animate(turnDuration, [&] { cv->setTransform({}); });
        return;
    }
    bool onScreen = appearance() == Appearance::appeared || appearance() == Appearance::appearing;
    if (turn && onScreen) {
        current->beginAppearanceTransition(false, true);
        pending->beginAppearanceTransition(true, true);
    }
    turning_ = true;
    std::weak_ptr<ViewController> weak = weak_from_this();
    View::animate(turnDuration, 0, AnimationOptions::curveEaseOut, [&] {
        if (turn) {
            pv->setTransform({});
            cv->setTransform(AffineTransform::translation(side < 0 ? w : -w, 0));
        } else {
            cv->setTransform({});
            pv->setTransform(AffineTransform::translation(side < 0 ? -w : w, 0));
        }
    }, [weak, current, pending, turn](bool) {
        if (auto s = std::static_pointer_cast<PageViewController>(weak.lock())) s->finishTurn(current, pending, turn, true, {});
    });
}

}  // namespace kit
