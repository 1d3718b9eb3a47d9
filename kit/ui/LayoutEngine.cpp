/*
 * Solves the constraints of each view tree with a linear solver and writes the solution back as
 * frames. A Tree hangs on the topmost view's layoutEngineData, or lives on the stack while a size
 * is being fitted. Hook functions feed layoutSubviews, constraint changes, removals and fitting
 * requests into it. When the tree is marked dirty, a pass first reconciles the items and installed
 * constraints with the current view tree and indexes them parent-first. It then moves the held
 * constants that follow bounds, frames, safe-area insets and intrinsic sizes, re-solves, and
 * writes frames to free views and guides. A required constraint that cannot be added is re-added
 * at a broken priority with a warning, and it is tried again after removals or constant changes.
 */
#include "kit/ui/LayoutEngine.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kit/foundation/Console.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/LayoutGuide.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Solver.h"
#include "kit/ui/View.h"

namespace kit {

namespace sv = solver;

namespace {

// Priority levels below every priority a constraint can have (1…1000): a broken required
// constraint still pulls a little, and the fallbacks make open frames deterministic.
constexpr double kBrokenPriority = 0.5;
// This sits below kBrokenPriority, so a broken required constraint still outweighs the fallbacks
// that pin undetermined frames.
constexpr double kFallbackPriority = 0.25;
// Ambiguity is judged by the priorities constraints can have.
constexpr double kLowestPriority = 1;

sv::Strength strengthFor(double priority) {
    // Any priority of 1000 or more becomes required. Lower priorities pass their number straight
    // to the solver.
    if (priority >= 1000) return sv::Strength::required();
    return sv::Strength::withPriority(priority);
}

sv::RelationalOperator operatorFor(LayoutRelation r) {
    switch (r) {
    case LayoutRelation::lessThanOrEqual: return sv::RelationalOperator::lessThanOrEqual;
    case LayoutRelation::greaterThanOrEqual: return sv::RelationalOperator::greaterThanOrEqual;
    case LayoutRelation::equal: break;
    }
    return sv::RelationalOperator::equal;
}

// The frame of an item in the coordinate space of the tree's topmost view; for a scroll view also
// the size of its content area (cw × ch from the same origin).
struct Vars {
    // Each item has six variables. cw and ch take part only when the item is a scroll view whose
    // content area is constrained.
    sv::Variable x, y, w, h, cw, ch;
};

// `content`: the edges and centre of a scroll view's content area rather than of its frame.
sv::Expression anchorExpression(const Vars& v, LayoutAttribute a, bool content = false) {
    // The content area shares the frame's origin. Only its width and height differ, so x and y are
    // used in both cases.
    const sv::Variable& w = content ? v.cw : v.w;
    const sv::Variable& h = content ? v.ch : v.h;
    switch (a) {
    case LayoutAttribute::left:
    case LayoutAttribute::leading: return v.x;
    case LayoutAttribute::right:
    // For example, x 10 and width 100 put the trailing edge at 110.
    case LayoutAttribute::trailing: return v.x + w;
    case LayoutAttribute::top: return v.y;
    case LayoutAttribute::bottom:
    case LayoutAttribute::firstBaseline:
    // Both baselines are the bottom edge, so firstBaseline and lastBaseline of one view always
    // solve to the same value.
    case LayoutAttribute::lastBaseline: return v.y + h;
    case LayoutAttribute::centerX: return v.x + w * 0.5;
    case LayoutAttribute::centerY: return v.y + h * 0.5;
    case LayoutAttribute::width: return v.w;
    case LayoutAttribute::height: return v.h;
    case LayoutAttribute::notAnAttribute: break;
    }
    // This constant zero is only a fallback. reconcile marks constraints with notAnAttribute as
    // invalid and never builds them.
    return 0.0;
}

bool isXAxis(LayoutAttribute a) {
    switch (a) {
    case LayoutAttribute::left:
    case LayoutAttribute::right:
    case LayoutAttribute::leading:
    case LayoutAttribute::trailing:
    case LayoutAttribute::centerX: return true;
    default: return false;
    }
}

bool isDimension(LayoutAttribute a) { return a == LayoutAttribute::width || a == LayoutAttribute::height; }

// Whether `anchor` is an edge or centre of a scroll view that the constraint relates to a view
// inside it: such constraints place content in the scroll view's content area, whose size they
// decide (the scroll view's contentSize), as opposed to its visible frame.
bool onScrollContent(const LayoutAnchor& anchor, const std::optional<LayoutAnchor>& other) {
    View* s = anchor.item().view();
    // Dimensions never bind to the content area. The other anchor's owner must lie strictly inside
    // the scroll view, so a constraint from the scroll view to itself or to an outside view uses
    // its frame.
    if (!s || !other || isDimension(anchor.attribute()) || !dynamic_cast<ScrollView*>(s)) return false;
    View* o = other->item().owningView();
    return o && o != s && o->isDescendantOf(s);
}

bool scalesPosition(const LayoutConstraint& c) {
    // Only positions with a multiplier other than 1 are shifted to the holder's origin. Dimension
    // ratios such as width == 0.5 × width are used as they are.
    return c.secondAnchor() && c.multiplier() != 1 && !isDimension(c.firstAnchor().attribute());
}

// Solver noise (1e-13 and the like) is removed so that whole-point layouts come out exact.
double clean(double v) {
    double r = std::round(v);
    // For example, 99.9999999999 becomes 100, while 99.5 is kept. A result of -0.0 is returned as
    // plain 0.
    if (std::fabs(v - r) < 1e-9) return r == 0 ? 0.0 : r;
    return v;
}

void warnUnsatisfiable(const std::string& what) {
    kit::print("Unable to simultaneously satisfy constraints. Will attempt to recover by breaking constraint " + what);
}

View* topmost(View* v) {
    while (v->superview()) v = v->superview();
    return v;
}

bool isInside(const View* v, const View* root) { return v == root || v->isDescendantOf(root); }

// The mode decides which constraints createItem gives an item, and whether applyFrame writes its
// frame.
enum class Mode {
    top,       // the tree's topmost view: fixed at its bounds
    fitRoot,   // the view being measured by systemLayoutSizeFitting
    held,      // translates its autoresizing mask: keeps its frame
    free,      // framed by constraints
    safeArea,  // a safe-area guide: its owner's bounds inset by the safe area
    guide,     // any other guide: framed by constraints
};

// A constraint whose constant the engine moves (frames, bounds, insets). Required, unless it
// had to be broken.
struct Hold {
    // The solver keeps the equality as lhs − value == 0, so moving the hold means setting the
    // solver constant to −value.
    sv::Constraint constraint;
    double value = 0;
    bool broken = false;
    const char* attribute = "";
    const char* reason = "";
};

std::string number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

struct Item {
    View* view = nullptr;
    LayoutGuide* guide = nullptr;
    const void* parent = nullptr;
    // This points into `items`. index() sets it again after every change of the map's structure,
    // before any solvedFrame call reads it.
    Item* parentItem = nullptr;  // resolved after every reconcile
    Mode mode = Mode::free;
    Vars vars;
    std::vector<Hold> holds;
    std::vector<sv::Constraint> fixed;  // fallbacks and other constraints that never change
    // Index 0 is the horizontal axis and index 1 the vertical axis. An invalid constraint means
    // the axis has no intrinsic size.
    sv::Constraint hug[2], resist[2];
    // -1 means no intrinsic size has been read. updateIntrinsic treats any negative value as none.
    double intrinsic[2] = {-1, -1};
    float hugPriority[2] = {0, 0}, resistPriority[2] = {0, 0};
    bool intrinsicDirty = true;
    bool warnedAmbiguous = false;
    bool ambiguous = false;
    // Comparing with this lets applyFrame skip views whose solution did not move, so frames set in
    // code since then survive.
    std::optional<Rect> applied;  // the solved frame last written to the view
    // A scroll view whose content area constraints decide (see onScrollContent).
    bool content = false;
    // These are true only for axes that a trailing, bottom, centre or baseline anchor of the
    // content area ties to its content.
    bool derives[2] = {false, false};  // content width / height is set from the solution
    sv::Constraint contentFallback[2];
    std::optional<Size> contentApplied;
};

struct Installed {
    std::shared_ptr<LayoutConstraint> constraint;
    // Installed entries for constraints whose items are dead or outside the tree still exist, so
    // they are counted, but they add nothing to the solver.
    sv::Constraint solverConstraint;  // invalid when the constraint is skipped (a dead item)
    double constant = 0;
    float priority = 1000;
    bool broken = false;
    // retry walks broken constraints by this serial, so the earliest installed gets back to
    // required first.
    uint64_t serial = 0;  // install order, for a deterministic retry order
    const View* listedIn = nullptr;  // the view whose constraints() list holds it
};

const void* keyOf(const LayoutItem& item) { return item.key(); }

Rect frameOf(const View& v) {
    // Frames come from centre and bounds, which a transform leaves alone.
    Rect b = v.bounds();
    Point c = v.center();
    // For example, centre (50, 40) with bounds 100 × 20 gives the frame (0, 30, 100, 20).
    return Rect(c.x - b.width() / 2, c.y - b.height() / 2, b.width(), b.height());
}

}  // namespace

// One solver state per topmost view. Items are keyed by the view or guide pointer, and installed
// user constraints are keyed by constraint pointer.
struct LayoutEngine::Tree {
    View* root = nullptr;
    bool fitting = false;
    Size target;
    // Index 0 is horizontal and index 1 vertical. These are used only by the fitRoot item's size
    // constraints.
    float fittingPriority[2] = {LayoutPriority::fittingSizeLevel, LayoutPriority::fittingSizeLevel};
    bool dirty = true;
    sv::Solver solver;
    std::unordered_map<const void*, Item> items;
    std::vector<const void*> order;  // parents before children
    std::unordered_map<const LayoutConstraint*, Installed> installed;
    std::unordered_map<const View*, size_t> listed;  // installed constraints by the view listing them
    std::vector<Item*> ordered;  // the items of `order`
    std::vector<Item*> inputs;   // items whose constants follow the view system (frames, insets)
    bool intrinsicDirty = false; // some item's intrinsic size is to be read again
    bool framesCurrent = false;  // every frame shows the current solution
    bool pendingSolve = false;   // the solver changed outside a pass
    bool busy = false;           // inside pass(): frames being written call back into views
    bool retryBroken = false;    // something was removed or moved: broken constraints may fit again
    uint64_t serials = 0;
    // applyFrames compares this before and after each frame write. A change means a view reacted
    // by altering the tree.
    uint64_t structure = 0;      // bumped whenever items come or go
    Statistics stats;
    bool changed = false;

