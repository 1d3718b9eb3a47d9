// The view modifiers: layout wrappers (padding, frames), decorations (backgrounds, overlays,
// clipping, opacity), environment changes, identity, events and preferences.
#include <algorithm>
#include <cmath>

#include "kit/declarative/Node.h"
#include "kit/declarative/View.h"
#include "kit/declarative/Views.h"
#include "kit/ui/Control.h"
#include "kit/ui/TapGestureRecognizer.h"

namespace kit::declarative {

namespace {

// Unspecified stays unspecified, so the child still reports its ideal size; a finite result is
// clamped at zero (100 shrunk by 120 gives 0), and infinity stays infinite.
std::optional<double> shrink(std::optional<double> length, double by) {
    if (!length) return std::nullopt;
    return std::max(0.0, *length - by);
}

// A node with one child, which by default sits exactly in the node's frame.
class WrapperNode : public ContainerNode {
public:
    // Requires a child; WrapperElement always pushes exactly one.
    Node& child() { return *children.front(); }
    void place(Rect frame) override {
        Node::place(frame);
        // The child is asked for a size at the full frame before it is placed; its answer is
        // ignored and it fills the frame.
        child().sizeThatFits(ProposedSize::of(frame.size));
        child().place(frame);
    }

protected:
    // The wrapper is exactly as large as its content.
    Size measure(ProposedSize p) override { return child().sizeThatFits(p); }
};

// Builds a wrapper node of type N around `view`'s node.
template <class N, class Setup>
class WrapperElement : public Element {
public:
    WrapperElement(View content, Setup setup) : content_(std::move(content)), setup_(std::move(setup)) {}
    // The wrapper keeps the context path itself while its content is built at path + "/0", so keys
    // derived from the two paths do not collide.
    std::unique_ptr<Node> build(const BuildContext& context) const override {
        auto node = std::make_unique<N>();
        node->path = context.path;
        node->host = context.host;
        // setup_ copies the modifier's arguments into the node before the child is built.
        setup_(*node);
        node->children.push_back(context.child(0).build(content_));
        return node;
    }

private:
    View content_;
    Setup setup_;
};

template <class N, class Setup>
View wrap(const View& content, Setup setup) {
    // Setup is a lambda capturing the modifier's arguments by value, so the View carries them
    // until each build.
    return View(std::make_shared<WrapperElement<N, Setup>>(content, std::move(setup)));
}

class PaddingNode : public WrapperNode {
public:
    EdgeInsets insets;
    // The child is placed at its own answered size at the inner rectangle's top leading corner,
    // not stretched. Example: frame (0,0,100,50) with insets of 10 gives inner (10,10,80,30); a
    // child answering 60x20 lands at (10,10,60,20).
    void place(Rect frame) override {
        Node::place(frame);
        Rect inner{frame.origin.x + insets.leading, frame.origin.y + insets.top,
                   std::max(0.0, frame.size.width - insets.leading - insets.trailing),
                   std::max(0.0, frame.size.height - insets.top - insets.bottom)};
        Size s = child().sizeThatFits(ProposedSize::of(inner.size));
        child().place({inner.origin, s});
    }

protected:
    Size measure(ProposedSize p) override {
        double h = insets.leading + insets.trailing, v = insets.top + insets.bottom;
        // Example: a proposal 100 wide with leading and trailing 16 offers the child 68; a child
        // answering 50 makes the padded size 82. An unspecified proposal yields the ideal size
        // plus padding.
        Size s = child().sizeThatFits({shrink(p.width, h), shrink(p.height, v)});
        return {s.width + h, s.height + v};
    }
};

class FixedFrameNode : public WrapperNode {
public:
    std::optional<double> width, height;
    Alignment alignment;
    void place(Rect frame) override {
        Node::place(frame);
        // Fixed sides replace the frame's lengths in the child's proposal; unset sides pass the
        // frame's lengths through.
        Size s = child().sizeThatFits({width ? width : frame.size.width, height ? height : frame.size.height});
        Point o = alignment.place(s, frame.size);
        child().place({{frame.origin.x + o.x, frame.origin.y + o.y}, s});
    }

protected:
    Size measure(ProposedSize p) override {
        Size s = child().sizeThatFits({width ? width : p.width, height ? height : p.height});
        // Fixed sides win over the child's answer. A child answering 140x30 inside frame(width:
        // 100) gives 100x30, and at centre alignment the child is placed 20 to the left of the
        // frame's origin.
        return {width ? *width : s.width, height ? *height : s.height};
    }
};

// One side of a flexible frame: what the child is offered, and what the frame takes once the
// child has answered.
std::optional<double> limitProposal(std::optional<double> p, std::optional<double> lo, std::optional<double> hi) {
    // Example: a proposal of 500 with a maximum of 300 offers 300, and 20 with a minimum of 44
    // offers 44.
    if (!p) return std::nullopt;
    double v = *p;
    if (lo && v < *lo) v = *lo;
    if (hi && v > *hi) v = *hi;
    return v;
}

// Starts from the child's length. A minimum lets the frame shrink to the proposal, but not below
// lo; a maximum lets it grow to the proposal, but not above hi. Example: with a child of 50 and a
// proposal of 400, min 0 and max infinity give 400 (the frame fills the offer), max 300 gives 300,
// and no limits give 50.
double frameLength(double child, std::optional<double> p, std::optional<double> lo, std::optional<double> hi) {
    double r = child;
    if (lo) r = std::max(*lo, p ? std::min(r, *p) : r);
    if (hi) r = std::min(*hi, p ? std::max(r, *p) : r);
    return r;
}

class FlexFrameNode : public WrapperNode {
public:
    FrameLimits limits;
    Alignment alignment;
    void place(Rect frame) override {
        Node::place(frame);
        // The child's proposal is derived from the frame exactly as in measure, so memoised sizes
        // match; the child is then aligned within the frame.
        ProposedSize cp{limitProposal(frame.size.width, limits.minWidth, limits.maxWidth),
                        limitProposal(frame.size.height, limits.minHeight, limits.maxHeight)};
        Size s = child().sizeThatFits(cp);
        Point o = alignment.place(s, frame.size);
        child().place({{frame.origin.x + o.x, frame.origin.y + o.y}, s});
    }

protected:
    Size measure(ProposedSize p) override {
        ProposedSize cp{limitProposal(p.width, limits.minWidth, limits.maxWidth),
                        limitProposal(p.height, limits.minHeight, limits.maxHeight)};
        Size s = child().sizeThatFits(cp);
        return {frameLength(s.width, p.width, limits.minWidth, limits.maxWidth),
                frameLength(s.height, p.height, limits.minHeight, limits.maxHeight)};
    }
};

// children[0] is the content, children[1] the decoration (behind or over it).
class DecorationNode : public ContainerNode {
public:
    // Affects only draw order; layout is the same either way.
    bool behind = true;
    Alignment alignment;
    void place(Rect frame) override {
        Node::place(frame);
        // The content fills the frame. The decoration is offered the frame's size and aligned in
        // it, so it may be smaller than the content or overflow it.
        children[0]->sizeThatFits(ProposedSize::of(frame.size));
        children[0]->place(frame);
        Size s = children[1]->sizeThatFits(ProposedSize::of(frame.size));
        Point o = alignment.place(s, frame.size);
        children[1]->place({{frame.origin.x + o.x, frame.origin.y + o.y}, s});
    }
    void realise(std::vector<std::shared_ptr<kit::View>>& into) override {
        // Realise order is draw order, so the view pushed first sits below the next among the
        // parent's subviews.
        if (behind) {
            children[1]->realise(into);
            children[0]->realise(into);
        } else {
            children[0]->realise(into);
            children[1]->realise(into);
        }
    }
    // Only the content's scroll identifiers are reported; any inside a background or overlay are
    // ignored.
    void scrollTargets(std::vector<std::pair<int, Rect>>& into) const override { children[0]->scrollTargets(into); }

protected:
    // The node's size is the content's; the decoration never changes layout.
    Size measure(ProposedSize p) override { return children[0]->sizeThatFits(p); }
};

class DecorationElement : public Element {
public:
    DecorationElement(View content, View decoration, bool behind, Alignment alignment)
        : content_(std::move(content)), decoration_(std::move(decoration)), behind_(behind), alignment_(alignment) {}
    // Path and host are not set here; BuildContext::build fills them in from the context after
    // this returns. Content builds at path/0 and the decoration at path/1.
    std::unique_ptr<Node> build(const BuildContext& context) const override {
        auto node = std::make_unique<DecorationNode>();
        node->behind = behind_;
        node->alignment = alignment_;
        node->children.push_back(context.child(0).build(content_));
        node->children.push_back(context.child(1).build(decoration_));
        return node;
    }

private:
    View content_, decoration_;
    bool behind_;
    Alignment alignment_;
};

// A node drawn in a kit view of its own: its child is placed in that view's coordinates.
class OwnViewNode : public WrapperNode {
public:
    void place(Rect frame) override {
        Node::place(frame);
        child().sizeThatFits(ProposedSize::of(frame.size));
        // Placed at the origin because the child's views become subviews of this node's own kit
        // view, which sits at frame_.
        child().place({{0, 0}, frame.size});
    }
    void realise(std::vector<std::shared_ptr<kit::View>>& into) override {
        // makeView asks the host for a view under a key derived from this node's path.
        auto v = makeView();
        v->setFrame(frame_);
        std::vector<std::shared_ptr<kit::View>> inner;
        child().realise(inner);
        setSubviews(*v, inner);
        into.push_back(v);
    }
    void scrollTargets(std::vector<std::pair<int, Rect>>& into) const override {
        std::vector<std::pair<int, Rect>> inner;
        children.front()->scrollTargets(inner);
        // Child targets are in the own view's coordinates and are shifted back into the parent's:
        // a target at (0,40) inside a view at (10,100) becomes (10,140).
        for (auto& [id, r] : inner) into.emplace_back(id, Rect{r.origin.x + frame_.origin.x, r.origin.y + frame_.origin.y, r.size.width, r.size.height});
    }

protected:
    virtual std::shared_ptr<kit::View> makeView() = 0;
};

class ClipNode : public OwnViewNode {
public:
    double radius = 0;
    double alpha = 1;

protected:
    std::shared_ptr<kit::View> makeView() override {
        // The "@clip" suffix keeps this key apart from other views held for the same path, such as
        // "@tap".
        auto v = host->view<kit::View>(path + "@clip", [] { return kit::View::make(); });
        // Clipping is on only with a radius. Opacity alone leaves overflowing content visible, and
        // cornerRadius plus opacity make two nested views.
        v->setClipsToBounds(radius > 0);
        v->layer()->setCornerRadius(radius);
        v->setAlpha(alpha);
        return v;
    }
};

// The kit view behind buttons and tap gestures: a control that runs its action on a tap.
class TapControl : public kit::Control {
public:
    TapControl() {
        // Captures this and reads action at tap time, so a later assignment to action changes what
        // a tap runs.
        addTarget([this] { if (action) action(); }, ControlEvent::touchUpInside);
    }
    std::function<void()> action;
    bool dimsWhenHighlighted = false;

protected:
    // Only buttons dim, to 0.4 while highlighted; onTapGesture views keep full alpha.
    void stateDidChange() override { setAlpha(dimsWhenHighlighted && isHighlighted() ? 0.4 : 1); }
};

class TapNode : public OwnViewNode {
public:
    std::function<void()> action;
    bool isButton = false;

protected:
    std::shared_ptr<kit::View> makeView() override {
        auto v = host->view<TapControl>(path + "@tap", [] { return std::make_shared<TapControl>(); });
        // Overwritten on every evaluation, so the control runs the latest closure.
        v->action = action;
        v->dimsWhenHighlighted = isButton;
        return v;
    }
};

class EnvironmentElement : public Element {
public:
    EnvironmentElement(View content, std::function<void(EnvironmentValues&)> change)
        : content_(std::move(content)), change_(std::move(change)) {}
    std::unique_ptr<Node> build(const BuildContext& context) const override {
        // The change applies to a copy, so it reaches only this subtree. The content is built at
        // the same path, adding no segment.
        BuildContext c = context;
        change_(c.environment);
        return c.build(content_);
    }

private:
    View content_;
    std::function<void(EnvironmentValues&)> change_;
};

class IdNode : public WrapperNode {
public:
    int scrollID = 0;
    // frame_ is in the coordinates of the nearest enclosing own-view node, which shifts it on the
    // way up.
    void scrollTargets(std::vector<std::pair<int, Rect>>& into) const override { into.emplace_back(scrollID, frame_); }
};

class AppearNode : public WrapperNode {
public:
    std::function<void()> action;
    void realise(std::vector<std::shared_ptr<kit::View>>& into) override {
        WrapperNode::realise(into);
        // Appears is true only if this path was not realised in the previous evaluation. The
        // action therefore runs on first showing, and again after one absent evaluation; it is
        // queued and runs after the evaluation ends.
        if (host && host->appears(path)) host->queue(action);
    }
};

class PreferenceNode : public WrapperNode {
public:
    std::function<void(PreferenceValues&)> publish;
    void collect(PreferenceValues& into) override {
        WrapperNode::collect(into);
        // Publishes after all descendants have published.
        publish(into);
    }
};

class PreferenceObserverNode : public WrapperNode {
public:
    std::function<void(const PreferenceValues&, std::shared_ptr<void>&)> check;
    void collect(PreferenceValues& into) override {
        // A fresh set, so check sees only values published below this node; they are merged upward
        // afterwards so ancestors still see them.
        PreferenceValues inner;
        WrapperNode::collect(inner);
        // The slot under this path and the "preference" tag carries over from the previous
        // evaluation, so check can keep the last value it saw and compare against it.
        check(inner, host->keep(path, "preference"));
        into.merge(std::move(inner));
    }
};

class ComponentElement : public Element {
public:
    explicit ComponentElement(std::shared_ptr<const Component> c) : component_(std::move(c)) {}
    std::unique_ptr<Node> build(const BuildContext& context) const override {
        View body;
        {
            // Scoped to body(), so state and currentEnvironment read inside the body resolve to
            // this path and environment.
            Evaluation evaluation(context.host, context.path, context.environment);
            body = component_->body();
        }
        // The body's node shares the component's path.
        return context.build(body);
    }

private:
    std::shared_ptr<const Component> component_;
};

class ModifierElement : public Element {
public:
    ModifierElement(View content, std::shared_ptr<const ViewModifier> m) : content_(std::move(content)), modifier_(std::move(m)) {}
    std::unique_ptr<Node> build(const BuildContext& context) const override {
        View body;
        {
            Evaluation evaluation(context.host, context.path, context.environment);
            // The modifier's body receives the content and is evaluated at build time under this
            // path.
            body = modifier_->body(content_);
        }
        return context.build(body);
    }

private:
    View content_;
    std::shared_ptr<const ViewModifier> modifier_;
};

}  // namespace

View component(std::shared_ptr<const Component> c) { return View(std::make_shared<ComponentElement>(std::move(c))); }

View View::modifier(std::shared_ptr<const ViewModifier> m) const {
    return View(std::make_shared<ModifierElement>(*this, std::move(m)));
}

View View::padding(double length) const { return padding(Edge::all, length); }

// Only listed edges get the length; the others stay 0. Example: Edge::horizontal with 8 sets
// leading and trailing to 8.
View View::padding(Edges edges, double length) const {
    EdgeInsets e;
    if (edges.contains(Edge::top)) e.top = length;
    if (edges.contains(Edge::leading)) e.leading = length;
    if (edges.contains(Edge::bottom)) e.bottom = length;
    if (edges.contains(Edge::trailing)) e.trailing = length;
    return padding(e);
}

View View::padding(EdgeInsets insets) const {
    return wrap<PaddingNode>(*this, [insets](PaddingNode& n) { n.insets = insets; });
}

View View::frame(std::optional<double> width, std::optional<double> height, Alignment alignment) const {
    return wrap<FixedFrameNode>(*this, [=](FixedFrameNode& n) {
        n.width = width;
        n.height = height;
        n.alignment = alignment;
    });
}

View View::frame(FrameLimits limits, Alignment alignment) const {
    return wrap<FlexFrameNode>(*this, [=](FlexFrameNode& n) {
        n.limits = limits;
        n.alignment = alignment;
    });
}

View View::background(View view, Alignment alignment) const {
    return View(std::make_shared<DecorationElement>(*this, std::move(view), true, alignment));
}

View View::background(Color color) const { return background(ColorView(color)); }

View View::overlay(View view, Alignment alignment) const {
    return View(std::make_shared<DecorationElement>(*this, std::move(view), false, alignment));
}

View View::cornerRadius(double radius) const {
    return wrap<ClipNode>(*this, [radius](ClipNode& n) { n.radius = radius; });
}

View View::opacity(double alpha) const {
    // Uses the same node as cornerRadius with radius left at 0, so no clipping.
    return wrap<ClipNode>(*this, [alpha](ClipNode& n) { n.alpha = alpha; });
}

View View::environment(std::function<void(EnvironmentValues&)> change) const {
    return View(std::make_shared<EnvironmentElement>(*this, std::move(change)));
}

View View::foregroundColor(Color color) const {
    return environment([color](EnvironmentValues& e) { e.foregroundColor = color; });
}

View View::font(Font f) const {
    return environment([f](EnvironmentValues& e) { e.font = f; });
}

View View::fontWeight(FontWeight weight) const {
    return environment([weight](EnvironmentValues& e) {
        // With no font set above, the weight is applied to a 17-point system font.
        Font f = e.font.value_or(Font::systemFont(17));
        f.weight = weight;
        e.font = f;
    });
}

View View::id(int scrollID) const {
    return wrap<IdNode>(*this, [scrollID](IdNode& n) { n.scrollID = scrollID; });
}

View View::onTapGesture(std::function<void()> action) const {
    return wrap<TapNode>(*this, [action](TapNode& n) { n.action = action; });
}

View Button(std::function<void()> action, View label) {
    return wrap<TapNode>(label, [action](TapNode& n) {
        n.action = action;
        n.isButton = true;
    });
}

View View::onAppear(std::function<void()> action) const {
    return wrap<AppearNode>(*this, [action](AppearNode& n) { n.action = action; });
}

View View::preferenceNode(std::function<void(PreferenceValues&)> publish) const {
    return wrap<PreferenceNode>(*this, [publish](PreferenceNode& n) { n.publish = publish; });
}

View View::preferenceObserver(std::function<void(const PreferenceValues&, std::shared_ptr<void>&)> check) const {
    return wrap<PreferenceObserverNode>(*this, [check](PreferenceObserverNode& n) { n.check = check; });
}

View View::preferredColorScheme(ColorScheme scheme) const {
    // Publishes the scheme upward, where the hosting controller applies it to its whole root, and
    // also sets it in the environment for this subtree.
    return preference<PreferredColorSchemeKey>(scheme).environment([scheme](EnvironmentValues& e) { e.colorScheme = scheme; });
}

View View::scrollTargetBehavior(std::shared_ptr<const ScrollTargetBehavior> behavior) const {
    return environment([behavior](EnvironmentValues& e) { e.scroll.targetBehavior = behavior; });
}

View View::contentMargins(Edges edges, EdgeInsets insets) const {
    return environment([edges, insets](EnvironmentValues& e) {
        // Only listed edges change. Inner modifiers build later than outer ones, so they override
        // on shared edges and keep the other edges from outer ones.
        auto& m = e.scroll.contentMargins;
        if (edges.contains(Edge::top)) m.top = insets.top;
        if (edges.contains(Edge::leading)) m.leading = insets.leading;
        if (edges.contains(Edge::bottom)) m.bottom = insets.bottom;
        if (edges.contains(Edge::trailing)) m.trailing = insets.trailing;
    });
}

View View::scrollPosition(Binding<std::optional<int>> position) const {
    // Held in a shared_ptr so every environment copy down the subtree refers to one binding.
    auto shared = std::make_shared<Binding<std::optional<int>>>(std::move(position));
    return environment([shared](EnvironmentValues& e) { e.scroll.position = shared; });
}

View View::scrollIndicatorsHidden() const {
    return environment([](EnvironmentValues& e) { e.scroll.indicatorsHidden = true; });
}

View View::scrollClipDisabled(bool disabled) const {
    return environment([disabled](EnvironmentValues& e) { e.scroll.clipDisabled = disabled; });
}

}  // namespace kit::declarative
