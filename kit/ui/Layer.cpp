/*
 * Implements layer geometry, thread-guarded contents, the sublayer tree and key-value animation
 * bookkeeping. Each layer's transformToSuperlayer is chained up the superlayer pointers to convert
 * points between layers. Contents, the contents provider and the generation counter are read and
 * written only under contentsMutex_. The tree holds children by shared_ptr and parents by raw
 * pointer, and each side is updated together. Each running animation has a record with a one-shot
 * main-run-loop timer found again by serial, and presentation values are recomputed from the model
 * on every read.
 */
#include "kit/ui/Layer.h"

#include <algorithm>
#include <cmath>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/Animation.h"

namespace kit {

Layer::Layer() = default;

Layer::~Layer() {
    // Pending finish timers are cancelled, and children's parent pointers are cleared so that they
    // never point at this destroyed layer.
    for (auto& r : animations_)
        if (r.timerId) RunLoop::main().removeTimer(r.timerId);
    for (auto& s : sublayers_) s->superlayer_ = nullptr;
}

AffineTransform Layer::transformToSuperlayer() const {
    // The anchor in own units: 100 × 50 bounds with a centred anchor give (50, 25).
    double ax = anchorPoint_.x * bounds_.size.width, ay = anchorPoint_.y * bounds_.size.height;
    // own coordinates -> anchor-relative -> transformed -> superlayer.
    AffineTransform m = AffineTransform::translation(-bounds_.origin.x - ax, -bounds_.origin.y - ay);
    m = m.concatenating(transform_);
    return m.concatenating(AffineTransform::translation(position_.x, position_.y));
}

Rect Layer::frame() const { return transformToSuperlayer().apply(bounds_); }

// The bounds origin and transform are kept; only the size and anchor position are derived. Frame
// (10, 20, 100, 50) with a centred anchor gives position (60, 45). Setters run only on a real
// change, so only real changes are recorded for view animations.
void Layer::setFrame(const Rect& f) {
    Rect b = bounds_;
    b.size = Size{f.width(), f.height()};
    if (b != bounds_) setBounds(b);
    Point p{f.minX() + anchorPoint_.x * f.width(), f.minY() + anchorPoint_.y * f.height()};
    if (p != position_) setPosition(p);
}

void Layer::setContents(std::shared_ptr<const Bitmap> bitmap) {
    // Any thread may hand over contents, so every access takes the lock. The generation bump lets
    // a host see that a new frame is waiting.
    std::lock_guard lock(contentsMutex_);
    contents_ = std::move(bitmap);
    ++contentsGeneration_;
}

void Layer::noteContentsChanged() {
    std::lock_guard lock(contentsMutex_);
    ++contentsGeneration_;
}

std::shared_ptr<const Bitmap> Layer::contents() const {
    std::lock_guard lock(contentsMutex_);
    // The copy returned under the lock keeps the bitmap alive even if another thread replaces it.
    return contents_;
}

void Layer::setContentsProvider(std::function<std::optional<ContentsFrame>()> provider) {
    std::lock_guard lock(contentsMutex_);
    // The provider is held through a shared_ptr so that contentsFrame can copy it under the lock
    // and call it outside. An empty function clears it.
    contentsProvider_ = provider ? std::make_shared<std::function<std::optional<ContentsFrame>()>>(std::move(provider)) : nullptr;
    ++contentsGeneration_;
}

std::optional<ContentsFrame> Layer::contentsFrame() const {
    std::shared_ptr<std::function<std::optional<ContentsFrame>()>> provider;
    {
        std::lock_guard lock(contentsMutex_);
        provider = contentsProvider_;
    }
    if (!provider) return std::nullopt;
    // The provider runs without the lock held.
    auto frame = (*provider)();
    // Frames with no pixels, no area, or rows shorter than four bytes per pixel are dropped; width
    // 100 needs at least 400 bytes per row.
    if (!frame || !frame->pixels || frame->width <= 0 || frame->height <= 0 ||
        frame->bytesPerRow < static_cast<size_t>(frame->width) * 4)
        return std::nullopt;
    return frame;
}

uint64_t Layer::contentsGeneration() const {
    std::lock_guard lock(contentsMutex_);
    return contentsGeneration_;
}

// Appending puts the layer on top of its siblings.
void Layer::addSublayer(std::shared_ptr<Layer> layer) { insertSublayer(std::move(layer), sublayers_.size()); }

void Layer::insertSublayer(std::shared_ptr<Layer> layer, size_t index) {
    // Null layers and the layer itself are ignored.
    if (!layer || layer.get() == this) return;
    // A move within the same parent erases first, and indices after the old slot shift down by
    // one. For [A, B, C], moving A to index 2 becomes index 1, giving [B, A, C].
    if (layer->superlayer_ == this) {
        auto it = std::find(sublayers_.begin(), sublayers_.end(), layer);
        size_t old = static_cast<size_t>(it - sublayers_.begin());
        sublayers_.erase(it);
        if (index > old) --index;
    } else {
        // A layer from another parent is detached from it first.
        layer->removeFromSuperlayer();
    }
    // Indices past the end append.
    index = std::min(index, sublayers_.size());
    layer->superlayer_ = this;
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), std::move(layer));
}