    // --- Items ---

    static Vars makeVars() {
        // Fresh variables per item. The names are shared labels and are not unique across items.
        return Vars{sv::Variable("x"), sv::Variable("y"), sv::Variable("w"), sv::Variable("h"), sv::Variable("cw"),
                    sv::Variable("ch")};
    }

    std::string itemName(const Item& item) const {
        return item.view ? LayoutItem(*item.view).description() : LayoutItem(*item.guide).description();
    }

    std::string holdName(const Item& item, const Hold& h) const {
        return itemName(item) + "." + h.attribute + " == " + number(h.value) + " (" + h.reason + ")";
    }

    // The hold is tried as required first. If the solver rejects it, it is re-added at
    // kBrokenPriority and marked broken, so retry can restore it later. While fitting, no warning
    // is printed.
    void addHold(Item& item, const sv::Expression& lhs, double value, const char* attribute, const char* reason) {
        Hold h;
        h.value = value;
        h.attribute = attribute;
        h.reason = reason;
        h.constraint = sv::Constraint(lhs, sv::RelationalOperator::equal, value);
        if (!solver.addConstraint(h.constraint).ok()) {
            if (!fitting) warnUnsatisfiable(holdName(item, h));
            h.constraint = sv::Constraint(lhs, sv::RelationalOperator::equal, value, sv::Strength::withPriority(kBrokenPriority));
            solver.addConstraint(h.constraint);
            h.broken = true;
        }
        item.holds.push_back(std::move(h));
        changed = true;
    }

    // Equal values return before touching the solver. If the new constant does not fit, the hold
    // is rebuilt from its stored expression with the new constant folded in, at broken priority.
    void moveHold(const Item& item, Hold& h, double value) {
        if (h.value == value) return;
        h.value = value;
        changed = true;
        if (solver.setConstant(h.constraint, -value).ok()) return;
        if (!fitting) warnUnsatisfiable(holdName(item, h));
        solver.removeConstraint(h.constraint);
        sv::Expression e = h.constraint.expression();
        e.constant = -value;
        h.constraint = sv::Constraint(e, sv::RelationalOperator::equal, 0.0, sv::Strength::withPriority(kBrokenPriority));
        solver.addConstraint(h.constraint);
        h.broken = true;
    }

    // Fixed constraints never change. They leave the solver only with their item in removeItem.
    void addFixed(Item& item, const sv::Constraint& c) {
        solver.addConstraint(c);
        item.fixed.push_back(c);
        changed = true;
    }

