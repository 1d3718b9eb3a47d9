#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kit/graphics/Bitmap.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/Geometry.h"

namespace kit {

class Animation;
class View;

// A value that a layer property can take and that an animation can interpolate.
using AnimatableValue = std::variant<double, Point, Size, Rect, Color, AffineTransform>;

// Pixels produced elsewhere (a compute-device drawable) that a layer draws as its contents.
// `owner` keeps the memory alive while the frame is drawn.
struct ContentsFrame {
    enum class Format {
        bgra8Premultiplied,  // B, G, R, A bytes, colour premultiplied by alpha (opaque frames qualify)
        rgba8,               // R, G, B, A bytes, straight alpha
    };
    std::shared_ptr<const void> owner;
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    size_t bytesPerRow = 0;
    Format format = Format::bgra8Premultiplied;
};

// How a layer's bitmap contents fill its bounds.
enum class ContentsGravity { resize, resizeAspect, resizeAspectFill, center };

// The Core Animation layer role: geometry, appearance, sublayers and running animations.
//
// Geometry: `position` is where the layer's `anchorPoint` (unit coordinates of its bounds, centre
// by default) sits in the superlayer's coordinate space; `bounds.origin` is the offset of the
// layer's own coordinate space (a scroll view shifts it); `transform` applies about the anchor point.
//
// Model values are what the setters store. While animations run, the presentation values (what is
// on screen now, by the main run loop's clock) are read with `presentationValue()` or
// `presentationLayer()`; the renderer draws those.
//
// Layers belong to the main thread, except `setContents`, which any thread may call (the live
// preview hands its frames over that way).
//
// A view's own layer animates changes of its animatable properties made inside View::animate, as
// the view's properties do; other layers change at once.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> make() { return std::make_shared<Layer>(); }
    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Geometry.
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& bounds) { willChange("bounds"); bounds_ = bounds; }
    Point position() const { return position_; }
    void setPosition(Point position) { willChange("position"); position_ = position; }
    Point anchorPoint() const { return anchorPoint_; }
    void setAnchorPoint(Point anchorPoint) { anchorPoint_ = anchorPoint; }
    AffineTransform transform() const { return transform_; }
    void setTransform(const AffineTransform& transform) { willChange("transform"); transform_ = transform; }
    // The bounding box of the transformed bounds in the superlayer's space.
    Rect frame() const;
    // Sets bounds size and position so the untransformed layer covers `frame`.
    void setFrame(const Rect& frame);
    double zPosition() const { return zPosition_; }
    void setZPosition(double z) { zPosition_ = z; }

    // Appearance.
    double opacity() const { return opacity_; }
    void setOpacity(double opacity) { willChange("opacity"); opacity_ = opacity; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(Color color) { willChange("backgroundColor"); backgroundColor_ = color; }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius) { willChange("cornerRadius"); cornerRadius_ = radius; }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width) { willChange("borderWidth"); borderWidth_ = width; }
    Color borderColor() const { return borderColor_; }
    void setBorderColor(Color color) { willChange("borderColor"); borderColor_ = color; }
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks) { masksToBounds_ = masks; }

    Color shadowColor() const { return shadowColor_; }
    void setShadowColor(Color color) { shadowColor_ = color; }
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double opacity) { willChange("shadowOpacity"); shadowOpacity_ = opacity; }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size offset) { shadowOffset_ = offset; }
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double radius) { shadowRadius_ = radius; }

    // A layer whose alpha masks this layer's content (nullptr: none). Its geometry is in this
    // layer's coordinate space.
    std::shared_ptr<Layer> mask() const { return mask_; }
    void setMask(std::shared_ptr<Layer> mask) { mask_ = std::move(mask); }

    // Bitmap contents drawn in the bounds under the sublayers (thread-safe).
    void setContents(std::shared_ptr<const Bitmap> bitmap);
    std::shared_ptr<const Bitmap> contents() const;
    // Bumped on every setContents; lets a host see that a frame is waiting.
    uint64_t contentsGeneration() const;
    // Bumps contentsGeneration without new contents: the source behind a contents provider has a
    // new frame (thread-safe).
    void noteContentsChanged();
    // Alternatively a provider the renderer asks for the current frame (main thread, at render
    // time); a frame from it wins over `contents`. Without copies for bgra8Premultiplied frames.
    void setContentsProvider(std::function<std::optional<ContentsFrame>()> provider);
    std::optional<ContentsFrame> contentsFrame() const;
    ContentsGravity contentsGravity() const { return contentsGravity_; }
    void setContentsGravity(ContentsGravity g) { contentsGravity_ = g; }

    std::string name;

    // Tree.
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    Layer* superlayer() const { return superlayer_; }
    void addSublayer(std::shared_ptr<Layer> layer);
    void insertSublayer(std::shared_ptr<Layer> layer, size_t index);
    void insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling);
    void insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling);
    void removeFromSuperlayer();

    // The view this layer backs, if any (set by View).
    View* owningView() const { return owningView_; }

    // Coordinate conversion between layers of one tree (model values).
    Point convertPointTo(Point p, const Layer* layer) const;
    Point convertPointFrom(Point p, const Layer* layer) const;
    // The transform from this layer's coordinate space to its superlayer's.
    AffineTransform transformToSuperlayer() const;

    // Key-value access used by animations. Keys: "bounds", "bounds.size", "position",
    // "anchorPoint", "transform", "transform.rotation.z" (also "transform.rotation"),
    // "transform.scale", "opacity", "backgroundColor", "cornerRadius", "borderWidth",
    // "borderColor", "shadowOpacity", "shadowRadius", "shadowOffset", "zPosition"; subclasses add
    // their own. Unknown keys: nullopt / false.
    virtual std::optional<AnimatableValue> valueForKey(const std::string& key) const;
    virtual bool setValueForKey(const std::string& key, const AnimatableValue& value);

    // Animations. Adding under a key that is in use removes the old animation first (its delegate
    // hears animationDidStop with finished = false). An empty key makes a unique one.
    void addAnimation(std::shared_ptr<Animation> animation, const std::string& key);
    std::shared_ptr<Animation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    // Removal stops the animation at once (the presentation jumps to the model value); its delegate
    // hears animationDidStop(finished = false) on the main run loop's next turn, as the platform
    // reports removals after the current transaction.
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    bool hasAnimations() const { return !animations_.empty(); }
    // Whether a running animation keeps the owning view from taking touches now.
    bool blocksInteraction() const;

    // The value of `key` as now on screen: the model value with running animations applied.
    std::optional<AnimatableValue> presentationValue(const std::string& key) const;
    // A copy of this layer's own properties (no sublayers, no animations) with the running
    // animations applied; the layer itself when nothing runs.
    std::shared_ptr<const Layer> presentationLayer() const;

