/*
 * Implements the view tree over layers. Each View owns a Layer that holds its geometry and
 * appearance, and each view's layer is kept in the same order among the sublayers as the view
 * among its siblings. Hierarchy changes send the will/did superview and window notifications, and
 * tint and style changes spread down to subviews without an override of their own. setNeedsLayout
 * and setNeedsDisplay mark flags and ask the window for a pass, which layoutSubtreeIfNeeded and
 * displayIfNeeded then serve. While an animate() block runs, Layer::recordChange stores each
 * changed layer key's on-screen value; runAnimations then makes one BasicAnimation per change,
 * from the old value to the new, sharing one completion.
 */
#include "kit/ui/View.h"

#include <algorithm>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/Animation.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

// One animate() call being recorded: the changed (layer, key) pairs and their on-screen values
// before the change.
struct Recording {
    // Seconds. When it is not positive, no animation objects are made and changes show at once.
    double duration = 0;
    double delay = 0;
    TimingFunction timing;
    bool allowsInteraction = false;
    struct Change {
        std::shared_ptr<Layer> layer;
        std::string key;
        AnimatableValue from;
    };
    // At most one entry per layer and key. The first value seen is kept, so several sets in one
    // block animate from the value before the first.
    std::vector<Change> changes;
};

// A stack of pointers to Recordings that live on the caller's stack, valid only while their
// function runs. A nested animate() records into the innermost one only.
std::vector<Recording*>& recordings() {
    static std::vector<Recording*> stack;
    return stack;
}
// A depth counter for performWithoutAnimation, so nested calls suppress recording until the
// outermost one returns.
int& suppressed() {
    static int n = 0;
    return n;
}

TimingFunction curveFor(AnimationOptions options) { return timingFunctionForCurve(options); }

// Runs the block with rec on top of the stack. Then, if the duration is positive, it makes an
// animation for each recorded change whose current value differs from its start.
void runAnimations(Recording& rec, const std::function<void()>& animations, std::function<void(bool)> completion) {
    recordings().push_back(&rec);
    if (animations) animations();
    recordings().pop_back();

    struct Group {
        int outstanding = 0;
        bool finished = true;
        std::function<void(bool)> completion;
    };
    auto group = std::make_shared<Group>();
    group->completion = std::move(completion);
    std::vector<std::pair<std::shared_ptr<Layer>, std::shared_ptr<BasicAnimation>>> created;
    if (rec.duration > 0) {
        for (auto& c : rec.changes) {
            auto to = c.layer->valueForKey(c.key);
            // Keys set back to their starting value, or whose value can't be read, get no
            // animation.
            if (!to || *to == c.from) continue;
            auto anim = BasicAnimation::make(c.key);
            anim->fromValue = c.from;
            anim->toValue = *to;
            anim->duration = rec.duration;
            anim->timingFunction = rec.timing;
            // Backwards fill shows fromValue during any delay, so the new value does not show
            // before the animation starts.
            anim->fillMode = FillMode::backwards;
            anim->blocksInteraction = !rec.allowsInteraction;
            // A delay sets the begin time that far past now on the main run loop's clock.
            if (rec.delay > 0) anim->beginTime = RunLoop::main().now() + rec.delay;
            // Every animation shares the group. The last one to end calls the completion once,
            // passing false if any of them did not finish.
            anim->completion = [group](bool finished) {
                if (!finished) group->finished = false;
                if (--group->outstanding == 0 && group->completion) {
                    auto done = std::move(group->completion);
                    group->completion = nullptr;
                    done(group->finished);
                }
            };
            created.emplace_back(c.layer, anim);
        }
    }
    // The count is set to the full total before any animation is added, so each completion counts
    // down from it.
    group->outstanding = static_cast<int>(created.size());
    for (auto& [layer, anim] : created) layer->addAnimation(anim, "view." + anim->keyPath);
    // With nothing to animate, the completion still goes through the main run loop. Example:
    // duration 0.3 and delay 0.1 make a timer 0.4 s later that passes true; with no positive
    // duration it is handed to perform.
    if (created.empty() && group->completion) {
        auto done = std::move(group->completion);
        double wait = std::max(0.0, rec.duration > 0 ? rec.duration + rec.delay : 0.0);
        if (wait > 0) RunLoop::main().addTimer(RunLoop::main().now() + wait, 0, false, [done] { done(true); });
        else RunLoop::main().perform([done] { done(true); });
    }
}

}  // namespace

