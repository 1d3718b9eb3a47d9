#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/graphics/Color.h"
#include "kit/graphics/Geometry.h"
#include "kit/ui/Layer.h"

namespace kit {

class GestureRecognizer;
class GraphicsContext;
class LayoutConstraint;
class LayoutDimension;
class LayoutGuide;
class LayoutXAxisAnchor;
class LayoutYAxisAnchor;
class Touch;
class ViewController;
class Window;

enum class UserInterfaceStyle { unspecified = 0, light = 1, dark = 2 };

// How a view's content (an image view's image, a layer's bitmap) fills its bounds.
enum class ContentMode {
    scaleToFill, scaleAspectFit, scaleAspectFill, redraw, center,
    top, bottom, left, right, topLeft, topRight, bottomLeft, bottomRight
};

enum class LayoutAxis { horizontal = 0, vertical = 1 };

// Auto Layout priorities (1…1000; 1000 is required).
namespace LayoutPriority {
inline constexpr float required = 1000;
inline constexpr float defaultHigh = 750;
inline constexpr float defaultLow = 250;
inline constexpr float fittingSizeLevel = 50;
}  // namespace LayoutPriority

// An intrinsic size component that a view does not have.
inline constexpr double ViewNoIntrinsicMetric = -1;

// Options of block animations (bit flags, combinable with |).
struct AnimationOptions {
    enum : unsigned {
        none = 0,
        allowUserInteraction = 1u << 1,
        beginFromCurrentState = 1u << 2,
        curveEaseInOut = 0,  // the default curve
        curveEaseIn = 1u << 16,
        curveEaseOut = 2u << 16,
        curveLinear = 3u << 16,
    };
    unsigned bits = none;
    AnimationOptions() = default;
    AnimationOptions(unsigned b) : bits(b) {}  // NOLINT: flags convert implicitly
};

struct TimingFunction;
// The pacing that the options' curve bits name (ease in-out by default).
TimingFunction timingFunctionForCurve(AnimationOptions options);

// The view role: a rectangle in a tree of views, backed by a Layer that holds its geometry and
// appearance. Views are always owned through std::shared_ptr (create them with View::make or
// std::make_shared); a superview owns its subviews; the superview link is a plain back pointer.
// Everything here is main-thread only.
class View : public std::enable_shared_from_this<View> {
public:
    static std::shared_ptr<View> make(Rect frame = {}) { return std::make_shared<View>(frame); }
    explicit View(Rect frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    const std::shared_ptr<Layer>& layer() const { return layer_; }

    // --- Geometry (stored in the layer; animatable inside View::animate) ---
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const;
    void setBounds(const Rect& bounds);
    Point center() const;
    void setCenter(Point center);
    AffineTransform transform() const;
    void setTransform(const AffineTransform& transform);

    // --- Appearance ---
    double alpha() const;
    void setAlpha(double alpha);
    bool isHidden() const;
    void setHidden(bool hidden);
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);
    bool clipsToBounds() const;
    void setClipsToBounds(bool clips);
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // Accessibility: the identifier names the view for tests and input scripts and is never shown
    // or read out; the label is what a screen reader reads (by default a label's text, else none).
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string identifier) { accessibilityIdentifier_ = std::move(identifier); }
    std::string accessibilityLabel() const { return accessibilityLabel_ ? *accessibilityLabel_ : defaultAccessibilityLabel(); }
    void setAccessibilityLabel(std::optional<std::string> label) { accessibilityLabel_ = std::move(label); }