    const Vars* parentVars(const Item& item) const {
        auto it = items.find(item.parent);
        return it == items.end() ? nullptr : &it->second.vars;
    }

    // When `keep` is passed, an item that changed mode or parent reuses its old variables.
    // Installed user constraints built on those variables then still act on it.
    void createItem(const void* key, View* view, LayoutGuide* guide, const void* parent, Mode mode, const Vars* keep) {
        Item& item = items[key];
        item.view = view;
        item.guide = guide;
        item.parent = parent;
        item.mode = mode;
        item.vars = keep ? *keep : makeVars();
        const Vars& v = item.vars;
        const Vars* p = parentVars(item);
        auto fallback = sv::Strength::withPriority(kFallbackPriority);
        switch (mode) {
        // The topmost view sits at the origin, and its size follows its bounds through holds 2 and
        // 3 that updateInputs moves.
        case Mode::top: {
            Rect b = view->bounds();
            addHold(item, v.x, 0, "left", "bounds");
            addHold(item, v.y, 0, "top", "bounds");
            addHold(item, v.w, b.width(), "width", "bounds");
            addHold(item, v.h, b.height(), "height", "bounds");
            break;
        }
        // Position is fixed at 0, 0. The size is pulled toward the target at the fitting
        // priorities, so below required it is only a preference the constraints can override.
        case Mode::fitRoot:
            addFixed(item, sv::Constraint(v.x, sv::RelationalOperator::equal, 0.0));
            addFixed(item, sv::Constraint(v.y, sv::RelationalOperator::equal, 0.0));
            addFixed(item, sv::Constraint(v.w, sv::RelationalOperator::equal, target.width,
                                          strengthFor(fittingPriority[0])));
            addFixed(item, sv::Constraint(v.h, sv::RelationalOperator::equal, target.height,
                                          strengthFor(fittingPriority[1])));
            break;
        // Relative to the parent's variables. needView creates parents first, so p exists here.
        // For example, frame minX 30 keeps x − parent x at 30.
        case Mode::held: {
            Rect f = frameOf(*view);
            addHold(item, v.x - p->x, f.minX(), "minX", "autoresizing mask");
            addHold(item, v.y - p->y, f.minY(), "minY", "autoresizing mask");
            addHold(item, v.w, f.width(), "width", "autoresizing mask");
            addHold(item, v.h, f.height(), "height", "autoresizing mask");
            break;
        }
        // For example, insets of 44 at the top and 34 at the bottom keep the guide 44 below its
        // owner's top and 78 shorter than the owner.
        case Mode::safeArea: {
            EdgeInsets e = guide->owningView()->safeAreaInsets();
            addHold(item, v.x - p->x, e.left, "left", "safe area");
            addHold(item, v.y - p->y, e.top, "top", "safe area");
            addHold(item, v.w - p->w, -(e.left + e.right), "width", "safe area");
            addHold(item, v.h - p->h, -(e.top + e.bottom), "height", "safe area");
            break;
        }
        case Mode::free:
        case Mode::guide:
            // These fallbacks at kFallbackPriority pin anything the constraints leave open to the
            // parent's origin and zero size, so unconstrained frames come out the same every pass.
            addFixed(item, sv::Constraint(v.x - p->x, sv::RelationalOperator::equal, 0.0, fallback));
            addFixed(item, sv::Constraint(v.y - p->y, sv::RelationalOperator::equal, 0.0, fallback));
            addFixed(item, sv::Constraint(v.w, sv::RelationalOperator::equal, 0.0, fallback));
            addFixed(item, sv::Constraint(v.h, sv::RelationalOperator::equal, 0.0, fallback));
            break;
        }
        item.intrinsicDirty = true;
        // An item re-created under an existing key keeps its place in `order`.
        if (std::find(order.begin(), order.end(), key) == order.end()) order.push_back(key);
    }

    // Removes the item's own constraints; returns its variables (for a re-created item).
    Vars removeItem(const void* key) {
        auto it = items.find(key);
        // The variables are copied out before the erase so reconcile can pass them to createItem.
        Vars v = it->second.vars;
        Item& item = it->second;
        for (auto& h : item.holds) solver.removeConstraint(h.constraint);
        for (auto& c : item.fixed) solver.removeConstraint(c);
        for (int a = 0; a < 2; ++a) {
            if (item.hug[a].isValid()) solver.removeConstraint(item.hug[a]);
            if (item.resist[a].isValid()) solver.removeConstraint(item.resist[a]);
            if (item.contentFallback[a].isValid()) solver.removeConstraint(item.contentFallback[a]);
        }
        items.erase(it);
        // Bumping `structure` lets applyFrames notice that the tree changed under it.
        ++structure;
        changed = true;
        // Removing constraints may free room, so broken required constraints are tried again next
        // pass.
        retryBroken = true;
        return v;
    }

    bool hasIntrinsicSize(const Item& item) const {
        // Only free views and the fitting root get intrinsic constraints. Held views keep their
        // frames and guides have none.
        return item.view && (item.mode == Mode::free || item.mode == Mode::fitRoot);
    }

    // Per axis, hugging adds size <= intrinsic at the hugging priority, and resistance adds size
    // >= intrinsic at the resistance priority. If only the value changed, both constants move in
    // place. If a priority changed, both constraints are rebuilt. A negative value removes them.
    void updateIntrinsic(Item& item) {
        item.intrinsicDirty = false;
        if (!hasIntrinsicSize(item)) return;
        View& view = *item.view;
        Size s = view.intrinsicContentSize();
        for (int a = 0; a < 2; ++a) {
            auto axis = a == 0 ? LayoutAxis::horizontal : LayoutAxis::vertical;
            double value = a == 0 ? s.width : s.height;
            float hug = view.contentHuggingPriority(axis);
            float resist = view.contentCompressionResistancePriority(axis);
            const sv::Variable& var = a == 0 ? item.vars.w : item.vars.h;
            bool has = item.hug[a].isValid();
            bool wants = value >= 0;
            if (has && wants && hug == item.hugPriority[a] && resist == item.resistPriority[a]) {
                if (value != item.intrinsic[a]) {
                    item.intrinsic[a] = value;
                    // The stored constant is −value because the solver keeps size − value.
                    changeConstant(item.hug[a], -value, item, "content hugging");
                    changeConstant(item.resist[a], -value, item, "compression resistance");
                }
                continue;
            }
            if (has) {
                solver.removeConstraint(item.hug[a]);
                solver.removeConstraint(item.resist[a]);
                // Both slots are reset to invalid constraints so removeItem does not remove them
                // twice.
                item.hug[a] = item.resist[a] = sv::Constraint();
                changed = true;
            }
            item.intrinsic[a] = value;
            // A view that reports no intrinsic size on this axis keeps no hugging or resistance
            // constraint.
            if (!wants) continue;
            item.hugPriority[a] = hug;
            item.resistPriority[a] = resist;
            item.hug[a] = addOrBreak(sv::Constraint(var, sv::RelationalOperator::lessThanOrEqual, value, strengthFor(hug)),
                                     item, "content hugging");
            item.resist[a] = addOrBreak(
                sv::Constraint(var, sv::RelationalOperator::greaterThanOrEqual, value, strengthFor(resist)), item,
                "compression resistance");
        }
    }