TimingFunction timingFunctionForCurve(AnimationOptions options) {
    // Bits 16 and 17 hold the curve. Any value not listed falls to ease-in-ease-out.
    switch (options.bits & (3u << 16)) {
        case AnimationOptions::curveEaseIn: return TimingFunction::easeIn();
        case AnimationOptions::curveEaseOut: return TimingFunction::easeOut();
        case AnimationOptions::curveLinear: return TimingFunction::linear();
        default: return TimingFunction::easeInEaseOut();
    }
}

View::View(Rect frame) : layer_(Layer::make()) {
    // The layer keeps a raw back pointer to this view, which the destructor clears.
    layer_->owningView_ = this;
    layer_->setFrame(frame);
}

View::~View() {
    layer_->owningView_ = nullptr;
    // Subviews and recognizers point back to this view by raw pointer, so they are nulled here
    // rather than left pointing at a destroyed view.
    for (auto& s : subviews_) s->superview_ = nullptr;
    for (auto& g : gestureRecognizers_) g->view_ = nullptr;
}

View::LayoutEngineHooks& View::layoutEngineHooks() {
    static LayoutEngineHooks hooks;
    return hooks;
}

void Layer::recordChange(const char* key) {
    auto& stack = recordings();
    // Nothing is recorded outside an animate() or recordChanges block, or inside
    // performWithoutAnimation.
    if (stack.empty() || suppressed() > 0) return;
    Recording* rec = stack.back();
    auto self = shared_from_this();
    for (auto& c : rec->changes)
        if (c.layer == self && c.key == key) return;
    // The stored start is the presentation value, which is what is on screen, possibly
    // mid-animation. A key with no readable value is not recorded.
    if (auto v = presentationValue(key)) rec->changes.push_back({self, key, *v});
}

// --- Geometry ---

Rect View::frame() const { return layer_->frame(); }

// Splits a frame into a bounds size and a centre. Example: frame (10, 20, 100, 50) gives bounds
// size 100 x 50 and position (60, 45), and the bounds origin is kept.
void View::setFrame(const Rect& f) {
    Size oldSize = layer_->bounds().size;
    Rect b = layer_->bounds();
    b.size = Size{f.width(), f.height()};
    Point c{f.minX() + f.width() / 2, f.minY() + f.height() / 2};
    if (!layer_->transform().isIdentity()) {
        // With a transform the frame is the transformed box; keep the transform and move the centre.
        b.size = oldSize;
    }
    // boundsWillChange is sent before the write, and only when the bounds really change.
    if (b != layer_->bounds()) {
        boundsWillChange(b);
        layer_->setBounds(b);
    }
    if (c != layer_->position()) {
        layer_->setPosition(c);
    }
    // Layout, a redraw under the redraw content mode, and boundsSizeDidChange follow only a size
    // change, not a move.
    if (layer_->bounds().size != oldSize) {
        setNeedsLayout();
        if (contentMode_ == ContentMode::redraw) setNeedsDisplay();
        boundsSizeDidChange();
    }
}

Rect View::bounds() const { return layer_->bounds(); }

void View::setBounds(const Rect& b) {
    if (b == layer_->bounds()) return;
    Size oldSize = layer_->bounds().size;
    boundsWillChange(b);
    layer_->setBounds(b);
    if (b.size != oldSize) {
        setNeedsLayout();
        if (contentMode_ == ContentMode::redraw) setNeedsDisplay();
        boundsSizeDidChange();
    }
}

Point View::center() const { return layer_->position(); }

void View::setCenter(Point c) {
    if (c == layer_->position()) return;
    layer_->setPosition(c);
}

AffineTransform View::transform() const { return layer_->transform(); }

void View::setTransform(const AffineTransform& t) {
    if (t == layer_->transform()) return;
    layer_->setTransform(t);
}

// --- Appearance ---

double View::alpha() const { return layer_->opacity(); }

