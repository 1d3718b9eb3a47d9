// Stacks: children side by side along one axis (HStack, VStack) or on top of each other (ZStack).
#include <algorithm>
#include <cmath>
#include <numeric>

#include "kit/declarative/Node.h"
#include "kit/declarative/Views.h"

namespace kit::declarative {

namespace {

// Measure and place both run allocate on their proposal, so each child gets the same proposal and
// size in both. Place then lines the children up along the axis with spacing and aligns each
// across it.
class StackNode : public ContainerNode {
public:
    Axis axis = Axis::vertical;
    HorizontalAlignment hAlign = HorizontalAlignment::center;
    VerticalAlignment vAlign = VerticalAlignment::center;
    double spacing = defaultSpacing;

    void place(Rect frame) override {
        Node::place(frame);
        auto sizes = allocate(ProposedSize::of(frame.size));
        double pos = 0;
        // The cross extent is the frame's size across the axis, and each child is aligned within
        // it.
        double cross = mainIsX() ? frame.size.height : frame.size.width;
        for (size_t i = 0; i < children.size(); ++i) {
            Size s = sizes[i].second;
            double c = crossOffset(mainIsX() ? s.height : s.width, cross);
            Rect r = mainIsX() ? Rect{frame.origin.x + pos, frame.origin.y + c, s.width, s.height}
                               : Rect{frame.origin.x + c, frame.origin.y + pos, s.width, s.height};
            children[i]->place(r);
            // Spacing is added after every child, including the last, but the position is not used
            // after the loop.
            pos += (mainIsX() ? s.width : s.height) + spacing;
        }
    }

protected:
    // The main length is the sum of the children's lengths plus the gaps, and the cross length is
    // the largest child's. Widths 30, 40, 50 and heights 20, 10, 25 with spacing 8 in an HStack
    // measure 136 by 25.
    Size measure(ProposedSize p) override {
        auto sizes = allocate(p);
        double main = 0, cross = 0;
        for (auto& [proposal, s] : sizes) {
            main += mainIsX() ? s.width : s.height;
            cross = std::max(cross, mainIsX() ? s.height : s.width);
        }
        // There are n - 1 gaps, so an empty stack measures 0 by 0.
        if (!sizes.empty()) main += spacing * double(sizes.size() - 1);
        return mainIsX() ? Size{main, cross} : Size{cross, main};
    }

private:
    bool mainIsX() const { return axis == Axis::horizontal; }
    ProposedSize make(std::optional<double> main, std::optional<double> cross) const {
        return mainIsX() ? ProposedSize{main, cross} : ProposedSize{cross, main};
    }
    double mainOf(Size s) const { return mainIsX() ? s.width : s.height; }
    // Returns where a child of `length` starts within the cross extent. Top or leading starts at
    // 0, center at half the slack, and anything else at the far end. The slack is negative for a
    // child larger than the extent, so a centred child then overhangs both sides.
    double crossOffset(double length, double cross) const {
        if (mainIsX()) {
            if (vAlign == VerticalAlignment::top) return 0;
            return vAlign == VerticalAlignment::center ? (cross - length) / 2 : cross - length;
        }
        if (hAlign == HorizontalAlignment::leading) return 0;
        return hAlign == HorizontalAlignment::center ? (cross - length) / 2 : cross - length;
    }