    // `what`: the kind of constraint of `item` (content hugging, compression resistance).
    sv::Constraint addOrBreak(const sv::Constraint& c, const Item& item, const char* what) {
        changed = true;
        if (solver.addConstraint(c).ok()) return c;
        if (!fitting) warnUnsatisfiable(itemName(item) + " " + what + " (" + number(-c.expression().constant) + ")");
        // The expression already carries the constant, so the lowered copy compares against 0.
        // Only its strength changes, to kBrokenPriority.
        sv::Constraint lowered(c.expression(), c.op(), 0.0, sv::Strength::withPriority(kBrokenPriority));
        solver.addConstraint(lowered);
        return lowered;
    }

    // Moves a non-user constraint's constant; a required one that no longer fits is broken.
    void changeConstant(sv::Constraint& c, double constant, const Item& item, const char* what) {
        changed = true;
        // In-place change first. On failure the constraint is rebuilt with the same operator and
        // strength through addOrBreak, which breaks it if it still does not fit.
        if (solver.setConstant(c, constant).ok()) return;
        solver.removeConstraint(c);
        sv::Expression e = c.expression();
        e.constant = constant;
        c = addOrBreak(sv::Constraint(e, c.op(), 0.0, c.strength()), item, what);
    }

    // --- User constraints ---

    const Vars* varsOf(const LayoutItem& item) const {
        // Returns null when the item has no entry. Only valid constraints, whose items reconcile
        // has created, are built from these.
        auto it = items.find(keyOf(item));
        return it == items.end() ? nullptr : &it->second.vars;
    }

    sv::Constraint makeSolverConstraint(const LayoutConstraint& c, sv::Strength strength) const {
        const Vars* a = varsOf(c.firstAnchor().item());
        sv::Expression lhs = anchorExpression(*a, c.firstAnchor().attribute(),
                                              onScrollContent(c.firstAnchor(), c.secondAnchor()));
        sv::Expression rhs = c.constant();
        if (c.secondAnchor()) {
            const Vars* b = varsOf(c.secondAnchor()->item());
            sv::Expression second = anchorExpression(*b, c.secondAnchor()->attribute(),
                                                     onScrollContent(*c.secondAnchor(), c.firstAnchor()));
            if (scalesPosition(c)) {
                // A multiplied position is measured from the origin of the view that holds the
                // constraint (centerX == 0.5 × trailing puts a view at a quarter of its width).
                const Vars* h = c.holder() ? varsOf(LayoutItem(*c.holder())) : nullptr;
                if (h) {
                    sv::Expression origin = isXAxis(c.firstAnchor().attribute()) ? h->x : h->y;
                    lhs = lhs - origin;
                    second = second - origin;
                }
            }
            // With no second anchor, rhs stays the bare constant.
            rhs = second * c.multiplier() + c.constant();
        }
        return sv::Constraint(lhs, operatorFor(c.relation()), rhs, strength);
    }

    void install(const std::shared_ptr<LayoutConstraint>& c, bool valid, const View* listedIn) {
        Installed in;
        in.listedIn = listedIn;
        // Per-view counts let hookConstraintsChanged compare a view's list length with what is
        // installed without walking the whole tree.
        ++listed[listedIn];
        in.serial = ++serials;
        in.constraint = c;
        in.constant = c->constant();
        in.priority = c->priority();
        // An invalid constraint is recorded and counted but gets no solver constraint, so it adds
        // nothing to the layout.
        if (valid) {
            in.solverConstraint = makeSolverConstraint(*c, strengthFor(in.priority));
            // If the constraint cannot be added at its own priority, it is rebuilt at
            // kBrokenPriority and flagged for retry.
            if (!solver.addConstraint(in.solverConstraint).ok()) {
                if (!fitting) warnUnsatisfiable(c->description());
                in.solverConstraint = makeSolverConstraint(*c, sv::Strength::withPriority(kBrokenPriority));
                solver.addConstraint(in.solverConstraint);
                in.broken = true;
            }
            changed = true;
        }
        installed[c.get()] = std::move(in);
    }

    void uninstall(const LayoutConstraint* c) {
        auto it = installed.find(c);
        if (it == installed.end()) return;
        // Only constraints that were actually in the solver change the layout and trigger a retry
        // of broken ones.
        if (it->second.solverConstraint.isValid()) {
            solver.removeConstraint(it->second.solverConstraint);
            changed = true;
            retryBroken = true;
        }
        auto n = listed.find(it->second.listedIn);
        // The count for a view is dropped at zero, so a missing key means the view lists nothing
        // installed.
        if (n != listed.end() && --n->second == 0) listed.erase(n);
        installed.erase(it);
    }

    void refresh(Installed& in) {
        const LayoutConstraint& c = *in.constraint;
        if (!in.solverConstraint.isValid()) return;
        // A priority change reinstalls the constraint, because its strength is not changed in
        // place. It keeps its listing view but gets a new serial.
        if (c.priority() != in.priority) {
            auto keep = in.constraint;
            const View* listedIn = in.listedIn;
            uninstall(keep.get());
            install(keep, true, listedIn);
            return;
        }
        if (c.constant() == in.constant) return;
        in.constant = c.constant();
        changed = true;
        retryBroken = true;
        // The solver keeps lhs − (multiplier·rhs + constant): its constant is −constant.
        if (solver.setConstant(in.solverConstraint, -c.constant()).ok()) return;
        if (!fitting) warnUnsatisfiable(c.description());
        solver.removeConstraint(in.solverConstraint);
        in.solverConstraint = makeSolverConstraint(c, sv::Strength::withPriority(kBrokenPriority));
        solver.addConstraint(in.solverConstraint);
        in.broken = true;
    }