void Layer::insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& l) { return l.get() == sibling; });
    // An unknown sibling puts the layer on top.
    if (it == sublayers_.end()) return addSublayer(std::move(layer));
    insertSublayer(std::move(layer), static_cast<size_t>(it - sublayers_.begin()) + 1);
}

void Layer::insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& l) { return l.get() == sibling; });
    // An unknown sibling puts the layer at the bottom.
    if (it == sublayers_.end()) return insertSublayer(std::move(layer), 0);
    insertSublayer(std::move(layer), static_cast<size_t>(it - sublayers_.begin()));
}

void Layer::removeFromSuperlayer() {
    Layer* parent = superlayer_;
    if (!parent) return;
    // The parent's list may hold the last strong reference, so this keeps the layer alive until
    // superlayer_ is cleared. shared_from_this requires the layer to be owned by a shared_ptr.
    auto keep = shared_from_this();
    auto& list = parent->sublayers_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& l) { return l.get() == this; }), list.end());
    superlayer_ = nullptr;
}

namespace {
AffineTransform toRoot(const Layer* l) {
    AffineTransform m;
    // Walks the superlayer pointers to the top, composing each layer's transformToSuperlayer into
    // a map from l's space to the root's.
    for (; l; l = l->superlayer()) m = m.concatenating(l->transformToSuperlayer());
    return m;
}
}  // namespace

Point Layer::convertPointTo(Point p, const Layer* layer) const {
    // Goes through the root's space and back by the target's inverse; a null target means the root
    // space itself. Both layers must share a root for the result to mean anything.
    Point r = toRoot(this).apply(p);
    return layer ? toRoot(layer).inverted().apply(r) : r;
}

Point Layer::convertPointFrom(Point p, const Layer* layer) const {
    Point r = layer ? toRoot(layer).apply(p) : p;
    return toRoot(this).inverted().apply(r);
}

std::optional<AnimatableValue> Layer::valueForKey(const std::string& key) const {
    if (key == "bounds") return bounds_;
    if (key == "bounds.size") return bounds_.size;
    if (key == "position") return position_;
    if (key == "anchorPoint") return anchorPoint_;
    if (key == "transform") return transform_;
    // Rotation and scale are read from the first column, assuming no skew. A transform scaled by 2
    // and rotated 90° has a = 0 and b = 2, giving angle π/2 and scale 2.
    if (key == "transform.rotation.z" || key == "transform.rotation") return std::atan2(transform_.b, transform_.a);
    if (key == "transform.scale") return std::hypot(transform_.a, transform_.b);
    if (key == "opacity") return opacity_;
    if (key == "backgroundColor") return backgroundColor_;
    if (key == "cornerRadius") return cornerRadius_;
    if (key == "borderWidth") return borderWidth_;
    if (key == "borderColor") return borderColor_;
    if (key == "shadowOpacity") return shadowOpacity_;
    if (key == "shadowRadius") return shadowRadius_;
    if (key == "shadowOffset") return shadowOffset_;
    if (key == "zPosition") return zPosition_;
    return std::nullopt;
}

