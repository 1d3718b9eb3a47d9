/*
 * Makes constraints and moves them into and out of a holder view's constraints list. Activation
 * first lets unowned guides find their owner. It then picks the holder: the owning view for a
 * one-anchor constraint, or the nearest common ancestor of both owning views. Finally it installs
 * the engine hooks and hands the constraint to View::addConstraint. isActive is derived from
 * membership in the holder's list rather than stored as a flag. Constant and priority setters
 * notify LayoutEngine only while the constraint is active.
 */
#include "kit/ui/LayoutConstraint.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "kit/foundation/Console.h"
#include "kit/ui/LayoutEngine.h"
#include "kit/ui/LayoutGuide.h"
#include "kit/ui/View.h"

namespace kit {

namespace {

// The nearest view that is `a` or an ancestor of `a` and also `b` or an ancestor of `b`.
View* commonAncestor(View* a, View* b) {
    // Walks up from `a` and stops at the first view that is `b` or an ancestor of `b`. For a label
    // inside a card, with b = card, the label fails and the card matches on the second step.
    for (View* x = a; x; x = x->superview())
        if (x == b || b->isDescendantOf(x)) return x;
    return nullptr;
}

// A guide added with View::addLayoutGuide learns its owner at the next layout pass; before that,
// look for it among the layout guides of the other item's view and its ancestors.
void adoptGuide(const LayoutItem& item, View* near) {
    LayoutGuide* g = item.guide();
    // Nothing is done for a view item, for a guide that already has an owner, or for a destroyed
    // guide.
    if (!g || g->owningView() || !item.isAlive()) return;
    // The search starts at `near` and climbs, so the nearest view that lists the guide becomes its
    // owner.
    for (View* v = near; v; v = v->superview()) {
        for (const auto& owned : v->layoutGuides()) {
            if (owned.get() == g) {
                g->setOwningView(v);
                return;
            }
        }
    }
}

std::string number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

}  // namespace

std::shared_ptr<LayoutConstraint> LayoutConstraint::make(const LayoutAnchor& first, LayoutRelation relation,
                                                         const std::optional<LayoutAnchor>& second,
                                                         double multiplier, double constant) {
    // Creating constraints with make_shared is what lets setActive lock weak_from_this.
    return std::make_shared<LayoutConstraint>(first, relation, second, multiplier, constant);
}

LayoutConstraint::LayoutConstraint(const LayoutAnchor& first, LayoutRelation relation,
                                   const std::optional<LayoutAnchor>& second, double multiplier, double constant)
    : first_(first), second_(second), relation_(relation), multiplier_(multiplier), constant_(constant) {
    // Installing the hooks as soon as a constraint exists routes later layout and constraint
    // changes of views to the engine.
    LayoutEngine::installHooks();
}

LayoutConstraint::~LayoutConstraint() = default;

void LayoutConstraint::activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints)
        if (c) c->setActive(true);
}

void LayoutConstraint::deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints)
        if (c) c->setActive(false);
}

bool LayoutConstraint::isActive() const {
    // If the holder was never shared, its pointer cannot be checked for expiry. Membership in its
    // list alone then decides.
    if (!holder_ || (holderTracked_ && holderRef_.expired())) return false;
    const auto& list = holder_->constraints();
    return std::any_of(list.begin(), list.end(), [&](const auto& c) { return c.get() == this; });
}

void LayoutConstraint::setActive(bool active) {
    if (active == isActive()) return;
    // The locked pointer keeps the constraint alive through removeConstraint, even when the
    // holder's list held the last other reference.
    auto self = weak_from_this().lock();
    if (!self) return;  // only shared constraints take part in layout
    if (!active) {
        View* holder = holder_;
        // The holder state is cleared before the view removes the constraint, so isActive already
        // reports false while that removal runs.
        holder_ = nullptr;
        holderRef_.reset();
        holderTracked_ = false;
        holder->removeConstraint(self);
        return;
    }
    // Guides are adopted before owningView is read below; otherwise a fresh guide would report no
    // owner and activation would fail.
    adoptGuide(first_.item(), second_ ? second_->item().owningView() : nullptr);
    if (second_) adoptGuide(second_->item(), first_.item().owningView());
    View* a = first_.item().owningView();
    View* b = second_ ? second_->item().owningView() : nullptr;
    View* holder = nullptr;
    // A one-anchor constraint is held by its own item's view. A two-anchor constraint needs both
    // owners, and no common ancestor leaves holder null.
    if (a && (!second_ || b)) holder = second_ ? commonAncestor(a, b) : a;
    if (!holder) {
        kit::print("Unable to activate constraint with anchors " + first_.description() +
                   (second_ ? " and " + second_->description() : std::string()) +
                   " because they have no common ancestor. Does the constraint or its anchors reference items in "
                   "different view hierarchies?");
        return;
    }
    LayoutEngine::installHooks();
    // holder_ is not set here. It is recorded later through LayoutEngine::setHolder.
    holder->addConstraint(self);
}

void LayoutConstraint::setConstant(double constant) {
    // Setting the same constant returns early, so no engine refresh or new layout is requested.
    if (constant == constant_) return;
    constant_ = constant;
    if (isActive()) LayoutEngine::constraintDidChange(*this);
}

void LayoutConstraint::setPriority(float priority) {
    // Values outside the range are pulled in, for example 2000 becomes 1000 and 0 becomes 1. Equal
    // priorities are then ignored.
    priority = std::clamp(priority, 1.0f, 1000.0f);
    if (priority == priority_) return;
    priority_ = priority;
    if (isActive()) LayoutEngine::constraintDidChange(*this);
}

std::string LayoutConstraint::description() const {
    // A full result reads like "w: <View: 0x1>.width == 0.75 * <View: 0x2>.height - 10 @750".
    std::string s = identifier.empty() ? std::string() : identifier + ": ";
    s += first_.description();
    switch (relation_) {
    case LayoutRelation::lessThanOrEqual: s += " <= "; break;
    case LayoutRelation::equal: s += " == "; break;
    case LayoutRelation::greaterThanOrEqual: s += " >= "; break;
    }
    if (second_) {
        if (multiplier_ != 1) s += number(multiplier_) + " * ";
        s += second_->description();
        // The sign is taken out of the number, so a constant of -10 prints as " - 10" rather than
        // " + -10".
        if (constant_ != 0) s += (constant_ < 0 ? " - " : " + ") + number(std::fabs(constant_));
    } else {
        s += number(constant_);
    }
    // Required constraints, at priority 1000, print without a priority suffix.
    if (priority_ < 1000) s += " @" + number(priority_);
    return s;
}

}  // namespace kit