    // Broken required constraints go back to required where they fit now; the others stay
    // broken (without a second warning).
    void retry() {
        retryBroken = false;
        std::vector<Installed*> broken;
        for (auto& [c, in] : installed)
            if (in.broken && in.solverConstraint.isValid()) broken.push_back(&in);
        std::sort(broken.begin(), broken.end(), [](auto* a, auto* b) { return a->serial < b->serial; });
        for (Installed* in : broken) {
            // Only constraints whose own priority is required are retried.
            if (in->priority < 1000) continue;
            sv::Constraint required = makeSolverConstraint(*in->constraint, sv::Strength::required());
            solver.removeConstraint(in->solverConstraint);
            changed = true;
            if (solver.addConstraint(required).ok()) {
                in->solverConstraint = required;
                in->broken = false;
            } else {
                solver.addConstraint(in->solverConstraint);
            }
        }
        for (Item* item : ordered) {
            for (Hold& h : item->holds) {
                if (!h.broken) continue;
                // The hold's expression already contains −value, so the required form compares it
                // with 0.
                sv::Constraint required(h.constraint.expression(), sv::RelationalOperator::equal, 0.0);
                solver.removeConstraint(h.constraint);
                changed = true;
                if (solver.addConstraint(required).ok()) {
                    h.constraint = required;
                    h.broken = false;
                } else {
                    solver.addConstraint(h.constraint);
                }
            }
        }
    }

    // --- Passes ---

    static void noteScrollContent(const LayoutAnchor& anchor, const std::optional<LayoutAnchor>& other,
                                  std::unordered_map<const View*, std::pair<bool, bool>>& contents) {
        // Right, trailing and centerX edges of the content area decide its width. Bottom, centerY
        // and baselines decide its height. Left and top only place content.
        if (!onScrollContent(anchor, other)) return;
        auto& d = contents[anchor.item().view()];
        switch (anchor.attribute()) {
        case LayoutAttribute::right:
        case LayoutAttribute::trailing:
        case LayoutAttribute::centerX: d.first = true; break;
        case LayoutAttribute::bottom:
        case LayoutAttribute::centerY:
        case LayoutAttribute::firstBaseline:
        case LayoutAttribute::lastBaseline: d.second = true; break;
        default: break;
        }
    }

    static void walk(View* v, std::vector<View*>& out) {
        // Preorder walk: a view comes before its subviews, so parents precede children in `views`.
        out.push_back(v);
        for (const auto& s : v->subviews()) walk(s.get(), out);
    }

    // Brings items and user constraints in line with the tree.
    void reconcile() {
        ++stats.reconciles;
        dirty = false;
        std::vector<View*> views;
        walk(root, views);
        std::unordered_set<const View*> inTree(views.begin(), views.end());

        struct Need {
            View* view;
            LayoutGuide* guide;
            const void* parent;
            Mode mode;
        };
        std::vector<const void*> needOrder;
        std::unordered_map<const void*, Need> needed;
        // The lambda passes itself in so it can recurse. The recursion adds the parent first, so
        // needOrder lists every parent before its children.
        auto needView = [&](View* v, auto& self) -> void {
            if (needed.count(v)) return;
            View* parent = v == root ? nullptr : v->superview();
            if (parent) self(parent, self);
            // The root is top, or fitRoot while fitting. Other views are held if they translate
            // their autoresizing mask, otherwise free.
            Mode mode = v == root ? (fitting ? Mode::fitRoot : Mode::top)
                                  : (v->translatesAutoresizingMaskIntoConstraints() ? Mode::held : Mode::free);
            needed.emplace(v, Need{v, nullptr, parent, mode});
            needOrder.push_back(v);
        };
        // A guide needs its owner's item first, because its constraints are written relative to
        // the parent's variables.
        auto needItem = [&](const LayoutItem& item) {
            View* owner = item.owningView();
            if (item.view()) {
                needView(item.view(), needView);
                return;
            }
            LayoutGuide* g = item.guide();
            if (needed.count(g)) return;
            needView(owner, needView);
            needed.emplace(g, Need{nullptr, g, owner, g->isSafeAreaGuide() ? Mode::safeArea : Mode::guide});
            needOrder.push_back(g);
        };
        auto usable = [&](const LayoutItem& item) {
            // An item counts only if it has an owner and that owner is in this tree. Dead items
            // report no owner.
            View* owner = item.owningView();
            return owner && inTree.count(owner) > 0;
        };

        struct Desired {
            std::shared_ptr<LayoutConstraint> constraint;
            bool valid;
            const View* listedIn;
        };
        std::vector<Desired> desired;
        std::unordered_set<const LayoutConstraint*> wanted;
        std::unordered_map<const View*, std::pair<bool, bool>> contents;  // scroll view → derives w, h
        bool any = false;
        for (View* v : views) {
            // A non-root view that carries tree data from an earlier life as a topmost view drops
            // it here.
            if (!fitting && v != root && v->layoutEngineData) v->layoutEngineData.reset();  // no longer a tree's top
            // Every guide a view lists is given that view as its owner, whether or not constraints
            // refer to it.
            for (const auto& g : v->layoutGuides())
                if (g && g->owningView() != v) g->setOwningView(v);
            // Each view that does not translate its mask gets an item even without constraints,
            // framed by intrinsic size and fallbacks.
            if (v != root && !v->translatesAutoresizingMaskIntoConstraints()) {
                needView(v, needView);
                any = true;
            }
            for (const auto& c : v->constraints()) {
                // `wanted` makes a constraint listed twice count once; only its first listing view
                // is recorded.
                if (!c || !wanted.insert(c.get()).second) continue;
                any = true;
                if (!fitting) LayoutEngine::setHolder(*c, v);  // also tracks items made in constructors
                // Both anchors must have usable items and a real attribute. Otherwise the
                // constraint is installed without a solver constraint.
                bool valid = usable(c->firstAnchor().item()) &&
                             c->firstAnchor().attribute() != LayoutAttribute::notAnAttribute &&
                             (!c->secondAnchor() || (usable(c->secondAnchor()->item()) &&
                                                     c->secondAnchor()->attribute() != LayoutAttribute::notAnAttribute));
                if (valid) {
                    needItem(c->firstAnchor().item());
                    if (c->secondAnchor()) needItem(c->secondAnchor()->item());
                    // A scaled position needs the holder's variables as its origin, so the holder
                    // view gets an item too.
                    if (scalesPosition(*c)) needView(v, needView);
                    noteScrollContent(c->firstAnchor(), c->secondAnchor(), contents);
                    if (c->secondAnchor()) noteScrollContent(*c->secondAnchor(), c->firstAnchor(), contents);
                }
                // Invalid constraints are still recorded so that install keeps them counted.
                desired.push_back(Desired{c, valid, v});
            }
        }
        // A fitted view needs its own item even when no constraint names it.
        if (fitting) needView(root, needView);
        if (!any && !fitting) {
            // Nothing to solve: drop everything (frames stay as set in code).
            if (!items.empty() || !installed.empty()) {
                // Everything is dropped together; frames stay as set in code.
                solver.reset();
                items.clear();
                installed.clear();
                listed.clear();
                order.clear();
            }
            return;
        }

        // Constraints that went away.
        std::vector<const LayoutConstraint*> gone;
        for (auto& [c, in] : installed)
            if (!wanted.count(c)) gone.push_back(c);
        for (auto* c : gone) uninstall(c);

        // Items that went away or changed their role.
        std::unordered_map<const void*, Vars> kept;
        // Reverse order removes children before parents.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            const void* key = *it;
            auto item = items.find(key);
            if (item == items.end()) continue;
            auto n = needed.find(key);
            if (n == needed.end()) {
                removeItem(key);
            } else if (n->second.mode != item->second.mode || n->second.parent != item->second.parent) {
                // A changed role re-creates the item but keeps its variables, so constraints
                // already built on them stay attached.
                kept.emplace(key, removeItem(key));
            }
        }
        // Keys of removed items are erased from `order` before new items are created under the
        // same keys.
        order.erase(std::remove_if(order.begin(), order.end(), [&](const void* k) { return !items.count(k); }),
                    order.end());
        // New items, parents first; the order follows the tree.
        for (const void* key : needOrder) {
            if (items.count(key)) continue;
            const Need& n = needed.at(key);
            auto k = kept.find(key);
            createItem(key, n.view, n.guide, n.parent, n.mode, k == kept.end() ? nullptr : &k->second);
        }
        // From here `order` follows the tree exactly.
        order = needOrder;