void View::setAlpha(double a) {
    // Clamped to 0 through 1 before the comparison, so setAlpha(2) on an opaque view does nothing.
    a = std::clamp(a, 0.0, 1.0);
    if (a == layer_->opacity()) return;
    layer_->setOpacity(a);
}

bool View::isHidden() const { return layer_->isHidden(); }
void View::setHidden(bool hidden) { layer_->setHidden(hidden); }

void View::setBackgroundColor(std::optional<Color> color) {
    backgroundColor_ = color;
    // The optional is kept as given, while the layer gets clear for nullopt.
    Color c = color.value_or(Color::clear());
    if (c == layer_->backgroundColor()) return;
    layer_->setBackgroundColor(c);
}

bool View::clipsToBounds() const { return layer_->masksToBounds(); }
void View::setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }

void View::setContentMode(ContentMode mode) {
    contentMode_ = mode;
    setNeedsDisplay();
}

Color View::tintColor() const {
    // Walks up the superviews to the first explicit tint, falling back to system blue.
    for (const View* v = this; v; v = v->superview_)
        if (v->tintColor_) return *v->tintColor_;
    return Color::systemBlue();
}

void View::setTintColor(std::optional<Color> color) {
    tintColor_ = color;
    propagateTintChange();
}

void View::propagateTintChange() {
    tintColorDidChange();
    setNeedsDisplay();
    for (auto& s : subviews_)
        if (!s->tintColor_) s->propagateTintChange();
}

void View::setOverrideUserInterfaceStyle(UserInterfaceStyle style) {
    if (style == overrideStyle_) return;
    overrideStyle_ = style;
    propagateTraitChange();
}

UserInterfaceStyle View::effectiveUserInterfaceStyle() const {
    // The nearest override wins, with each view checked before its view controller; with none,
    // light.
    for (const View* v = this; v; v = v->superview_) {
        if (v->overrideStyle_ != UserInterfaceStyle::unspecified) return v->overrideStyle_;
        if (v->viewController_ && v->viewController_->overrideUserInterfaceStyle() != UserInterfaceStyle::unspecified)
            return v->viewController_->overrideUserInterfaceStyle();
    }
    return UserInterfaceStyle::light;
}

void View::propagateTraitChange() {
    traitCollectionDidChange();
    setNeedsDisplay();
    for (auto& s : subviews_)
        if (s->overrideStyle_ == UserInterfaceStyle::unspecified) s->propagateTraitChange();
}

// --- Hierarchy ---

Window* View::window() const {
    const View* v = this;
    while (v->superview_) v = v->superview_;
    // The root counts as the window only if it is a Window; a detached tree gives nullptr.
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

void View::notifyMoveToWindow(Window* oldWindow, Window* newWindow, bool after) {
    // When the window does not change, nothing is sent. Otherwise the view is told before its
    // subviews, walking a copy of the list so a handler that edits it does not break the loop.
    if (oldWindow == newWindow) return;
    if (after) didMoveToWindow();
    else willMoveToWindow(newWindow);
    for (auto& s : std::vector<std::shared_ptr<View>>(subviews_)) s->notifyMoveToWindow(oldWindow, newWindow, after);
}

// Takes the view and its layer out of the parent with no superview or window notifications;
// callers send those.
void View::detachFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    if (auto hook = layoutEngineHooks().willRemoveFromSuperview) hook(*this);
    parent->willRemoveSubview(this);
    layer_->removeFromSuperlayer();
    auto& list = parent->subviews_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& v) { return v.get() == this; }), list.end());
    superview_ = nullptr;
}

void View::addSubview(std::shared_ptr<View> view) { insertSubview(std::move(view), subviews_.size()); }