protected:
    // Copies the properties of this class (and subclasses) into a fresh object.
    virtual std::shared_ptr<Layer> makeCopy() const;
    void copyPropertiesTo(Layer& other) const;

private:
    friend class View;
    friend class AnimationEngine;
    struct RunningAnimation {
        std::shared_ptr<Animation> animation;
        std::string key;
        double beginTime = 0;
        std::map<std::string, AnimatableValue> startValues;
        uint64_t timerId = 0;
        uint64_t serial = 0;
    };
    void finishAnimation(uint64_t serial);
    // Records the on-screen value of `key` for a block animation being recorded (views' layers).
    void willChange(const char* key) {
        if (owningView_) recordChange(key);
    }
    void recordChange(const char* key);
    void detachAnimation(std::vector<RunningAnimation>::iterator it, bool finished, bool notifyLater);

    Rect bounds_;
    Point position_;
    Point anchorPoint_{0.5, 0.5};
    AffineTransform transform_;
    double zPosition_ = 0;
    double opacity_ = 1;
    bool hidden_ = false;
    Color backgroundColor_ = Color::clear();
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    Color borderColor_ = Color::black();
    bool masksToBounds_ = false;
    Color shadowColor_ = Color::black();
    double shadowOpacity_ = 0;
    Size shadowOffset_{0, -3};
    double shadowRadius_ = 3;
    std::shared_ptr<Layer> mask_;
    ContentsGravity contentsGravity_ = ContentsGravity::resize;

    mutable std::mutex contentsMutex_;
    std::shared_ptr<const Bitmap> contents_;
    std::shared_ptr<std::function<std::optional<ContentsFrame>()>> contentsProvider_;
    uint64_t contentsGeneration_ = 0;

    std::vector<std::shared_ptr<Layer>> sublayers_;
    Layer* superlayer_ = nullptr;
    View* owningView_ = nullptr;
    std::vector<RunningAnimation> animations_;
    uint64_t animationSerial_ = 0;
};

// Interpolation of animatable values (component-wise; transforms by their components).
AnimatableValue interpolate(const AnimatableValue& from, const AnimatableValue& to, double t);

}  // namespace kit