bool Layer::setValueForKey(const std::string& key, const AnimatableValue& v) {
    // A value of the wrong variant type makes the setter return false and leaves the property
    // unchanged.
    auto d = std::get_if<double>(&v);
    auto c = std::get_if<Color>(&v);
    if (key == "bounds") { if (auto r = std::get_if<Rect>(&v)) { bounds_ = *r; return true; } return false; }
    if (key == "bounds.size") { if (auto s = std::get_if<Size>(&v)) { bounds_.size = *s; return true; } return false; }
    if (key == "position") { if (auto p = std::get_if<Point>(&v)) { position_ = *p; return true; } return false; }
    if (key == "anchorPoint") { if (auto p = std::get_if<Point>(&v)) { anchorPoint_ = *p; return true; } return false; }
    if (key == "transform") { if (auto t = std::get_if<AffineTransform>(&v)) { transform_ = *t; return true; } return false; }
    if (key == "shadowOffset") { if (auto s = std::get_if<Size>(&v)) { shadowOffset_ = *s; return true; } return false; }
    // A colour value can only set colour keys; for any other key it returns false.
    if (c) {
        if (key == "backgroundColor") { backgroundColor_ = *c; return true; }
        if (key == "borderColor") { borderColor_ = *c; return true; }
        if (key == "shadowColor") { shadowColor_ = *c; return true; }
        return false;
    }
    if (!d) return false;
    if (key == "transform.rotation.z" || key == "transform.rotation") {
        // The transform is rebuilt from the new angle and the current scale, so translation and
        // any skew are lost.
        double s = std::hypot(transform_.a, transform_.b);
        transform_ = AffineTransform::rotation(*d).concatenating(AffineTransform::scale(s, s));
        transform_.tx = 0; transform_.ty = 0;
        return true;
    }
    if (key == "transform.scale") {
        double angle = std::atan2(transform_.b, transform_.a);
        // The transform is rebuilt from the new scale and the current angle, without translation.
        transform_ = AffineTransform::scale(*d, *d).concatenating(AffineTransform::rotation(angle));
        return true;
    }
    if (key == "opacity") opacity_ = *d;
    else if (key == "cornerRadius") cornerRadius_ = *d;
    else if (key == "borderWidth") borderWidth_ = *d;
    else if (key == "shadowOpacity") shadowOpacity_ = *d;
    else if (key == "shadowRadius") shadowRadius_ = *d;
    else if (key == "zPosition") zPosition_ = *d;
    else return false;
    return true;
}

// --- Animations ---

void Layer::addAnimation(std::shared_ptr<Animation> animation, const std::string& keyIn) {
    if (!animation) return;
    // An empty key becomes "animation-" plus the serial this animation is about to get: with
    // animationSerial_ at 4, the key is "animation-5".
    std::string key = keyIn.empty() ? "animation-" + std::to_string(animationSerial_ + 1) : keyIn;
    auto existing = std::find_if(animations_.begin(), animations_.end(), [&](auto& r) { return r.key == key; });
    RunningAnimation run;
    run.animation = animation;
    run.key = key;
    run.serial = ++animationSerial_;
    double now = RunLoop::main().now();
    // A positive beginTime is taken as an absolute time on the main run loop's clock; otherwise
    // the animation starts now.
    run.beginTime = animation->beginTime > 0 ? animation->beginTime : now;
    // The start values are what is on screen now, before the replaced animation goes away.
    for (auto& k : animation->animatedKeys())
        if (auto v = presentationValue(k)) run.startValues.emplace(k, *v);
    // The old animation under this key is detached only after the start values are captured. Its
    // delegate hears about it on the next run-loop turn.
    if (existing != animations_.end()) detachAnimation(existing, false, true);
    // The timer holds only a weak pointer and looks the record up by serial, because the vector
    // may change or the layer may be gone when it fires.
    std::weak_ptr<Layer> weak = weak_from_this();
    uint64_t serial = run.serial;
    // The timer fires at beginTime plus duration; a negative duration counts as zero.
    run.timerId = RunLoop::main().addTimer(run.beginTime + std::max(0.0, animation->duration), 0, false, [weak, serial] {
        if (auto self = weak.lock()) self->finishAnimation(serial);
    });
    animations_.push_back(std::move(run));
    // animationDidStart is reported at once, even when beginTime lies in the future.
    if (animation->delegate) animation->delegate->animationDidStart(*animation);
}

void Layer::finishAnimation(uint64_t serial) {
    auto it = std::find_if(animations_.begin(), animations_.end(), [&](auto& r) { return r.serial == serial; });
    // A serial no longer present belongs to a removed animation and is ignored.
    if (it == animations_.end()) return;
    auto animation = it->animation;
    // A zero timerId marks the record as finished, so a later detach does not report it again and
    // blocksInteraction ignores it.
    it->timerId = 0;
    // Records kept here stay in animations_, where presentationValue can hold their end value
    // through a forwards fill mode.
    if (animation->isRemovedOnCompletion) animations_.erase(it);
    if (animation->delegate) animation->delegate->animationDidStop(*animation, true);
    if (animation->completion) animation->completion(true);
}

void Layer::detachAnimation(std::vector<RunningAnimation>::iterator it, bool finished, bool notifyLater) {
    auto animation = it->animation;
    bool wasRunning = it->timerId != 0;
    if (it->timerId) RunLoop::main().removeTimer(it->timerId);
    animations_.erase(it);
    // An animation that already finished (kept by isRemovedOnCompletion = false) has reported.
    if (!wasRunning) return;
    // The lambda owns a reference to the animation, so it survives the erase until the deferred
    // report runs.
    auto notify = [animation, finished] {
        if (animation->delegate) animation->delegate->animationDidStop(*animation, finished);
        if (animation->completion) animation->completion(finished);
    };
    // perform defers the report to the main run loop.
    if (notifyLater) RunLoop::main().perform(notify);
    else notify();
}