void View::insertSubview(std::shared_ptr<View> view, size_t index) {
    if (!view || view.get() == this) return;
    Window* oldWindow = view->window();
    Window* newWindow = window();
    // Moving within this view: index counts positions before the view is removed.
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        size_t old = static_cast<size_t>(it - subviews_.begin());
        // Example: moving b in [a, b, c] to index 3 becomes index 2 after b is taken out, giving
        // [a, c, b].
        if (index > old) --index;
        subviews_.erase(it);
        view->layer_->removeFromSuperlayer();
    } else {
        view->willMoveToSuperview(this);
        // Will-notifications go out while the view is still in its old place; only then is it
        // detached.
        view->notifyMoveToWindow(oldWindow, newWindow, false);
        view->detachFromSuperview();
    }
    // Indexes past the end append.
    index = std::min(index, subviews_.size());
    // Keep the layer order in step with the view order: insert above the layer of the view below.
    const Layer* below = index > 0 ? subviews_[index - 1]->layer_.get() : nullptr;
    // True only when the view stayed in this view, since detachFromSuperview cleared superview_
    // otherwise.
    bool moving = view->superview_ == this;
    view->superview_ = this;
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    if (below) layer_->insertSublayerAbove(view->layer_, below);
    else {
        // Below every subview's layer but above layers that are not views' (added before them).
        size_t pos = 0;
        if (!subviews_.empty() && subviews_.size() > 1) {
            auto& next = subviews_[1]->layer_;
            auto& subs = layer_->sublayers();
            auto it = std::find(subs.begin(), subs.end(), next);
            pos = it == subs.end() ? subs.size() : static_cast<size_t>(it - subs.begin());
        } else {
            pos = layer_->sublayers().size();
        }
        layer_->insertSublayer(view->layer_, pos);
    }
    // A reorder within the same parent sends no did-notifications and no tint or layout change.
    if (!moving) {
        view->didMoveToSuperview();
        view->notifyMoveToWindow(oldWindow, newWindow, true);
        didAddSubview(view.get());
        // A view without its own tint inherits the new parent's, so it is told of the change.
        if (view->ownTintColor() == std::nullopt) view->propagateTintChange();
        view->setNeedsLayout();
    }
    // The window is asked for a pass both after an adoption and after a reorder.
    if (newWindow) newWindow->scheduleLayoutPass();
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == sibling; });
    // An unknown sibling appends here; in insertSubviewBelow it inserts at the back.
    if (it == subviews_.end()) return addSubview(std::move(view));
    insertSubview(std::move(view), static_cast<size_t>(it - subviews_.begin()) + 1);
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == sibling; });
    if (it == subviews_.end()) return insertSubview(std::move(view), 0);
    insertSubview(std::move(view), static_cast<size_t>(it - subviews_.begin()));
}

void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == view; });
    // Goes through insertSubview's moving path, so only the order changes.
    if (it != subviews_.end()) insertSubview(*it, subviews_.size());
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == view; });
    if (it != subviews_.end()) insertSubview(*it, 0);
}

void View::removeFromSuperview() {
    if (!superview_) return;
    // A strong reference keeps the view alive while the parent's list lets go of it during detach.
    auto keep = shared_from_this();
    Window* oldWindow = window();
    willMoveToSuperview(nullptr);
    notifyMoveToWindow(oldWindow, nullptr, false);
    detachFromSuperview();
    didMoveToSuperview();
    notifyMoveToWindow(oldWindow, nullptr, true);
}

bool View::isDescendantOf(const View* view) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

View* View::viewWithTag(int tag) {
    // Depth first: this view, then each subview's tree in order. The first match is returned.
    if (tag_ == tag) return this;
    for (auto& s : subviews_)
        if (View* v = s->viewWithTag(tag)) return v;
    return nullptr;
}

View* View::viewWithAccessibilityIdentifier(const std::string& identifier) {
    if (accessibilityIdentifier_ == identifier) return this;
    for (auto& s : subviews_)
        if (View* v = s->viewWithAccessibilityIdentifier(identifier)) return v;
    return nullptr;
}

// --- Hit testing and coordinates ---

bool View::pointInside(Point p) const { return bounds().contains(p); }

View* View::hitTest(Point p) {
    // A hidden view, one taking no touches, or one with alpha under 0.01 hides its whole subtree
    // from hits.
    if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01) return nullptr;
    // A view in a block animation without allowUserInteraction takes no touches meanwhile.
    if (layer_->blocksInteraction()) return nullptr;
    if (!pointInside(p)) return nullptr;
    // Front-most subviews are tried first. Each gets the point in its own coordinates through the
    // inverse of its layer's transform to this layer.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        auto& s = *it;
        Point local = s->layer_->transformToSuperlayer().inverted().apply(p);
        if (View* hit = s->hitTest(local)) return hit;
    }
    return this;
}

