#pragma once
// Layout anchors: typed handles on one edge, centre or dimension of a view or layout guide, from
// which constraints are made. An x-axis anchor relates only to x-axis anchors, a y-axis anchor to
// y-axis anchors, a dimension to dimensions (or to a constant). Leading is left and trailing is
// right (left-to-right layout). A view's first and last baselines are its bottom edge.
//
// Usage:
//   LayoutConstraint::activate({
//       preview->topAnchor().constraintEqualTo(view->safeAreaLayoutGuide()->topAnchor()),
//       preview->heightAnchor().constraintEqualTo(view->widthAnchor(), 4.0 / 3.0, 0),
//       ruler->leadingAnchor().constraintEqualTo(view->leadingAnchor(), 100),
//   });
#include <memory>
#include <string>

namespace kit {

class LayoutConstraint;
class LayoutGuide;
class View;

enum class LayoutAttribute {
    notAnAttribute,
    left, right, top, bottom, leading, trailing,
    width, height, centerX, centerY,
    firstBaseline, lastBaseline,
};

enum class LayoutRelation { lessThanOrEqual = -1, equal = 0, greaterThanOrEqual = 1 };

// What an anchor belongs to: a view or a layout guide. Held weakly where the item is owned by a
// shared pointer, so a constraint never keeps its views alive.
class LayoutItem {
public:
    LayoutItem() = default;
    explicit LayoutItem(View& view);
    explicit LayoutItem(LayoutGuide& guide);

    View* view() const { return view_; }
    LayoutGuide* guide() const { return guide_; }
    // The view itself, or the view that owns the guide.
    View* owningView() const;
    // False once the item has been destroyed. An item made while its view or guide was not yet
    // owned by a shared pointer (anchors used in a constructor) is tracked from the first
    // layout pass that sees it (see track()).
    bool isAlive() const;
    // Starts tracking the item's lifetime if it is now owned by a shared pointer.
    void track();
    const void* key() const { return view_ ? static_cast<const void*>(view_) : static_cast<const void*>(guide_); }
    bool isNull() const { return key() == nullptr; }
    bool operator==(const LayoutItem& o) const { return key() == o.key(); }
    std::string description() const;

private:
    View* view_ = nullptr;
    LayoutGuide* guide_ = nullptr;
    std::weak_ptr<void> ref_;
    bool tracked_ = false;
};

class LayoutAnchor {
public:
    LayoutAnchor() = default;
    LayoutAnchor(LayoutItem item, LayoutAttribute attribute) : item_(std::move(item)), attribute_(attribute) {}

    const LayoutItem& item() const { return item_; }
    LayoutAttribute attribute() const { return attribute_; }
    // "<item>.leading" and so on.
    std::string description() const;

protected:
    std::shared_ptr<LayoutConstraint> make(LayoutRelation relation, const LayoutAnchor* other, double multiplier,
                                           double constant) const;

private:
    friend class LayoutEngine;
    LayoutItem item_;
    LayoutAttribute attribute_ = LayoutAttribute::notAnAttribute;
};

// The constraints are made inactive; activate them (LayoutConstraint::activate or setActive).
class LayoutXAxisAnchor : public LayoutAnchor {
public:
    using LayoutAnchor::LayoutAnchor;
    // this = anchor + constant
    std::shared_ptr<LayoutConstraint> constraintEqualTo(const LayoutXAxisAnchor& anchor, double constant = 0) const;
    std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualTo(const LayoutXAxisAnchor& anchor,
                                                                     double constant = 0) const;
    std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualTo(const LayoutXAxisAnchor& anchor,
                                                                  double constant = 0) const;
};

class LayoutYAxisAnchor : public LayoutAnchor {
public:
    using LayoutAnchor::LayoutAnchor;
    std::shared_ptr<LayoutConstraint> constraintEqualTo(const LayoutYAxisAnchor& anchor, double constant = 0) const;
    std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualTo(const LayoutYAxisAnchor& anchor,
                                                                     double constant = 0) const;
    std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualTo(const LayoutYAxisAnchor& anchor,
                                                                  double constant = 0) const;
};

class LayoutDimension : public LayoutAnchor {
public:
    using LayoutAnchor::LayoutAnchor;
    // this = anchor + constant
    std::shared_ptr<LayoutConstraint> constraintEqualTo(const LayoutDimension& anchor, double constant = 0) const;
    std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualTo(const LayoutDimension& anchor,
                                                                     double constant = 0) const;
    std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualTo(const LayoutDimension& anchor,
                                                                  double constant = 0) const;
    // this = multiplier × anchor + constant. Always three arguments: with two, the second is the
    // constant (the forms above).
    std::shared_ptr<LayoutConstraint> constraintEqualTo(const LayoutDimension& anchor, double multiplier,
                                                        double constant) const;
    std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualTo(const LayoutDimension& anchor,
                                                                     double multiplier, double constant) const;
    std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualTo(const LayoutDimension& anchor, double multiplier,
                                                                  double constant) const;
    // this = constant
    std::shared_ptr<LayoutConstraint> constraintEqualToConstant(double constant) const;
    std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualToConstant(double constant) const;
    std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualToConstant(double constant) const;
};

}  // namespace kit
