/*
 * Turns anchor calls into constraints and describes anchors for console messages. A LayoutItem
 * points at either a view or a layout guide. When that object is already owned by a shared
 * pointer, the item also keeps a weak reference to it so that isAlive can tell when it has been
 * destroyed. Items made before that point stay untracked until track() is called. Every typed
 * anchor method goes through LayoutAnchor::make, which copies the optional second anchor and hands
 * it to LayoutConstraint::make. The view anchor getters at the end pair LayoutItem(*this) with one
 * attribute.
 */
#include "kit/ui/LayoutAnchor.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/LayoutGuide.h"
#include "kit/ui/View.h"

namespace kit {

namespace {

// Reads the dynamic type of the view through typeid. If demangling fails, it falls back to the
// mangled name. For example, "kit::ScrollView" becomes "ScrollView".
std::string typeName(const View& view) {
    const char* mangled = typeid(view).name();
    int status = 0;
    // On success __cxa_demangle returns a malloc'ed buffer that the caller must free. On failure
    // it returns null, and freeing null does nothing.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    // rfind with position 0 matches only a prefix, so a "kit::" inside a template argument is left
    // alone.
    if (name.rfind("kit::", 0) == 0) name = name.substr(5);
    return name;
}

std::string address(const void* p) {
    char buf[32];
    // snprintf truncates to the buffer size, so the formatted pointer never writes past buf.
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

const char* attributeName(LayoutAttribute a) {
    switch (a) {
    case LayoutAttribute::left: return "left";
    case LayoutAttribute::right: return "right";
    case LayoutAttribute::top: return "top";
    case LayoutAttribute::bottom: return "bottom";
    case LayoutAttribute::leading: return "leading";
    case LayoutAttribute::trailing: return "trailing";
    case LayoutAttribute::width: return "width";
    case LayoutAttribute::height: return "height";
    case LayoutAttribute::centerX: return "centerX";
    case LayoutAttribute::centerY: return "centerY";
    case LayoutAttribute::firstBaseline: return "firstBaseline";
    case LayoutAttribute::lastBaseline: return "lastBaseline";
    // notAnAttribute has no case body so that it shares the final return with any value outside
    // the enumeration.
    case LayoutAttribute::notAnAttribute: break;
    }
    return "notAnAttribute";
}

}  // namespace

LayoutItem::LayoutItem(View& view) : view_(&view) {
    // weak_from_this is expired while the view is not yet owned by a shared pointer, for example
    // inside its constructor. tracked_ then stays false, and isAlive treats the item as alive.
    ref_ = view.weak_from_this();
    tracked_ = !ref_.expired();
}

LayoutItem::LayoutItem(LayoutGuide& guide) : guide_(&guide) {
    ref_ = guide.weak_from_this();
    tracked_ = !ref_.expired();
}

// A dead item has no owner. A guide answers with its own owner, which stays null until the guide
// is adopted by a view.
View* LayoutItem::owningView() const {
    if (!isAlive()) return nullptr;
    if (view_) return view_;
    return guide_ ? guide_->owningView() : nullptr;
}

// This is called again later, by LayoutEngine::setHolder during a layout pass, when the object may
// have become shared. It does nothing once tracking has started or when the item is empty.
void LayoutItem::track() {
    if (tracked_ || isNull()) return;
    if (view_) ref_ = view_->weak_from_this();
    else ref_ = guide_->weak_from_this();
    tracked_ = !ref_.expired();
}

// Only a tracked item can be seen dying. An untracked, non-null item always counts as alive.
bool LayoutItem::isAlive() const { return !isNull() && (!tracked_ || !ref_.expired()); }

std::string LayoutItem::description() const {
    if (isNull()) return "<nil>";
    if (!isAlive()) return "<deallocated item>";
    if (view_) return "<" + typeName(*view_) + ": " + address(view_) + ">";
    // A guide's text embeds its owner's description, for example "<header: 0x… of <View: 0x…>>".
    // It shows "<no owner>" before the guide is adopted.
    std::string owner = guide_->owningView() ? LayoutItem(*guide_->owningView()).description() : "<no owner>";
    std::string name = guide_->identifier.empty() ? "LayoutGuide" : guide_->identifier;
    return "<" + name + ": " + address(guide_) + " of " + owner + ">";
}

// For example "<Button: 0x…>.leading".
std::string LayoutAnchor::description() const { return item_.description() + "." + attributeName(attribute_); }

std::shared_ptr<LayoutConstraint> LayoutAnchor::make(LayoutRelation relation, const LayoutAnchor* other,
                                                     double multiplier, double constant) const {
    // A null `other` leaves `second` empty, which makes a constant-only constraint. Otherwise the
    // anchor is copied, so the constraint keeps its own copy of the item.
    std::optional<LayoutAnchor> second;
    if (other) second = *other;
    return LayoutConstraint::make(*this, relation, second, multiplier, constant);
}

// --- Typed anchors ---

#define KIT_ANCHOR_RELATIONS(Type)                                                                                  \
    std::shared_ptr<LayoutConstraint> Type::constraintEqualTo(const Type& anchor, double constant) const {         \
        return make(LayoutRelation::equal, &anchor, 1, constant);                                                  \
    }                                                                                                               \
    std::shared_ptr<LayoutConstraint> Type::constraintGreaterThanOrEqualTo(const Type& anchor, double constant)    \
        const {                                                                                                     \
        return make(LayoutRelation::greaterThanOrEqual, &anchor, 1, constant);                                     \
    }                                                                                                               \
    std::shared_ptr<LayoutConstraint> Type::constraintLessThanOrEqualTo(const Type& anchor, double constant)       \
        const {                                                                                                     \
        return make(LayoutRelation::lessThanOrEqual, &anchor, 1, constant);                                        \
    }

// Each expansion gives a typed anchor its three relations with multiplier 1. Because the parameter
// has the same anchor type, relating an x-axis anchor to a y-axis anchor does not compile.
KIT_ANCHOR_RELATIONS(LayoutXAxisAnchor)
KIT_ANCHOR_RELATIONS(LayoutYAxisAnchor)
KIT_ANCHOR_RELATIONS(LayoutDimension)
#undef KIT_ANCHOR_RELATIONS

std::shared_ptr<LayoutConstraint> LayoutDimension::constraintEqualTo(const LayoutDimension& anchor, double multiplier,
                                                                     double constant) const {
    // The multiplier is passed through unchanged. For example, multiplier 0.75 and constant 10
    // give this = 0.75 × anchor + 10.
    return make(LayoutRelation::equal, &anchor, multiplier, constant);
}

std::shared_ptr<LayoutConstraint> LayoutDimension::constraintGreaterThanOrEqualTo(const LayoutDimension& anchor,
                                                                                  double multiplier,
                                                                                  double constant) const {
    return make(LayoutRelation::greaterThanOrEqual, &anchor, multiplier, constant);
}

std::shared_ptr<LayoutConstraint> LayoutDimension::constraintLessThanOrEqualTo(const LayoutDimension& anchor,
                                                                               double multiplier,
                                                                               double constant) const {
    return make(LayoutRelation::lessThanOrEqual, &anchor, multiplier, constant);
}

std::shared_ptr<LayoutConstraint> LayoutDimension::constraintEqualToConstant(double constant) const {
    // The null second anchor is what marks a constant-only constraint.
    // LayoutConstraint::description then prints only the number.
    return make(LayoutRelation::equal, nullptr, 1, constant);
}

std::shared_ptr<LayoutConstraint> LayoutDimension::constraintGreaterThanOrEqualToConstant(double constant) const {
    return make(LayoutRelation::greaterThanOrEqual, nullptr, 1, constant);
}

std::shared_ptr<LayoutConstraint> LayoutDimension::constraintLessThanOrEqualToConstant(double constant) const {
    return make(LayoutRelation::lessThanOrEqual, nullptr, 1, constant);
}

// --- The anchors of a view (declared in View.h) ---

LayoutXAxisAnchor View::leadingAnchor() { return {LayoutItem(*this), LayoutAttribute::leading}; }
// Each call builds a new anchor value. Two anchors of the same view still compare equal through
// their item key, because LayoutItem equality compares the pointer.
LayoutXAxisAnchor View::trailingAnchor() { return {LayoutItem(*this), LayoutAttribute::trailing}; }
LayoutXAxisAnchor View::leftAnchor() { return {LayoutItem(*this), LayoutAttribute::left}; }
LayoutXAxisAnchor View::rightAnchor() { return {LayoutItem(*this), LayoutAttribute::right}; }
LayoutXAxisAnchor View::centerXAnchor() { return {LayoutItem(*this), LayoutAttribute::centerX}; }
LayoutYAxisAnchor View::topAnchor() { return {LayoutItem(*this), LayoutAttribute::top}; }
LayoutYAxisAnchor View::bottomAnchor() { return {LayoutItem(*this), LayoutAttribute::bottom}; }
LayoutYAxisAnchor View::centerYAnchor() { return {LayoutItem(*this), LayoutAttribute::centerY}; }
LayoutYAxisAnchor View::firstBaselineAnchor() { return {LayoutItem(*this), LayoutAttribute::firstBaseline}; }
LayoutYAxisAnchor View::lastBaselineAnchor() { return {LayoutItem(*this), LayoutAttribute::lastBaseline}; }
LayoutDimension View::widthAnchor() { return {LayoutItem(*this), LayoutAttribute::width}; }
LayoutDimension View::heightAnchor() { return {LayoutItem(*this), LayoutAttribute::height}; }

}  // namespace kit