namespace {
// The root view's own transform is not part of window coordinates.
AffineTransform viewToWindow(const View* v) {
    AffineTransform m;
    // Concatenates each layer's transform to its superlayer up to the root, then takes off the
    // root's bounds origin.
    for (; v && v->superview(); v = v->superview()) m = m.concatenating(v->layer()->transformToSuperlayer());
    if (v) {
        Rect b = v->bounds();
        m = m.concatenating(AffineTransform::translation(-b.origin.x, -b.origin.y));
    }
    return m;
}
}  // namespace

Point View::convertPointTo(Point p, const View* view) const {
    // Goes through window coordinates; a null view stands for the window.
    Point w = viewToWindow(this).apply(p);
    return view ? viewToWindow(view).inverted().apply(w) : w;
}

Point View::convertPointFrom(Point p, const View* view) const {
    Point w = view ? viewToWindow(view).apply(p) : p;
    return viewToWindow(this).inverted().apply(w);
}

Rect View::convertRectTo(const Rect& r, const View* view) const {
    AffineTransform m = viewToWindow(this);
    if (view) m = m.concatenating(viewToWindow(view).inverted());
    return m.apply(r);
}

Rect View::convertRectFrom(const Rect& r, const View* view) const {
    AffineTransform m = view ? viewToWindow(view) : AffineTransform{};
    m = m.concatenating(viewToWindow(this).inverted());
    return m.apply(r);
}

EdgeInsets View::safeAreaInsets() const {
    Window* w = window();
    if (!w) return {};
    // Starts from the window's safe rectangle, narrows it by each ancestor's additional insets
    // from the outermost in, then turns the gap between this view and that rectangle into insets.
    EdgeInsets insets = w->windowSafeAreaInsets();
    if (w == this) return insets;
    Rect wb = w->bounds();
    Rect safe = Rect(wb.minX() + insets.left, wb.minY() + insets.top, wb.width() - insets.left - insets.right,
                     wb.height() - insets.top - insets.bottom);
    // Views with additional insets (controllers' root views under bars) narrow the safe area of
    // themselves and everything inside them, outermost first.
    std::vector<const View*> chain;
    for (const View* v = this; v && v != w; v = v->superview_) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const EdgeInsets& extra = (*it)->additionalSafeAreaInsets_;
        if (extra == EdgeInsets{}) continue;
        // The safe area is first cut to the view's own rectangle, so its extra insets are measured
        // from its edges.
        Rect area = safe.intersection((*it)->convertRectTo((*it)->bounds(), nullptr));
        safe = Rect(area.minX() + extra.left, area.minY() + extra.top, std::max(0.0, area.width() - extra.left - extra.right),
                    std::max(0.0, area.height() - extra.top - extra.bottom));
    }
    Rect r = convertRectTo(bounds(), nullptr);
    EdgeInsets e;
    // Each inset is clamped to the view's size. Example: a window top inset of 47 gives a view at
    // window y 0 a top inset of 47, and a view starting at y 100 gets 0.
    e.top = std::clamp(safe.minY() - r.minY(), 0.0, r.height());
    e.left = std::clamp(safe.minX() - r.minX(), 0.0, r.width());
    e.bottom = std::clamp(r.maxY() - safe.maxY(), 0.0, r.height());
    e.right = std::clamp(r.maxX() - safe.maxX(), 0.0, r.width());
    return e;
}

// --- Layout ---

void View::setNeedsLayout() {
    if (needsLayout_) {
        // Already marked: a pass is still requested, since the view may have joined a window since
        // it was marked.
        scheduleLayoutPass();
        return;
    }
    needsLayout_ = true;
    scheduleLayoutPass();
}

void View::scheduleLayoutPass() {
    if (Window* w = window()) w->scheduleLayoutPass();
}

void View::layoutIfNeeded() {
    View* start = this;
    while (start->superview_ && start->superview_->needsLayout_) start = start->superview_;
    start->layoutSubtreeIfNeeded();
}

