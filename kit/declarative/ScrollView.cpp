// The one-axis scroll view: a kit scroll view holding the content, configured from the scroll
// modifiers in its environment, with a scroll-target behaviour asked where a gesture comes to
// rest and a bound position kept at the identifier of the item in view.
#include <cmath>

#include "kit/declarative/Node.h"
#include "kit/declarative/Views.h"
#include "kit/ui/ScrollView.h"

namespace kit::declarative {

namespace {

// The kit scroll view's delegate, kept by the host for as long as the scroll view is shown.
class ScrollAdapter : public ScrollViewDelegate {
public:
    Axis axis = Axis::horizontal;
    ScrollConfiguration configuration;
    std::vector<std::pair<int, Rect>> targets;  // in content coordinates
    std::optional<kit::EdgeInsets> appliedInset;

    void scrollViewWillEndDragging(kit::ScrollView& scrollView, Point, Point& targetContentOffset) override {
        if (!configuration.targetBehavior) return;
        kit::EdgeInsets inset = scrollView.contentInset();
        ScrollTarget target{Rect{{targetContentOffset.x + inset.left, targetContentOffset.y + inset.top}, scrollView.bounds().size}};
        configuration.targetBehavior->updateTarget(target, {scrollView.bounds().size, scrollView.contentSize()});
        targetContentOffset = {target.rect.origin.x - inset.left, target.rect.origin.y - inset.top};
    }

    void scrollViewDidScroll(kit::ScrollView& scrollView) override { updatePosition(scrollView); }

    // Keeps the bound position at the item whose centre is nearest the middle of the viewport.
    void updatePosition(kit::ScrollView& scrollView) {
        if (!configuration.position || targets.empty()) return;
        Rect b = scrollView.bounds();
        double middle = axis == Axis::horizontal ? b.origin.x + b.size.width / 2 : b.origin.y + b.size.height / 2;
        const std::pair<int, Rect>* best = nullptr;
        double bestDistance = 0;
        for (auto& t : targets) {
            double c = axis == Axis::horizontal ? t.second.origin.x + t.second.size.width / 2
                                                : t.second.origin.y + t.second.size.height / 2;
            double d = std::abs(c - middle);
            if (!best || d < bestDistance) {
                best = &t;
                bestDistance = d;
            }
        }
        if (configuration.position->get() != best->first) configuration.position->set(best->first);
    }
};

class ScrollNode : public ContainerNode {
public:
    Axis axis = Axis::vertical;
    bool showsIndicators = true;
    ScrollConfiguration configuration;

    void place(Rect frame) override {
        Node::place(frame);
        contentSize_ = content().sizeThatFits(contentProposal(ProposedSize::of(frame.size)));
        content().place({{0, 0}, contentSize_});
    }

    void realise(std::vector<std::shared_ptr<kit::View>>& into) override {
        auto scroll = host->view<kit::ScrollView>(path + "@scroll", [] {
            auto s = kit::ScrollView::make();
            s->setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior::never);
            return s;
        });
        auto contentView = host->view<kit::View>(path + "@content", [] { return kit::View::make(); });
        auto& kept = host->keep(path, "scroll");
        if (!kept) kept = std::make_shared<ScrollAdapter>();
        auto adapter = std::static_pointer_cast<ScrollAdapter>(kept);
        adapter->axis = axis;
        adapter->configuration = configuration;
        adapter->targets.clear();
        content().scrollTargets(adapter->targets);
        scroll->delegate = adapter;

        scroll->setFrame(frame_);
        scroll->setClipsToBounds(!configuration.clipDisabled);
        bool indicators = showsIndicators && !configuration.indicatorsHidden;
        scroll->showsHorizontalScrollIndicator = indicators && axis == Axis::horizontal;
        scroll->showsVerticalScrollIndicator = indicators && axis == Axis::vertical;
        scroll->alwaysBounceHorizontal = axis == Axis::horizontal;
        scroll->alwaysBounceVertical = axis == Axis::vertical;
        // A scroll view that comes to rest on targets decelerates quickly, as the platform's
        // aligned and paging scroll views do: a flick moves on by about one target, while the
        // behaviour still sees where a long fling would have carried the content.
        scroll->decelerationRate = configuration.targetBehavior ? kit::ScrollView::decelerationRateFast
                                                                : kit::ScrollView::decelerationRateNormal;
        if (!(scroll->contentSize() == contentSize_)) scroll->setContentSize(contentSize_);
        auto& m = configuration.contentMargins;
        kit::EdgeInsets inset{m.top, m.leading, m.bottom, m.trailing};
        if (!adapter->appliedInset || !(*adapter->appliedInset == inset)) {
            // Origin 0 is the start of the content whatever the margins: keep the position measured
            // that way when the margins change, and start at origin 0.
            Point origin{0, 0};
            if (adapter->appliedInset) {
                Point o = scroll->contentOffset();
                origin = {o.x + adapter->appliedInset->left, o.y + adapter->appliedInset->top};
            }
            scroll->setContentInset(inset);
            if (!scroll->isDragging()) scroll->setContentOffset({origin.x - inset.left, origin.y - inset.top});
            adapter->appliedInset = inset;
        }
        contentView->setFrame({{0, 0}, contentSize_});
        std::vector<std::shared_ptr<kit::View>> inner;
        content().realise(inner);
        setSubviews(*contentView, inner);
        setSubviews(*scroll, {contentView});
        into.push_back(scroll);
    }

    void scrollTargets(std::vector<std::pair<int, Rect>>&) const override {}

protected:
    Size measure(ProposedSize p) override {
        auto& m = configuration.contentMargins;
        Size cs = content().sizeThatFits(contentProposal(p));
        if (axis == Axis::horizontal)
            return {lengthOr(p.width, cs.width + m.leading + m.trailing), cs.height + m.top + m.bottom};
        return {cs.width + m.leading + m.trailing, lengthOr(p.height, cs.height + m.top + m.bottom)};
    }

private:
    Node& content() { return *children.front(); }
    ProposedSize contentProposal(ProposedSize p) const {
        auto& m = configuration.contentMargins;
        auto shrink = [](std::optional<double> v, double by) -> std::optional<double> {
            if (!v) return std::nullopt;
            return std::max(0.0, *v - by);
        };
        if (axis == Axis::horizontal) return {std::nullopt, shrink(p.height, m.top + m.bottom)};
        return {shrink(p.width, m.leading + m.trailing), std::nullopt};
    }
    Size contentSize_;
};

class ScrollElement : public Element {
public:
    ScrollElement(Axis axis, View content, bool indicators) : axis_(axis), content_(std::move(content)), indicators_(indicators) {}
    std::unique_ptr<Node> build(const BuildContext& context) const override {
        auto node = std::make_unique<ScrollNode>();
        node->path = context.path;
        node->host = context.host;
        node->axis = axis_;
        node->showsIndicators = indicators_;
        node->configuration = context.environment.scroll;
        BuildContext inner = context.child(0);
        inner.environment.scroll = {};
        node->children.push_back(inner.build(content_));
        return node;
    }

private:
    Axis axis_;
    View content_;
    bool indicators_;
};

}  // namespace

View ScrollView(Axis axis, View content, bool showsIndicators) {
    return View(std::make_shared<ScrollElement>(axis, std::move(content), showsIndicators));
}

}  // namespace kit::declarative