    // The tint: the view's own when set, else its superview's, else the system blue.
    Color tintColor() const;
    std::optional<Color> ownTintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> color);

    // Light/dark: the view's own override, else the superview's, else the window's (light).
    UserInterfaceStyle overrideUserInterfaceStyle() const { return overrideStyle_; }
    void setOverrideUserInterfaceStyle(UserInterfaceStyle style);
    UserInterfaceStyle effectiveUserInterfaceStyle() const;

    // --- Hierarchy ---
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // The window this view is in (nullptr when not in a window).
    Window* window() const;
    // Adding a view that has another superview moves it; adding a subview again moves it to the top.
    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, size_t index);
    void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
    void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void removeFromSuperview();
    bool isDescendantOf(const View* view) const;
    View* viewWithTag(int tag);
    // This view or the first descendant (depth first, back to front) with that identifier.
    View* viewWithAccessibilityIdentifier(const std::string& identifier);
    // The view controller whose root view this is, if any.
    ViewController* owningViewController() const { return viewController_; }

    // --- Hit testing and coordinates ---
    // The deepest visible, interactive descendant (or this view) containing `point` (in this view's
    // coordinates); nullptr when the point is outside or the view is hidden, transparent
    // (alpha < 0.01) or not interactive. Subviews are tried front to back.
    virtual View* hitTest(Point point);
    virtual bool pointInside(Point point) const;
    // Conversion between this view's coordinates and `view`'s (nullptr: the window's).
    Point convertPointTo(Point point, const View* view) const;
    Point convertPointFrom(Point point, const View* view) const;
    Rect convertRectTo(const Rect& rect, const View* view) const;
    Rect convertRectFrom(const Rect& rect, const View* view) const;

    // --- Safe area ---
    // The part of the window's safe-area insets that this view overlaps (zero outside a window),
    // grown by the additional insets of controllers' root views it lies in (bars).
    EdgeInsets safeAreaInsets() const;

    // --- Layout pass ---
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out now: the topmost ancestor that needs layout, then every descendant that does.
    void layoutIfNeeded();
    virtual void layoutSubviews();
    virtual Size intrinsicContentSize() const;
    void invalidateIntrinsicContentSize();
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();
    // The size the constraints inside this view give it for `target` (through the layout
    // engine), else sizeThatFits(target).
    Size systemLayoutSizeFitting(Size target);

    // --- Auto Layout (the solver lives in LayoutEngine.*; see the hooks below) ---
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizingMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates);
    // Constraints held by this view (the nearest common ancestor of their items, by convention).
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }
    void addConstraint(std::shared_ptr<LayoutConstraint> constraint);
    void addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    void removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    void removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    float contentHuggingPriority(LayoutAxis axis) const;
    void setContentHuggingPriority(float priority, LayoutAxis axis);
    float contentCompressionResistancePriority(LayoutAxis axis) const;
    void setContentCompressionResistancePriority(float priority, LayoutAxis axis);
    const std::vector<std::shared_ptr<LayoutGuide>>& layoutGuides() const { return layoutGuides_; }
    void addLayoutGuide(std::shared_ptr<LayoutGuide> guide);
    void removeLayoutGuide(const std::shared_ptr<LayoutGuide>& guide);

    // Declared here, defined by the Auto Layout module (LayoutAnchor.cpp / LayoutGuide.cpp).
    LayoutXAxisAnchor leadingAnchor();
    LayoutXAxisAnchor trailingAnchor();
    LayoutXAxisAnchor leftAnchor();
    LayoutXAxisAnchor rightAnchor();
    LayoutXAxisAnchor centerXAnchor();
    LayoutYAxisAnchor topAnchor();
    LayoutYAxisAnchor bottomAnchor();
    LayoutYAxisAnchor centerYAnchor();
    LayoutYAxisAnchor firstBaselineAnchor();
    LayoutYAxisAnchor lastBaselineAnchor();
    LayoutDimension widthAnchor();
    LayoutDimension heightAnchor();
    std::shared_ptr<LayoutGuide> safeAreaLayoutGuide();

    // Hooks through which the view system calls the Auto Layout engine. All null by default (then
    // views keep the frames set in code). The engine installs them when the first constraint is
    // created or activated (not from a static initialiser: the engine's object file is only linked
    // when something uses constraints).
    struct LayoutEngineHooks {
        // From View::layoutSubviews() (the base implementation, before anything else): update the
        // constraint system as needed and set the frames of `view`'s subviews (and position its
        // layout guides) from the solution.
        void (*layoutSubviews)(View& view) = nullptr;
        // After addConstraint(s)/removeConstraint(s) on `view`, after an intrinsic content size
        // was invalidated, or after translatesAutoresizingMaskIntoConstraints changed.
        void (*constraintsChanged)(View& view) = nullptr;
        // Before `view` leaves its superview: constraints between it (or its descendants) and views
        // outside its subtree must go, as the platform removes them.
        void (*willRemoveFromSuperview)(View& view) = nullptr;
        // From sizeThatFits/fitting queries (may stay null): the size the constraints inside
        // `view` give it, or nullopt to fall back to the view's own sizeThatFits.
        std::optional<Size> (*fittingSize)(View& view, Size target) = nullptr;
    };
    static LayoutEngineHooks& layoutEngineHooks();
    // Scratch storage of the layout engine for this view (opaque to the view system).
    std::shared_ptr<void> layoutEngineData;
    // The layout guide behind safeAreaLayoutGuide() (created by the layout module on first use).
    std::shared_ptr<LayoutGuide> safeAreaLayoutGuideStorage;

    // --- Display ---
    // Marks the view for drawRect on the next display pass (before the next render). A view is
    // drawn once it first has a non-empty size; a later size change redraws it only with the
    // content mode `redraw`.
    void setNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    // Runs drawRect on this view and its descendants that need display.
    void displayIfNeeded();

    // --- Gestures ---
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestureRecognizers_; }

    // --- Touches (responder chain) ---
    // Touch delivery from Window. The base implementations pass the touches on to the superview.
    virtual void touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches);
    virtual void touchesMoved(const std::vector<std::shared_ptr<Touch>>& touches);
    virtual void touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches);
    virtual void touchesCancelled(const std::vector<std::shared_ptr<Touch>>& touches);
    // Whether a gesture recogniser (not attached to this view) may begin for a touch that started
    // in this view. Controls refuse their ancestors' single-tap recognisers so taps reach them.
    virtual bool gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) const { return true; }

    // --- Block animations (driven by the main run loop's clock) ---
    // Property changes made inside `animations` on views (frame, bounds, center, transform, alpha,
    // backgroundColor) animate from their current on-screen value to the new value; the model
    // value changes at once. `completion(finished)` runs when all of them have stopped: true when
    // they ran to the end, false when one was removed or replaced. With nothing to animate (or a
    // duration <= 0) the changes apply at once and completion(true) runs on the next loop turn.
    // Unless `options` allow user interaction, animating views take no touches while they move.
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    static void animate(double duration, double delay, AnimationOptions options, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    // A spring: dampingRatio 1 settles without overshoot, smaller values oscillate.
    static void animate(double duration, double delay, double dampingRatio, double initialVelocity,
                        AnimationOptions options, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    static void performWithoutAnimation(const std::function<void()>& actions);
    // Whether a block animation is being recorded (inside animate's `animations`).
    static bool areAnimationsRecording();
    // Runs `changes` as a block animation would record them, but starts no animation: the model
    // values change at once and each changed (layer, key) is returned with its on-screen value
    // before and its model value after. Lets a property animator scrub or reverse the changes.
    struct RecordedChange {
        std::shared_ptr<Layer> layer;
        std::string key;
        AnimatableValue from;
        AnimatableValue to;
    };
    static std::vector<RecordedChange> recordChanges(const std::function<void()>& changes);

    // --- Overridable hooks ---
    virtual void didAddSubview(View* subview) {}
    virtual void willRemoveSubview(View* subview) {}
    virtual void willMoveToSuperview(View* newSuperview) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* newWindow) {}
    virtual void didMoveToWindow() {}
    virtual void tintColorDidChange() {}
    virtual void traitCollectionDidChange() {}
    // Custom drawing: runs in the display pass. Views draw by adding layers or setting contents.
    virtual void drawRect(const Rect& rect) {}
    // Content that the renderer draws in the bounds, over the background and under the subviews
    // (labels draw text, image views their image). The base draws nothing. `GraphicsContext` is the
    // renderer's private drawing context; views whose pixels come from elsewhere (the live preview)
    // put a bitmap into layer()->setContents() instead, from any thread.
    virtual void drawContents(GraphicsContext& context) const {}
    // Whether drawContents draws anything (lets the renderer skip the call).
    virtual bool hasContents() const { return false; }
    // A rectangle of the bounds that drawContents covers with fully opaque pixels (an opaque
    // photograph filling the view), or none. The renderer leaves out what lies under it.
    virtual std::optional<Rect> opaqueContentsRect() const { return std::nullopt; }
    // Drawn over the subviews (scroll indicators); `hasOverlay` tells the renderer to call it.
    virtual void drawOverlay(GraphicsContext& context) const {}
    virtual bool hasOverlay() const { return false; }

protected:
    // The accessibility label when none is set (a label's text).
    virtual std::string defaultAccessibilityLabel() const { return {}; }
    // Called by the view system when the bounds size changed.
    virtual void boundsSizeDidChange() {}
    // Called before the bounds change (size or origin), with the new bounds.
    virtual void boundsWillChange(const Rect& newBounds) {}
    void setViewController(ViewController* vc) { viewController_ = vc; }

private:
    friend class ViewController;
    friend class Window;
    friend class LayoutEngine;
    void propagateTintChange();
    void propagateTraitChange();
    void notifyMoveToWindow(Window* oldWindow, Window* newWindow, bool after);
    void layoutSubtreeIfNeeded();
    void detachFromSuperview();
    void scheduleLayoutPass();

    std::shared_ptr<Layer> layer_;
    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    ViewController* viewController_ = nullptr;
    std::optional<Color> backgroundColor_;
    std::optional<Color> tintColor_;
    UserInterfaceStyle overrideStyle_ = UserInterfaceStyle::unspecified;
    ContentMode contentMode_ = ContentMode::scaleToFill;
    bool userInteractionEnabled_ = true;
    int tag_ = 0;
    std::string accessibilityIdentifier_;
    std::optional<std::string> accessibilityLabel_;
    bool needsLayout_ = true;
    bool needsDisplay_ = true;
    bool translatesAutoresizingMask_ = true;
    float hugging_[2] = {LayoutPriority::defaultLow, LayoutPriority::defaultLow};
    float compression_[2] = {LayoutPriority::defaultHigh, LayoutPriority::defaultHigh};
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
    std::vector<std::shared_ptr<LayoutGuide>> layoutGuides_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;
    EdgeInsets additionalSafeAreaInsets_;
};

}  // namespace kit