void View::layoutSubtreeIfNeeded() {
    auto keep = shared_from_this();
    if (needsLayout_) {
        // The flag is cleared before layoutSubviews, so a setNeedsLayout from inside it marks the
        // view again for a later pass.
        needsLayout_ = false;
        ViewController* vc = viewController_;
        if (vc) vc->viewWillLayoutSubviews();
        layoutSubviews();
        if (vc) vc->viewDidLayoutSubviews();
    }
    // Subviews are visited whether or not this view needed layout, from a copy of the list.
    for (auto& s : std::vector<std::shared_ptr<View>>(subviews_)) s->layoutSubtreeIfNeeded();
}

void View::layoutSubviews() {
    // Base layout only calls the layout engine's hook, if one is installed.
    if (auto hook = layoutEngineHooks().layoutSubviews) hook(*this);
}

Size View::intrinsicContentSize() const { return Size{ViewNoIntrinsicMetric, ViewNoIntrinsicMetric}; }

void View::invalidateIntrinsicContentSize() {
    if (auto hook = layoutEngineHooks().constraintsChanged) hook(*this);
    // The superview is marked as well, since a new intrinsic size can change where the view sits
    // in it.
    if (superview_) superview_->setNeedsLayout();
    setNeedsLayout();
}

Size View::sizeThatFits(Size size) const {
    Size s = intrinsicContentSize();
    // A negative component means no intrinsic metric and falls back to the current bounds size.
    return Size{s.width < 0 ? bounds().size.width : s.width, s.height < 0 ? bounds().size.height : s.height};
}

Size View::systemLayoutSizeFitting(Size target) {
    // The layout engine's hook answers first; with no hook or a nullopt answer, sizeThatFits does.
    if (auto hook = layoutEngineHooks().fittingSize)
        if (auto s = hook(*this, target)) return *s;
    return sizeThatFits(target);
}

void View::sizeToFit() {
    // Keeps the origin, proposing the current size to sizeThatFits.
    Size s = sizeThatFits(bounds().size);
    Rect f = frame();
    setFrame(Rect(f.origin, s));
}

void View::setTranslatesAutoresizingMaskIntoConstraints(bool translates) {
    if (translates == translatesAutoresizingMask_) return;
    translatesAutoresizingMask_ = translates;
    if (auto hook = layoutEngineHooks().constraintsChanged) hook(*this);
    if (superview_) superview_->setNeedsLayout();
}

void View::addConstraint(std::shared_ptr<LayoutConstraint> constraint) {
    if (!constraint) return;
    // Adding a constraint already held does nothing.
    if (std::find(constraints_.begin(), constraints_.end(), constraint) != constraints_.end()) return;
    constraints_.push_back(std::move(constraint));
    if (auto hook = layoutEngineHooks().constraintsChanged) hook(*this);
    setNeedsLayout();
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& list) {
    for (auto& c : list) addConstraint(c);
}

void View::removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
    auto it = std::find(constraints_.begin(), constraints_.end(), constraint);
    if (it == constraints_.end()) return;
    constraints_.erase(it);
    if (auto hook = layoutEngineHooks().constraintsChanged) hook(*this);
    setNeedsLayout();
}

void View::removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& list) {
    for (auto& c : list) removeConstraint(c);
}

float View::contentHuggingPriority(LayoutAxis axis) const { return hugging_[static_cast<int>(axis)]; }

void View::setContentHuggingPriority(float p, LayoutAxis axis) {
    // hugging_ and compression_ are indexed by the axis's enum value. These setters tell the
    // layout engine but do not mark the view for layout.
    hugging_[static_cast<int>(axis)] = p;
    if (auto hook = layoutEngineHooks().constraintsChanged) hook(*this);
}

float View::contentCompressionResistancePriority(LayoutAxis axis) const { return compression_[static_cast<int>(axis)]; }

void View::setContentCompressionResistancePriority(float p, LayoutAxis axis) {
    compression_[static_cast<int>(axis)] = p;
    if (auto hook = layoutEngineHooks().constraintsChanged) hook(*this);
}

void View::addLayoutGuide(std::shared_ptr<LayoutGuide> guide) {
    if (guide && std::find(layoutGuides_.begin(), layoutGuides_.end(), guide) == layoutGuides_.end())
        layoutGuides_.push_back(std::move(guide));
}

void View::removeLayoutGuide(const std::shared_ptr<LayoutGuide>& guide) {
    layoutGuides_.erase(std::remove(layoutGuides_.begin(), layoutGuides_.end(), guide), layoutGuides_.end());
}