    // The proposal each child gets and the size it takes. With a definite length along the axis,
    // the least flexible children are served first, each offered an equal share of what is left,
    // so that flexible children (spacers, unbounded frames) get the remainder.
    std::vector<std::pair<ProposedSize, Size>> allocate(ProposedSize p) {
        std::optional<double> main = mainIsX() ? p.width : p.height;
        std::optional<double> cross = mainIsX() ? p.height : p.width;
        size_t n = children.size();
        std::vector<std::pair<ProposedSize, Size>> out(n);
        // With no length along the axis, or an infinite one, each child takes its ideal length
        // along it.
        if (!main || std::isinf(*main)) {
            for (size_t i = 0; i < n; ++i) {
                auto proposal = make(std::nullopt, cross);
                out[i] = {proposal, children[i]->sizeThatFits(proposal)};
            }
            return out;
        }
        std::vector<double> flexibility(n);
        for (size_t i = 0; i < n; ++i) {
            // A child's flexibility is its length offered infinity minus its length offered 0. A
            // fixed 40-point frame scores 0 and a spacer scores infinity.
            double lo = mainOf(children[i]->sizeThatFits(make(0.0, cross)));
            double hi = mainOf(children[i]->sizeThatFits(make(infinity, cross)));
            flexibility[i] = hi - lo;
        }
        std::vector<size_t> order(n);
        std::iota(order.begin(), order.end(), 0);
        // The stable sort keeps view order among children that are equally flexible.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return flexibility[a] < flexibility[b]; });
        // The gaps are taken out before any child is served.
        double remaining = *main - (n > 0 ? spacing * double(n - 1) : 0);
        size_t left = n;
        for (size_t i : order) {
            // With an HStack 200 wide, spacing 0, a fixed 50-point child and a spacer: the fixed
            // child is offered 200 / 2 = 100 and takes 50, then the spacer is offered 150 / 1 =
            // 150 and takes it. The max keeps shares from going negative when earlier children
            // overflow.
            double share = std::max(0.0, remaining / double(left));
            auto proposal = make(share, cross);
            Size s = children[i]->sizeThatFits(proposal);
            out[i] = {proposal, s};
            remaining -= mainOf(s);
            --left;
        }
        return out;
    }
};

class StackElement : public Element {
public:
    StackElement(Axis axis, std::vector<View> children, HorizontalAlignment h, VerticalAlignment v, double spacing)
        : axis_(axis), children_(std::move(children)), h_(h), v_(v), spacing_(spacing) {}
    std::unique_ptr<Node> build(const BuildContext& context) const override {
        auto node = std::make_unique<StackNode>();
        node->axis = axis_;
        node->hAlign = h_;
        node->vAlign = v_;
        node->spacing = spacing_;
        for (size_t i = 0; i < children_.size(); ++i) {
            BuildContext c = context.child(i);
            // Tags each child with this stack's axis so that spacers built directly here size
            // along it.
            c.stackAxis = axis_;
            node->children.push_back(c.build(children_[i]));
        }
        return node;
    }

private:
    Axis axis_;
    std::vector<View> children_;
    HorizontalAlignment h_;
    VerticalAlignment v_;
    double spacing_;
};

// Offers every child the same proposal, then aligns each within the frame using the alignment.
class ZStackNode : public ContainerNode {
public:
    Alignment alignment;
    void place(Rect frame) override {
        Node::place(frame);
        for (auto& c : children) {
            Size s = c->sizeThatFits(ProposedSize::of(frame.size));
            Point o = alignment.place(s, frame.size);
            c->place({{frame.origin.x + o.x, frame.origin.y + o.y}, s});
        }
    }

protected:
    // Width and height are maximised separately: a 30 by 80 child and a 60 by 20 child give 60 by
    // 80.
    Size measure(ProposedSize p) override {
        Size out{0, 0};
        for (auto& c : children) {
            Size s = c->sizeThatFits(p);
            out = {std::max(out.width, s.width), std::max(out.height, s.height)};
        }
        return out;
    }
};

class ZStackElement : public Element {
public:
    ZStackElement(std::vector<View> children, Alignment alignment) : children_(std::move(children)), alignment_(alignment) {}
    std::unique_ptr<Node> build(const BuildContext& context) const override {
        auto node = std::make_unique<ZStackNode>();
        node->alignment = alignment_;
        for (size_t i = 0; i < children_.size(); ++i) node->children.push_back(context.child(i).build(children_[i]));
        return node;
    }

private:
    std::vector<View> children_;
    Alignment alignment_;
};

}  // namespace

// A VStack only ever reads its horizontal alignment and an HStack only its vertical one; the other
// is filled with center and never consulted.
View VStack(std::vector<View> children, HorizontalAlignment alignment, double spacing) {
    return View(std::make_shared<StackElement>(Axis::vertical, std::move(children), alignment, VerticalAlignment::center, spacing));
}

View HStack(std::vector<View> children, VerticalAlignment alignment, double spacing) {
    return View(std::make_shared<StackElement>(Axis::horizontal, std::move(children), HorizontalAlignment::center, alignment, spacing));
}

View ZStack(std::vector<View> children, Alignment alignment) {
    return View(std::make_shared<ZStackElement>(std::move(children), alignment));
}

}  // namespace kit::declarative