        // Content areas of scroll views: sized by their constraints, else at zero.
        for (const void* key : order) {
            Item& item = items.at(key);
            auto n = item.view ? contents.find(item.view) : contents.end();
            bool wants = n != contents.end();
            // A scroll view whose content becomes constrained gets fallbacks that hold both
            // content sizes at zero until constraints decide them.
            if (wants && !item.content) {
                auto fallback = sv::Strength::withPriority(kFallbackPriority);
                item.contentFallback[0] = sv::Constraint(item.vars.cw, sv::RelationalOperator::equal, 0.0, fallback);
                item.contentFallback[1] = sv::Constraint(item.vars.ch, sv::RelationalOperator::equal, 0.0, fallback);
                for (auto& c : item.contentFallback) solver.addConstraint(c);
                changed = true;
            } else if (!wants && item.content) {
                for (auto& c : item.contentFallback) {
                    solver.removeConstraint(c);
                    c = sv::Constraint();
                }
                item.contentApplied.reset();
                changed = true;
            }
            item.content = wants;
            // `n` is dereferenced only when `wants` is true.
            item.derives[0] = wants && n->second.first;
            item.derives[1] = wants && n->second.second;
        }

        // Constraints that are new, or whose constant or priority changed.
        for (auto& [c, valid, listedIn] : desired) {
            auto it = installed.find(c.get());
            if (it == installed.end()) {
                install(c, valid, listedIn);
            } else if (it->second.solverConstraint.isValid() != valid || it->second.listedIn != listedIn) {
                uninstall(c.get());
                install(c, valid, listedIn);
            } else {
                refresh(it->second);
            }
        }
        // New or changed items are checked for ambiguity in the next solve.
        checkAmbiguity = true;
    }
    bool checkAmbiguity = false;

    void index() {
        // Rebuilding the pointer lists invalidates old Item pointers, so `structure` is bumped.
        ++structure;
        ordered.clear();
        inputs.clear();
        for (const void* key : order) {
            Item& item = items.at(key);
            auto p = items.find(item.parent);
            item.parentItem = p == items.end() ? nullptr : &p->second;
            ordered.push_back(&item);
            // Top views, held views and safe-area guides take their constants from the view
            // system. updateInputs reads them every round.
            if (item.mode == Mode::top || item.mode == Mode::held || item.mode == Mode::safeArea) inputs.push_back(&item);
            if (item.intrinsicDirty) intrinsicDirty = true;
        }
    }

    // Moves the constants that follow frames, bounds, insets and intrinsic sizes.
    void updateInputs() {
        if (intrinsicDirty) {
            intrinsicDirty = false;
            for (Item* item : ordered)
                if (item->intrinsicDirty) updateIntrinsic(*item);
        }
        for (Item* ip : inputs) {
            Item& item = *ip;
            switch (item.mode) {
            case Mode::top: {
                Rect b = item.view->bounds();
                // Holds keep the order createItem added them in: 0 x, 1 y, 2 width, 3 height. The
                // top view's origin never moves.
                moveHold(item, item.holds[2], b.width());
                moveHold(item, item.holds[3], b.height());
                break;
            }
            case Mode::held: {
                Rect f = frameOf(*item.view);
                moveHold(item, item.holds[0], f.minX());
                moveHold(item, item.holds[1], f.minY());
                moveHold(item, item.holds[2], f.width());
                moveHold(item, item.holds[3], f.height());
                break;
            }
            case Mode::safeArea: {
                EdgeInsets e = item.guide->owningView()->safeAreaInsets();
                moveHold(item, item.holds[0], e.left);
                moveHold(item, item.holds[1], e.top);
                moveHold(item, item.holds[2], -(e.left + e.right));
                moveHold(item, item.holds[3], -(e.top + e.bottom));
                break;
            }
            default: break;
            }
        }
    }

    // Converts to the parent's space. For example, parent x 20 and item x 50 give minX 30. An item
    // without a parent stays in topmost coordinates.
    Rect solvedFrame(const Item& item) const {
        const Vars& v = item.vars;
        const Vars* p = item.parentItem ? &item.parentItem->vars : nullptr;
        double px = p ? p->x.value() : 0, py = p ? p->y.value() : 0;
        return Rect(clean(v.x.value() - px), clean(v.y.value() - py), clean(v.w.value()), clean(v.h.value()));
    }

    void applyContentSize(Item& item) {
        if (!item.derives[0] && !item.derives[1]) return;
        auto* scroll = dynamic_cast<ScrollView*>(item.view);
        if (!scroll) return;
        Size solved{clean(item.vars.cw.value()), clean(item.vars.ch.value())};
        // The content size is written only when the solved size differs from the last written one.
        if (item.contentApplied == solved) return;
        item.contentApplied = solved;
        Size size = scroll->contentSize();
        if (item.derives[0]) size.width = solved.width;
        if (item.derives[1]) size.height = solved.height;
        // Only the derived axes are overwritten; the other axis keeps what code set.
        if (size != scroll->contentSize()) scroll->setContentSize(size);
    }