std::shared_ptr<Animation> Layer::animationForKey(const std::string& key) const {
    for (auto& r : animations_)
        if (r.key == key) return r.animation;
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (auto& r : animations_) keys.push_back(r.key);
    return keys;
}

void Layer::removeAnimation(const std::string& key) {
    auto it = std::find_if(animations_.begin(), animations_.end(), [&](auto& r) { return r.key == key; });
    if (it != animations_.end()) detachAnimation(it, false, true);
}

void Layer::removeAllAnimations() {
    while (!animations_.empty()) detachAnimation(animations_.begin(), false, true);
}

bool Layer::blocksInteraction() const {
    if (animations_.empty()) return false;
    double now = RunLoop::main().now();
    for (auto& r : animations_)
        if (r.animation->blocksInteraction && r.timerId && now < r.beginTime + r.animation->duration) return true;
    return false;
}

std::optional<AnimatableValue> Layer::presentationValue(const std::string& key) const {
    auto model = valueForKey(key);
    // Unknown keys give nullopt, and with no animations the model value is returned as is.
    if (!model || animations_.empty()) return model;
    double now = RunLoop::main().now();
    AnimatableValue value = *model;
    // Each applicable animation interpolates from its own start value to the model, not from the
    // previous result, so the last applicable animation in insertion order decides the value.
    for (auto& r : animations_) {
        auto keys = r.animation->animatedKeys();
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
        const Animation& a = *r.animation;
        double t = now - r.beginTime;
        double duration = std::max(0.0, a.duration);
        bool fillsBackwards = a.fillMode == FillMode::backwards || a.fillMode == FillMode::both;
        bool fillsForwards = a.fillMode == FillMode::forwards || a.fillMode == FillMode::both;
        // Fill modes clamp time: with duration 0.3, t = -0.1 becomes 0 under a backwards fill, and
        // t = 0.5 becomes 0.3 under a forwards fill. Without the fill, that animation is skipped
        // and the model shows.
        if (t < 0) {
            if (!fillsBackwards) continue;
            t = 0;
        } else if (t >= duration) {
            if (!fillsForwards) continue;
            t = duration;
        }
        auto start = r.startValues.find(key);
        // A key with no captured start value animates from the model value.
        value = a.valueAt(key, t, start != r.startValues.end() ? start->second : *model, *model);
    }
    return value;
}

std::shared_ptr<const Layer> Layer::presentationLayer() const {
    // With nothing running, the layer itself stands in as its presentation.
    if (animations_.empty()) return shared_from_this();
    auto copy = makeCopy();
    // A key animated by several animations is set more than once, each time with the same combined
    // value.
    for (auto& r : animations_)
        for (auto& k : r.animation->animatedKeys())
            if (auto v = presentationValue(k)) copy->setValueForKey(k, *v);
    return copy;
}

std::shared_ptr<Layer> Layer::makeCopy() const {
    // Subclasses override makeCopy so that the presentation copy has their type and properties.
    auto copy = std::make_shared<Layer>();
    copyPropertiesTo(*copy);
    return copy;
}

// The copy gets properties only: no sublayers, superlayer or animations. The mask and owning view
// are shared, not duplicated.
void Layer::copyPropertiesTo(Layer& o) const {
    o.bounds_ = bounds_;
    o.position_ = position_;
    o.anchorPoint_ = anchorPoint_;
    o.transform_ = transform_;
    o.zPosition_ = zPosition_;
    o.opacity_ = opacity_;
    o.hidden_ = hidden_;
    o.backgroundColor_ = backgroundColor_;
    o.cornerRadius_ = cornerRadius_;
    o.borderWidth_ = borderWidth_;
    o.borderColor_ = borderColor_;
    o.masksToBounds_ = masksToBounds_;
    o.shadowColor_ = shadowColor_;
    o.shadowOpacity_ = shadowOpacity_;
    o.shadowOffset_ = shadowOffset_;
    o.shadowRadius_ = shadowRadius_;
    o.mask_ = mask_;
    o.contentsGravity_ = contentsGravity_;
    o.owningView_ = owningView_;
    o.name = name;
    // contents() takes contentsMutex_ itself, and std::mutex is not recursive, so the provider is
    // copied under a separate lock afterwards.
    o.contents_ = contents();
    {
        std::lock_guard lock(contentsMutex_);
        o.contentsProvider_ = contentsProvider_;
    }
}

}  // namespace kit
