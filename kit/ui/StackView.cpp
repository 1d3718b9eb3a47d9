#include "kit/ui/StackView.h"

#include <algorithm>

namespace kit {

namespace {
// A view's size along (main) and across (cross) the axis, from its intrinsic size or, without
// one, its current size.
Size measured(const View& v) {
    Size s = v.intrinsicContentSize();
    Size cur = v.bounds().size;
    return Size{s.width < 0 ? cur.width : s.width, s.height < 0 ? cur.height : s.height};
}
}  // namespace

void StackView::changed() {
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

void StackView::addArrangedSubview(std::shared_ptr<View> view) {
    if (!view) return;
    arranged_.erase(std::remove(arranged_.begin(), arranged_.end(), view), arranged_.end());
    arranged_.push_back(view);
    addSubview(view);
    changed();
}

void StackView::removeArrangedSubview(const View* view) {
    arranged_.erase(std::remove_if(arranged_.begin(), arranged_.end(), [&](auto& v) { return v.get() == view; }), arranged_.end());
    changed();
}

void StackView::setAxis(StackAxis axis) {
    axis_ = axis;
    changed();
}
void StackView::setSpacing(double spacing) {
    spacing_ = spacing;
    changed();
}
void StackView::setDistribution(StackDistribution d) {
    distribution_ = d;
    changed();
}
void StackView::setAlignment(StackAlignment a) {
    alignment_ = a;
    changed();
}

Size StackView::intrinsicContentSize() const {
    double main = 0, cross = 0, largest = 0;
    int count = 0;
    for (auto& v : arranged_) {
        if (v->isHidden()) continue;
        Size s = measured(*v);
        double m = axis_ == StackAxis::horizontal ? s.width : s.height;
        double c = axis_ == StackAxis::horizontal ? s.height : s.width;
        main += m;
        largest = std::max(largest, m);
        cross = std::max(cross, c);
        ++count;
    }
    if (count == 0) return Size{0, 0};
    if (distribution_ == StackDistribution::fillEqually) main = largest * count;
    main += spacing_ * (count - 1);
    return axis_ == StackAxis::horizontal ? Size{main, cross} : Size{cross, main};
}

void StackView::layoutSubviews() {
    View::layoutSubviews();
    std::vector<View*> shown;
    for (auto& v : arranged_)
        if (!v->isHidden()) shown.push_back(v.get());
    if (shown.empty()) return;
    Rect b = bounds();
    bool h = axis_ == StackAxis::horizontal;
    double length = h ? b.width() : b.height();
    double crossLength = h ? b.height() : b.width();
    size_t n = shown.size();
    std::vector<double> mains(n), crosses(n);
    double total = 0;
    int flexible = -1;
    for (size_t i = 0; i < n; ++i) {
        Size intrinsic = shown[i]->intrinsicContentSize();
        Size s = measured(*shown[i]);
        mains[i] = h ? s.width : s.height;
        crosses[i] = h ? s.height : s.width;
        if (flexible < 0 && (h ? intrinsic.width : intrinsic.height) < 0) flexible = static_cast<int>(i);
        total += mains[i];
    }
    double gaps = spacing_ * (n - 1);
    double space = spacing_;
    if (distribution_ == StackDistribution::fillEqually) {
        std::fill(mains.begin(), mains.end(), std::max(0.0, (length - gaps) / n));
    } else if (distribution_ == StackDistribution::fill) {
        // The extra (or missing) room goes to the flexible view, else to the last one.
        size_t target = flexible >= 0 ? static_cast<size_t>(flexible) : n - 1;
        mains[target] = std::max(0.0, mains[target] + length - gaps - total);
    } else if (n > 1) {
        space = std::max(spacing_, (length - total) / (n - 1));
    }
    double pos = 0;
    for (size_t i = 0; i < n; ++i) {
        double c = alignment_ == StackAlignment::fill ? crossLength : std::min(crosses[i], crossLength);
        double offset = alignment_ == StackAlignment::center ? (crossLength - c) / 2
                        : alignment_ == StackAlignment::trailing ? crossLength - c
                                                                 : 0;
        Rect f = h ? Rect(b.minX() + pos, b.minY() + offset, mains[i], c) : Rect(b.minX() + offset, b.minY() + pos, c, mains[i]);
        shown[i]->setFrame(f);
        pos += mains[i] + space;
    }
}

}  // namespace kit