// --- Display ---

void View::setNeedsDisplay() {
    // Already marked: no new pass is requested, unlike in setNeedsLayout.
    if (needsDisplay_) return;
    needsDisplay_ = true;
    scheduleLayoutPass();
}

void View::displayIfNeeded() {
    // Like the platform, an empty view is not drawn until it has a size.
    if (needsDisplay_ && !bounds().isEmpty()) {
        needsDisplay_ = false;
        drawRect(bounds());
    }
    // Subviews are drawn after their parent, from a copy of the list.
    for (auto& s : std::vector<std::shared_ptr<View>>(subviews_)) s->displayIfNeeded();
}

// --- Gestures ---

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
    if (!recognizer) return;
    // A recognizer on another view is taken off it first, so it belongs to one view at a time.
    if (recognizer->view_ && recognizer->view_ != this) recognizer->view_->removeGestureRecognizer(recognizer.get());
    if (std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer) != gestureRecognizers_.end()) return;
    recognizer->view_ = this;
    gestureRecognizers_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it = std::find_if(gestureRecognizers_.begin(), gestureRecognizers_.end(),
                           [&](auto& g) { return g.get() == recognizer; });
    if (it == gestureRecognizers_.end()) return;
    (*it)->view_ = nullptr;
    gestureRecognizers_.erase(it);
}

// --- Touches ---

void View::touchesBegan(const std::vector<std::shared_ptr<Touch>>& t) {
    // Touch events a view does not handle go to its superview, ending at the root.
    if (superview_) superview_->touchesBegan(t);
}
void View::touchesMoved(const std::vector<std::shared_ptr<Touch>>& t) {
    if (superview_) superview_->touchesMoved(t);
}
void View::touchesEnded(const std::vector<std::shared_ptr<Touch>>& t) {
    if (superview_) superview_->touchesEnded(t);
}
void View::touchesCancelled(const std::vector<std::shared_ptr<Touch>>& t) {
    if (superview_) superview_->touchesCancelled(t);
}

// --- Block animations ---

void View::animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion) {
    // Zero delay and default options: ease-in-ease-out, with touches blocked during the animation.
    animate(duration, 0, AnimationOptions{}, animations, std::move(completion));
}

void View::animate(double duration, double delay, AnimationOptions options, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
    Recording rec;
    rec.duration = duration;
    rec.delay = delay;
    rec.timing = curveFor(options);
    // Without allowUserInteraction the animations set blocksInteraction, which hitTest checks on
    // the layer.
    rec.allowsInteraction = (options.bits & AnimationOptions::allowUserInteraction) != 0;
    runAnimations(rec, animations, std::move(completion));
}

void View::animate(double duration, double delay, double dampingRatio, double initialVelocity,
                   AnimationOptions options, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
    Recording rec;
    rec.duration = duration;
    rec.delay = delay;
    // Same recording as the curve form, but the timing is a spring built from the damping ratio
    // and initial velocity.
    rec.timing = TimingFunction::spring(dampingRatio, initialVelocity);
    rec.allowsInteraction = (options.bits & AnimationOptions::allowUserInteraction) != 0;
    runAnimations(rec, animations, std::move(completion));
}

void View::performWithoutAnimation(const std::function<void()>& actions) {
    // The actions still take effect; an enclosing animate() just does not record them.
    ++suppressed();
    actions();
    --suppressed();
}

bool View::areAnimationsRecording() { return !recordings().empty() && suppressed() == 0; }

std::vector<View::RecordedChange> View::recordChanges(const std::function<void()>& changes) {
    // Records like animate() but makes no animations. It returns each changed layer key with its
    // start and end values for the caller to use. Inside performWithoutAnimation, nothing is
    // recorded, so the result is empty.
    Recording rec;
    recordings().push_back(&rec);
    if (changes) changes();
    recordings().pop_back();
    std::vector<RecordedChange> result;
    for (auto& c : rec.changes) {
        auto to = c.layer->valueForKey(c.key);
        if (to && !(*to == c.from)) result.push_back({c.layer, c.key, c.from, *to});
    }
    return result;
}

}  // namespace kit