    // Only free views and guides are written. Top and held views are inputs, and the fitting root
    // is never applied.
    void applyFrame(Item& item) {
        if (item.content) applyContentSize(item);
        if (item.mode == Mode::free) {
            Rect f = solvedFrame(item);
            // Written only when its own solution moved: a frame that code set since (a scroll view
            // zooming its content) stays while the constraints say the same.
            if (item.applied == f) return;
            item.applied = f;
            View& view = *item.view;
            Rect b = view.bounds();
            // The frame is written as bounds size and centre, so a view's transform is left
            // untouched.
            if (b.size != f.size) view.setBounds(Rect(b.origin, f.size));
            Point c{f.midX(), f.midY()};
            if (view.center() != c) view.setCenter(c);
        } else if (item.guide) {
            // Guides receive a layout frame in their owner's space, since the owner is their
            // parent item.
            LayoutEngine::setLayoutFrame(*item.guide, solvedFrame(item));
        }
    }

    // Writes the frames whose solution changed (after any change of the solver).
    void applyFrames() {
        // Returns early when no solve happened since the last write.
        if (framesCurrent) return;
        uint64_t before = structure;
        framesCurrent = true;
        for (Item* item : ordered) {
            applyFrame(*item);
            // Frame writes call back into views. If one of them removed items, the loop stops
            // because `ordered` may now point at erased items.
            if (structure != before) {
                // A view reacting to its new frame changed the tree: finish in a later pass.
                framesCurrent = false;
                dirty = true;
                return;
            }
        }
    }

    void reportAmbiguity() {
        // Ambiguity is checked once per reconcile. Each item is reported at most once for the life
        // of the tree.
        checkAmbiguity = false;
        for (Item* ip : ordered) {
            Item& item = *ip;
            // Only items framed by constraints can be ambiguous. Held, top and safe-area items are
            // fixed by holds.
            if (item.mode != Mode::free && item.mode != Mode::guide) continue;
            const Vars& v = item.vars;
            item.ambiguous = solver.isAmbiguous(v.x, kLowestPriority) || solver.isAmbiguous(v.y, kLowestPriority) ||
                             solver.isAmbiguous(v.w, kLowestPriority) || solver.isAmbiguous(v.h, kLowestPriority);
            if (item.ambiguous && !item.warnedAmbiguous) {
                item.warnedAmbiguous = true;
                kit::print("Layout is ambiguous for " + itemName(item) +
                           ": its position or size is not determined by its constraints.");
            }
        }
    }

    // A layout pass over the tree; `requester` is the view whose layoutSubviews asked.
    void pass(View* requester) {
        // A nested call returns at once. The outer pass's later rounds pick up what the inner one
        // would have done.
        if (busy) return;  // a view laid out again from inside this pass: the outer pass finishes
        busy = true;
        // The guard object clears `busy` on every return path.
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{busy};
        ++stats.passes;
        // A non-root view asking for layout on a clean tree is checked for changes that no hook
        // reports.
        if (!dirty && requester && requester != root) {
            // Things the view system does not announce: a subtree with constraints that joined
            // the tree, a view that stopped translating its mask before it was added.
            if (requester->layoutEngineData) dirty = true;
            else if (!requester->translatesAutoresizingMaskIntoConstraints() && !items.count(requester)) dirty = true;
            else
                for (const auto& c : requester->constraints())
                    if (c && !installed.count(c.get())) {
                        dirty = true;
                        break;
                    }
        }
        // Solver edits made by constraintDidChange between passes count as a change, so this pass
        // re-solves.
        changed = pendingSolve;
        pendingSolve = false;
        if (dirty) {
            reconcile();
            index();
        }
        // A tree with no items has nothing to solve or write.
        if (items.empty()) return;
        if (retryBroken) retry();
        // At most three rounds: frame writes can move bounds, held frames or insets, which
        // updateInputs reads in the next round. Later rounds stop as soon as nothing changed.
        for (int round = 0; round < 3; ++round) {
            updateInputs();
            if (!changed && round > 0) break;
            if (changed) {
                ++stats.solves;
                solver.updateVariables();
                framesCurrent = false;
            }
            if (checkAmbiguity && !fitting) reportAmbiguity();
            // Fitting returns after the first solve without writing any frame.
            if (fitting) return;
            applyFrames();
            // New frames can move safe-area insets of the views they frame: settle them.
            changed = false;
        }
    }
};

namespace {

std::shared_ptr<LayoutEngine::Tree> treeOf(View& top, bool create) {
    // layoutEngineData is type-erased. Only topmost views created through this function hold a
    // Tree.
    auto tree = std::static_pointer_cast<LayoutEngine::Tree>(top.layoutEngineData);
    if (!tree && create) {
        tree = std::make_shared<LayoutEngine::Tree>();
        tree->root = &top;
        top.layoutEngineData = tree;
    }
    return tree;
}

void hookLayoutSubviews(View& view) {
    View* top = topmost(&view);
    // Layout is always run on the topmost view's tree, whichever view asked.
    auto tree = treeOf(*top, true);
    tree->pass(&view);
}

void hookConstraintsChanged(View& view) {
    for (const auto& c : view.constraints()) {
        // The holder is recorded for every listed constraint before the tree is consulted, so
        // isActive works even without a tree.
        if (c) LayoutEngine::setHolder(*c, &view);
    }
    auto tree = treeOf(*topmost(&view), false);
    if (!tree) return;
    // Structural news (constraints added or removed, a view that changed its role) make the next
    // pass compare the whole tree; a new intrinsic size or priority only re-reads this view's.
    auto it = tree->items.find(&view);
    bool translates = view.translatesAutoresizingMaskIntoConstraints();
    bool structural = false;
    if (it != tree->items.end()) {
        Mode m = it->second.mode;
        // A view that switched between held and free changes its mode, so its item must be rebuilt
        // by reconcile.
        if ((m == Mode::held && !translates) || (m == Mode::free && translates)) structural = true;
        it->second.intrinsicDirty = true;
        tree->intrinsicDirty = true;
    } else if (!translates && &view != tree->root) {
        structural = true;
    }
    auto n = tree->listed.find(&view);
    // A count mismatch means constraints were added or removed. Otherwise each listed constraint
    // must be installed under this view.
    if ((n == tree->listed.end() ? 0 : n->second) != view.constraints().size()) structural = true;
    for (size_t i = 0; i < view.constraints().size() && !structural; ++i) {
        auto in = tree->installed.find(view.constraints()[i].get());
        structural = in == tree->installed.end() || in->second.listedIn != &view;
    }
    if (structural) tree->dirty = true;
}

// The view leaves its superview: constraints between its subtree and the rest go, and the old
// tree forgets the subtree now (its views may be destroyed before the next pass).
void hookWillRemoveFromSuperview(View& view) {
    // Tests whether the item's owning view is the leaving view or lies inside it.
    auto inSubtree = [&](const LayoutItem& item) {
        View* owner = item.owningView();
        return owner && isInside(owner, &view);
    };
    for (View* a = view.superview(); a; a = a->superview()) {
        std::vector<std::shared_ptr<LayoutConstraint>> crossing;
        for (const auto& c : a->constraints()) {
            if (!c) continue;
            if (inSubtree(c->firstAnchor().item()) || (c->secondAnchor() && inSubtree(c->secondAnchor()->item())))
                crossing.push_back(c);
        }
        // Deactivating removes the constraint from the ancestor's list, so it stays out when the
        // view joins another tree.
        for (auto& c : crossing) c->setActive(false);
    }
    auto tree = treeOf(*topmost(&view), false);
    if (!tree) return;
    std::vector<const LayoutConstraint*> gone;
    for (auto& [c, in] : tree->installed) {
        const LayoutConstraint& lc = *in.constraint;
        View* holder = lc.holder();
        // A constraint also goes when its holder leaves with the subtree, even if both items stay.
        if ((holder && isInside(holder, &view)) || inSubtree(lc.firstAnchor().item()) ||
            (lc.secondAnchor() && inSubtree(lc.secondAnchor()->item())))
            gone.push_back(c);
    }
    for (auto* c : gone) tree->uninstall(c);
    std::vector<const void*> keys;
    for (const void* key : tree->order) {
        const Item& item = tree->items.at(key);
        // Guide items use their owner, so a guide goes with the view that owns it.
        View* owner = item.view ? item.view : item.guide->owningView();
        if (owner && isInside(owner, &view)) keys.push_back(key);
    }
    // Reverse order removes children before their parents.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) tree->removeItem(*it);
    auto& order = tree->order;
    order.erase(std::remove_if(order.begin(), order.end(), [&](const void* k) { return !tree->items.count(k); }),
                order.end());
    // Re-indexing right away drops pointers to removed items before any pass uses them.
    tree->index();
    tree->dirty = true;
}

std::optional<Size> hookFittingSize(View& view, Size target) {
    std::vector<View*> views;
    LayoutEngine::Tree::walk(&view, views);
    bool any = false;
    // Returns no size when nothing in the subtree has constraints, leaving the view to size
    // itself.
    for (View* v : views) any = any || !v->constraints().empty();
    if (!any) return std::nullopt;
    return LayoutEngine::systemLayoutSizeFitting(view, target);
}

}  // namespace

void LayoutEngine::installHooks() {
    auto& hooks = View::layoutEngineHooks();
    // Repeated calls return here once the hooks point at this engine.
    if (hooks.layoutSubviews == &hookLayoutSubviews) return;
    hooks.layoutSubviews = &hookLayoutSubviews;
    hooks.constraintsChanged = &hookConstraintsChanged;
    hooks.willRemoveFromSuperview = &hookWillRemoveFromSuperview;
    hooks.fittingSize = &hookFittingSize;
}

Size LayoutEngine::systemLayoutSizeFitting(View& view, Size targetSize) {
    return systemLayoutSizeFitting(view, targetSize, LayoutPriority::fittingSizeLevel,
                                   LayoutPriority::fittingSizeLevel);
}

// A fresh tree and solver on the stack for each call, so nothing is cached between calls. The pass
// runs without a requester and writes no frames.
Size LayoutEngine::systemLayoutSizeFitting(View& view, Size targetSize, float horizontalFittingPriority,
                                           float verticalFittingPriority) {
    Tree tree;
    tree.root = &view;
    tree.fitting = true;
    tree.target = targetSize;
    tree.fittingPriority[0] = horizontalFittingPriority;
    tree.fittingPriority[1] = verticalFittingPriority;
    tree.pass(nullptr);
    auto it = tree.items.find(&view);
    // A root without an item answers with its current size.
    if (it == tree.items.end()) return view.bounds().size;
    return Size{clean(it->second.vars.w.value()), clean(it->second.vars.h.value())};
}

bool LayoutEngine::hasAmbiguousLayout(View& view) {
    auto tree = treeOf(*topmost(&view), false);
    if (!tree) return false;
    auto it = tree->items.find(&view);
    // Reports the flag from the last ambiguity check. A view that has no item never counts as
    // ambiguous.
    return it != tree->items.end() && it->second.ambiguous;
}

LayoutEngine::Statistics LayoutEngine::statistics(View& view) {
    auto tree = treeOf(*topmost(&view), false);
    if (!tree) return {};
    Statistics s = tree->stats;
    // Solver counts are read live; the other statistics accumulate for the life of the tree.
    s.solverConstraints = tree->solver.constraintCount();
    s.solverVariables = tree->solver.variableCount();
    return s;
}

void LayoutEngine::setHolder(LayoutConstraint& constraint, View* holder) {
    constraint.holder_ = holder;
    constraint.holderRef_ = holder ? holder->weak_from_this() : std::weak_ptr<View>();
    constraint.holderTracked_ = !constraint.holderRef_.expired();
    // Items made in constructors start tracking here, once their objects may be shared.
    constraint.first_.item_.track();
    if (constraint.second_) constraint.second_->item_.track();
}

// Guides take their layout frame only from here.
void LayoutEngine::setLayoutFrame(LayoutGuide& guide, const Rect& frame) { guide.layoutFrame_ = frame; }

void LayoutEngine::constraintDidChange(LayoutConstraint& constraint) {
    View* holder = constraint.holder();
    if (!holder) return;
    if (auto tree = treeOf(*topmost(holder), false)) {
        // An installed constraint is brought up to date at once; the next pass only reads the
        // solution.
        auto it = tree->installed.find(&constraint);
        // On a clean tree the change is applied to the solver at once. Saving and restoring
        // `changed` keeps this edit apart from any pass in progress and only marks pendingSolve.
        // On a dirty tree, reconcile refreshes the constraint anyway.
        if (it != tree->installed.end() && !tree->dirty) {
            bool was = tree->changed;
            tree->changed = false;
            tree->refresh(it->second);
            tree->pendingSolve = tree->pendingSolve || tree->changed;
            tree->changed = was;
        } else {
            tree->dirty = true;
        }
    }
    // A layout is requested either way, so the next pass writes the new solution.
    holder->setNeedsLayout();
}

}  // namespace kit
