/*
 * Solves systems of linear equalities and inequalities over Variables, where required constraints
 * must hold and non-required ones are satisfied as well as their priority levels and weights
 * allow. Each constraint becomes one row of a simplex tableau kept in solved form, and every
 * change re-optimises from the current basis instead of starting over. Solver's public calls go
 * through Impl: addConstraint and removeConstraint use insert and erase, and setConstant (behind
 * suggestValue and resetStayConstants) shifts a row's constant through applyDelta. Each change is
 * followed by a primal pass and then a dual pass. The insertion order in Impl::order lets a
 * refused change be undone by rebuilding the tableau. Solved values reach the Variable handles
 * only when updateVariables is called.
 */
#include "kit/ui/Solver.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <unordered_map>

namespace kit::solver {

namespace {

// Threshold below which coefficients and constants count as zero; row arithmetic, feasibility
// tests and lexicographic ratio comparisons all use it.
constexpr double kEpsilon = 1.0e-8;

bool nearZero(double v) { return std::fabs(v) < kEpsilon; }

// Ids start at 1 and are shared by all threads; relaxed ordering suffices because only uniqueness
// of each fetched value matters.
std::atomic<uint64_t> nextVariableId{1};

}  // namespace

// --- Variable, Expression, Constraint ---

Variable::Variable() : Variable(std::string()) {}

// Each constructed Variable gets a fresh Data with a new id, and the Solver keys its variable
// table by that id.
Variable::Variable(std::string name) : data_(std::make_shared<Data>()) {
    data_->name = std::move(name);
    data_->id = nextVariableId.fetch_add(1, std::memory_order_relaxed);
}

// Uses the values currently stored in the variables, not solved ones; e.g. 2·x + 3 with x holding
// 4 gives 11. Repeated terms for one variable simply add.
double Expression::value() const {
    double v = constant;
    for (const auto& t : terms) v += t.coefficient * t.variable.value();
    return v;
}

Expression operator*(const Variable& v, double c) { return Expression({{v, c}}, 0); }
Expression operator*(double c, const Variable& v) { return v * c; }

// Scales every term and the constant; e.g. (x + 1)·2 becomes 2x + 2.
Expression operator*(const Expression& e, double c) {
    Expression r = e;
    for (auto& t : r.terms) t.coefficient *= c;
    r.constant *= c;
    return r;
}

Expression operator*(double c, const Expression& e) { return e * c; }
Expression operator/(const Expression& e, double c) { return e * (1.0 / c); }

// Term lists are concatenated without merging; Row::insert later folds repeated variables together
// by adding their coefficients.
Expression operator+(const Expression& a, const Expression& b) {
    Expression r = a;
    r.terms.insert(r.terms.end(), b.terms.begin(), b.terms.end());
    r.constant += b.constant;
    return r;
}

Expression operator-(const Expression& e) { return e * -1.0; }
// a − b is built as a + (−1·b), so x − x keeps two terms that cancel only once turned into a row.
Expression operator-(const Expression& a, const Expression& b) { return a + (-b); }

Constraint::Constraint() = default;

// Every constraint is kept as `expression OP 0` with expression = lhs − rhs; e.g. x <= 10 is
// stored as x − 10 <= 0.
Constraint::Constraint(const Expression& lhs, RelationalOperator op, const Expression& rhs, Strength strength,
                       std::string label)
    : data_(std::make_shared<Data>()) {
    data_->expression = lhs - rhs;
    data_->op = op;
    data_->strength = strength;
    data_->label = std::move(label);
}

// A label wins; otherwise prints terms and constant, e.g. "1*x + -10 <= 0", with unnamed variables
// shown as v<id> and the priority appended for non-required strengths.
std::string Constraint::description() const {
    if (!data_) return "<invalid constraint>";
    if (!data_->label.empty()) return data_->label;
    std::ostringstream s;
    for (const auto& t : data_->expression.terms) {
        s << t.coefficient << "*" << (t.variable.name().empty() ? "v" + std::to_string(t.variable.id())
                                                                : t.variable.name())
          << " + ";
    }
    s << data_->expression.constant;
    switch (data_->op) {
    case RelationalOperator::lessThanOrEqual: s << " <= 0"; break;
    case RelationalOperator::equal: s << " == 0"; break;
    case RelationalOperator::greaterThanOrEqual: s << " >= 0"; break;
    }
    if (!data_->strength.isRequired()) s << " @" << data_->strength.priority;
    return s.str();
}

// --- Tableau ---

namespace {

// The tableau. Every constraint becomes one row over symbols:
//   external  a user variable (unrestricted in sign);
//   slack     turns an inequality into an equality (>= 0);
//   error     measures how far a non-required constraint is from holding (>= 0), weighted in the
//             objective at the constraint's priority level;
//   dummy     marks a required equality (fixed at zero; never enters the basis).
// A constraint `e OP 0` is normalised to sign·e (sign −1 for <=) and its row is
//   required ==:      sign·e − dummy                       = 0
//   non-required ==:  sign·e − error⁺ + error⁻              = 0
//   >= (after sign):  sign·e − slack [+ error if not required] = 0
// The symbol with coefficient −1 is the constraint's marker: it identifies the row on removal and
// absorbs a change of the constraint's constant (setConstant, suggestValue), since moving the
// constant by d is the same system with marker replaced by marker − d.
// Rows are kept in basic feasible solved form: each basic symbol equals its row, restricted
// basics (slack, error) are >= 0, basic dummies are 0, and the objective is written in non-basic
// symbols only. Adding, removing and moving constants re-optimise with the primal (objective) or
// the dual (feasibility) simplex from the current basis.
using Symbol = uint32_t;
// Symbol 0 is reserved; kinds and inRows start with one entry for it, so real symbols start at 1.
constexpr Symbol kInvalid = 0;

enum class Kind : uint8_t { invalid, external, slack, error, dummy };

struct Cell {
    Symbol symbol;
    double coefficient;
};

// basic = constant + Σ coefficient·symbol, the cells sorted by symbol. Coefficients that come out
// near zero are dropped, so a present cell is always significant.
struct Row {
    // The basic symbol's value whenever every non-basic symbol sits at zero.
    double constant = 0;
    std::vector<Cell> cells;

    Row() = default;
    explicit Row(double c) : constant(c) {}

    // The binary searches here depend on cells staying sorted by symbol, which every mutator
    // keeps.
    std::vector<Cell>::iterator find(Symbol s) {
        auto it = std::lower_bound(cells.begin(), cells.end(), s,
                                   [](const Cell& c, Symbol v) { return c.symbol < v; });
        return it != cells.end() && it->symbol == s ? it : cells.end();
    }
    double coefficientFor(Symbol s) const {
        auto it = std::lower_bound(cells.begin(), cells.end(), s,
                                   [](const Cell& c, Symbol v) { return c.symbol < v; });
        return it != cells.end() && it->symbol == s ? it->coefficient : 0.0;
    }
    // Adds to an existing coefficient and drops the cell when the sum cancels; e.g. inserting (s,
    // −1) into a row holding (s, 1) removes s.
    void insert(Symbol s, double coefficient) {
        auto it = std::lower_bound(cells.begin(), cells.end(), s,
                                   [](const Cell& c, Symbol v) { return c.symbol < v; });
        if (it != cells.end() && it->symbol == s) {
            it->coefficient += coefficient;
            if (nearZero(it->coefficient)) cells.erase(it);
        } else if (!nearZero(coefficient)) {
            cells.insert(it, Cell{s, coefficient});
        }
    }
    // this += coefficient · other (constant included).
    void insert(const Row& other, double coefficient) {
        // The constant is scaled and added first; the cells follow by a sorted merge.
        constant += other.constant * coefficient;
        // The swap at the end leaves the old cell buffer here, so its capacity is reused by the
        // next merge on this thread.
        static thread_local std::vector<Cell> merged;  // keeps its capacity between merges
        merged.clear();
        merged.reserve(cells.size() + other.cells.size());
        auto a = cells.begin();
        auto b = other.cells.begin();
        // Two-pointer merge of two sorted cell lists, so the result stays sorted; cells only in
        // this row are copied unchanged.
        while (a != cells.end() || b != other.cells.end()) {
            if (b == other.cells.end() || (a != cells.end() && a->symbol < b->symbol)) {
                merged.push_back(*a++);
            } else if (a == cells.end() || b->symbol < a->symbol) {
                double c = b->coefficient * coefficient;
                if (!nearZero(c)) merged.push_back(Cell{b->symbol, c});
                ++b;
            } else {
                double c = a->coefficient + b->coefficient * coefficient;
                if (!nearZero(c)) merged.push_back(Cell{a->symbol, c});
                ++a;
                ++b;
            }
        }
        cells.swap(merged);
    }
    void remove(Symbol s) {
        auto it = find(s);
        if (it != cells.end()) cells.erase(it);
    }
    void reverseSign() {
        constant = -constant;
        for (auto& c : cells) c.coefficient = -c.coefficient;
    }
    // From 0 = this (with s in it), makes this the row of s.
    void solveFor(Symbol s) {
        auto it = find(s);
        double k = -1.0 / it->coefficient;
        cells.erase(it);
        constant *= k;
        for (auto& c : cells) c.coefficient *= k;
    }
    // From lhs = this (with rhs in it), makes this the row of rhs.
    void solveFor(Symbol lhs, Symbol rhs) {
        // lhs = row is rewritten as 0 = row − lhs before solving for rhs.
        insert(lhs, -1.0);
        solveFor(rhs);
    }
    // Replaces s by its row.
    bool substitute(Symbol s, const Row& row) {
        auto it = find(s);
        if (it == cells.end()) return false;
        double c = it->coefficient;
        cells.erase(it);
        insert(row, c);
        return true;
    }
};

// The rows of the tableau by basic symbol: dense storage (fast to walk) with an index by symbol.
// Iteration order is deterministic (insertion order, with the last row moved into a removed one's
// place).
class RowTable {
public:
    using Entry = std::pair<Symbol, Row>;
    using iterator = std::vector<Entry>::iterator;
    using const_iterator = std::vector<Entry>::const_iterator;

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    size_t size() const { return entries_.size(); }

    iterator find(Symbol s) { return has(s) ? entries_.begin() + slot_[s] : entries_.end(); }
    const_iterator find(Symbol s) const { return has(s) ? entries_.begin() + slot_[s] : entries_.end(); }
    size_t count(Symbol s) const { return has(s) ? 1 : 0; }

    void emplace(Symbol s, Row row) {
        // New slots are filled with −1 so symbols between old and new sizes read as absent.
        if (s >= slot_.size()) slot_.resize(s + 1, -1);
        slot_[s] = static_cast<int32_t>(entries_.size());
        entries_.emplace_back(s, std::move(row));
    }
    // Precondition: s is basic; slot_ is read without a check.
    Row take(Symbol s) {
        int32_t i = slot_[s];
        Row row = std::move(entries_[i].second);
        removeAt(i);
        return row;
    }
    size_t erase(Symbol s) {
        if (!has(s)) return 0;
        removeAt(slot_[s]);
        return 1;
    }
    void clear() {
        entries_.clear();
        slot_.clear();
    }

private:
    bool has(Symbol s) const { return s < slot_.size() && slot_[s] >= 0; }
    // Removal moves the last entry into the freed index and updates its slot, keeping entries
    // dense; any removal invalidates iterators into the table.
    void removeAt(int32_t i) {
        slot_[entries_[i].first] = -1;
        if (static_cast<size_t>(i) + 1 != entries_.size()) {
            entries_[i] = std::move(entries_.back());
            slot_[entries_[i].first] = i;
        }
        entries_.pop_back();
    }
    std::vector<Entry> entries_;
    std::vector<int32_t> slot_;
};

// The objective: one row per priority level, highest priority first; compared lexicographically.
struct Objective {
    std::vector<std::pair<double, Row>> levels;

    // Finds the first level at or below the requested priority; an exact match is returned,
    // otherwise a new level is inserted before it. E.g. levels {1000, 1} and level(10) gives
    // {1000, 10, 1}.
    Row& level(double priority) {
        auto it = std::find_if(levels.begin(), levels.end(), [&](auto& l) { return l.first <= priority; });
        if (it != levels.end() && it->first == priority) return it->second;
        return levels.insert(it, {priority, Row()})->second;
    }
    void substitute(Symbol s, const Row& row) {
        for (auto& l : levels) l.second.substitute(s, row);
    }
    void remove(Symbol s) {
        for (auto& l : levels) l.second.remove(s);
    }
    void clear() { levels.clear(); }
};

// Symbols created for one constraint, so removal and constant changes can find its row.
struct Tag {
    Symbol marker = kInvalid;  // enters the constraint's own row with coefficient −1
    Symbol other = kInvalid;   // the second error symbol, if any
};

// Snapshot stored per constraint at insertion; sign is needed again by setConstant.
struct ConstraintInfo {
    Constraint constraint;
    Tag tag;
    double sign = 1;  // −1 for <=: the row is built from the negated expression
};

}  // namespace

// Tableau state for one Solver. kinds and inRows are indexed by symbol; variables are keyed by
// Variable id, constraints by Constraint::identity(), edits and stays by Variable id.
struct Solver::Impl {
    std::vector<Kind> kinds{Kind::invalid};
    // Whether a symbol has ever stood in a row of the tableau (as a non-basic symbol). A symbol
    // that never has needs no search of the rows when it becomes basic.
    std::vector<uint8_t> inRows{0};
    RowTable rows;
    struct VarEntry {
        Variable variable;
        Symbol symbol;
        size_t uses = 0;  // terms of constraints in the solver that name the variable
    };
    std::unordered_map<uint64_t, VarEntry> variables;
    std::unordered_map<const void*, ConstraintInfo> constraints;
    std::vector<Constraint> order;  // insertion order, for rebuilding after a refused change
    std::map<uint64_t, Constraint> edits;
    std::map<uint64_t, Constraint> stays;
    Objective objective;
    // Phase-one objective, used only inside addWithArtificialVariable; while artificialActive,
    // substitute keeps it in step with pivots.
    Objective artificial;
    bool artificialActive = false;
    // Basic symbols whose rows may be violated; dualOptimize works through them, and stale entries
    // are skipped there.
    std::vector<Symbol> infeasible;

    // Symbols are dense, increasing indices and are not reused until clearTableau.
    Symbol newSymbol(Kind k) {
        kinds.push_back(k);
        inRows.push_back(0);
        return static_cast<Symbol>(kinds.size() - 1);
    }
    Kind kind(Symbol s) const { return kinds[s]; }
    bool restricted(Symbol s) const { return kinds[s] == Kind::slack || kinds[s] == Kind::error; }

    // Registers a variable on first use with zero uses; insert counts its uses only once the
    // constraint is actually stored.
    Symbol symbolFor(const Variable& v) {
        auto it = variables.find(v.id());
        if (it != variables.end()) return it->second.symbol;
        Symbol s = newSymbol(Kind::external);
        variables.emplace(v.id(), VarEntry{v, s, 0});
        return s;
    }

    // Variables no constraint names any more leave the solver (views come and go in a long-lived
    // layout engine). Their symbols may linger in the tableau, where nothing refers to them.
    void forgetUnused(const Expression& e) {
        for (const auto& t : e.terms) {
            auto v = variables.find(t.variable.id());
            if (v != variables.end() && v->second.uses == 0) variables.erase(v);
        }
    }

    // Whether a basic symbol with this row constant makes the tableau infeasible.
    bool violates(Symbol basic, double constant) const {
        Kind k = kind(basic);
        if (k == Kind::slack || k == Kind::error) return constant < 0 && !nearZero(constant);
        if (k == Kind::dummy) return !nearZero(constant);
        return false;
    }

    // Terms on basic variables are replaced by their rows, so the new row holds only non-basic
    // symbols. E.g. x <= 10 (stored x − 10, sign −1) gives 10 − x − slack; x >= 10 gives −10 + x −
    // slack, reversed at the end to 10 − x + slack.
    Row createRow(const ConstraintInfo& info, Tag& tag) {
        const Constraint& c = info.constraint;
        const Expression& expr = c.expression();
        Row row(info.sign * expr.constant);
        for (const auto& t : expr.terms) {
            double coef = info.sign * t.coefficient;
            if (nearZero(coef)) continue;
            Symbol s = symbolFor(t.variable);
            auto it = rows.find(s);
            if (it != rows.end()) row.insert(it->second, coef);
            else row.insert(s, coef);
        }
        Strength strength = c.strength();
        if (c.op() != RelationalOperator::equal) {
            Symbol slack = newSymbol(Kind::slack);
            tag.marker = slack;
            row.insert(slack, -1.0);
            if (!strength.isRequired()) {
                Symbol err = newSymbol(Kind::error);
                tag.other = err;
                row.insert(err, 1.0);
                // The error symbol is charged in the objective at the constraint's priority level
                // with its weight, so violating the constraint costs that much per unit.
                objective.level(strength.priority).insert(err, strength.weight);
            }
        } else if (strength.isRequired()) {
            Symbol dummy = newSymbol(Kind::dummy);
            tag.marker = dummy;
            row.insert(dummy, -1.0);
        } else {
            Symbol plus = newSymbol(Kind::error);
            Symbol minus = newSymbol(Kind::error);
            tag.marker = plus;
            tag.other = minus;
            row.insert(plus, -1.0);
            row.insert(minus, 1.0);
            Row& level = objective.level(strength.priority);
            level.insert(plus, strength.weight);
            level.insert(minus, strength.weight);
        }
        // The row equals zero, so negating it is allowed; keeping the constant non-negative lets a
        // restricted subject start feasible.
        if (row.constant < 0) row.reverseSign();
        return row;
    }

    // An external subject can take any value. A restricted marker or other symbol works only with
    // a negative coefficient: solving 0 = c0 + … + k·s with k < 0 and c0 >= 0 gives s = c0/(−k) +
    // …, which is non-negative. kInvalid means phase one is needed.
    Symbol chooseSubject(const Row& row, const Tag& tag) const {
        for (const auto& c : row.cells)
            if (kind(c.symbol) == Kind::external) return c.symbol;
        if (restricted(tag.marker) && row.coefficientFor(tag.marker) < 0) return tag.marker;
        if (tag.other != kInvalid && restricted(tag.other) && row.coefficientFor(tag.other) < 0) return tag.other;
        return kInvalid;
    }

    // Also true for an empty row.
    bool allDummies(const Row& row) const {
        for (const auto& c : row.cells)
            if (kind(c.symbol) != Kind::dummy) return false;
        return true;
    }

    // Marks every symbol of the row as having stood in a row, which substitute relies on to skip
    // its scan.
    void placeRow(Symbol basic, Row row) {
        for (const auto& c : row.cells) inRows[c.symbol] = 1;
        rows.emplace(basic, std::move(row));
    }

    // When s has never stood in a row, no row can contain it, so only the objectives need the
    // substitution. Rows whose constant turns bad are queued for the dual pass.
    void substitute(Symbol s, const Row& row) {
        if (inRows[s]) {
            for (const auto& c : row.cells) inRows[c.symbol] = 1;  // they replace s wherever it stands
            for (auto& [basic, r] : rows) {
                if (r.substitute(s, row) && violates(basic, r.constant)) infeasible.push_back(basic);
            }
        }
        objective.substitute(s, row);
        if (artificialActive) artificial.substitute(s, row);
    }

    // Swaps leaving out of the basis and entering in, then rewrites every other row and the
    // objectives in terms of the new non-basic set.
    void pivot(Symbol leaving, Symbol entering) {
        Row row = rows.take(leaving);
        row.solveFor(leaving, entering);
        substitute(entering, row);
        placeRow(entering, std::move(row));
    }

    // A non-dummy symbol whose objective coefficient is lexicographically negative.
    Symbol enteringSymbol(const Objective& obj) const {
        for (size_t k = 0; k < obj.levels.size(); ++k) {
            for (const auto& c : obj.levels[k].second.cells) {
                if (c.coefficient >= 0 || kind(c.symbol) == Kind::dummy) continue;
                bool higherZero = true;
                for (size_t j = 0; j < k && higherZero; ++j)
                    higherZero = obj.levels[j].second.coefficientFor(c.symbol) == 0.0;
                if (higherZero) return c.symbol;
            }
        }
        return kInvalid;
    }

    // Ratio test: in a row basic = constant + c·entering with c < 0, entering can grow to
    // constant/−c before the basic hits zero; e.g. 6 − 2·e caps e at 3. The smallest cap wins,
    // external basics never limit, and kInvalid means nothing limits entering.
    Symbol leavingRow(Symbol entering) const {
        double best = std::numeric_limits<double>::max();
        Symbol found = kInvalid;
        for (const auto& [basic, r] : rows) {
            if (kind(basic) == Kind::external) continue;
            double c = r.coefficientFor(entering);
            if (c == 0.0) continue;
            if (kind(basic) == Kind::dummy) {
                // A basic dummy is pinned at zero: any move of `entering` that changes it is barred.
                if (best > 0) {
                    best = 0;
                    found = basic;
                }
                continue;
            }
            if (c > 0) continue;
            double ratio = -r.constant / c;
            if (ratio < best) {
                best = ratio;
                found = basic;
            }
        }
        return found;
    }

    Result optimize(Objective& obj) {
        // The pivot cap grows with the tableau; e.g. 10 rows allow 1550 pivots.
        size_t guard = 0, limit = 1000 + 50 * (rows.size() + 1);
        for (;;) {
            Symbol entering = enteringSymbol(obj);
            if (entering == kInvalid) return {};
            Symbol leaving = leavingRow(entering);
            if (leaving == kInvalid) return {Status::internalError, "the objective is unbounded"};
            pivot(leaving, entering);
            if (++guard > limit) return {Status::internalError, "the simplex did not converge"};
        }
    }

    // Lexicographic comparison of objective(a)/ca against objective(b)/cb.
    bool ratioLess(Symbol a, double ca, Symbol b, double cb) const {
        for (const auto& l : objective.levels) {
            double ra = l.second.coefficientFor(a) / ca;
            double rb = l.second.coefficientFor(b) / cb;
            if (std::fabs(ra - rb) > kEpsilon) return ra < rb;
        }
        return false;
    }

    // For each queued basic still violated, picks an entering symbol whose raise pushes the
    // basic's value back toward bounds, choosing by ratioLess. No candidate means no feasible
    // solution. The queue is cleared on failure so the next call starts empty.
    Result dualOptimize() {
        size_t guard = 0, limit = 1000 + 50 * (rows.size() + 1);
        while (!infeasible.empty()) {
            Symbol leaving = infeasible.back();
            infeasible.pop_back();
            auto it = rows.find(leaving);
            if (it == rows.end() || !violates(leaving, it->second.constant)) continue;
            // A basic dummy above zero is driven down as a negated row would be.
            double sign = (kind(leaving) == Kind::dummy && it->second.constant > 0) ? -1.0 : 1.0;
            Symbol entering = kInvalid;
            double enteringCoef = 0;
            for (const auto& c : it->second.cells) {
                double coef = sign * c.coefficient;
                // Only a positive (sign-adjusted) coefficient raises the basic's value as the
                // entering symbol grows from zero; dummies cannot move.
                if (coef <= 0 || kind(c.symbol) == Kind::dummy) continue;
                if (entering == kInvalid || ratioLess(c.symbol, coef, entering, enteringCoef)) {
                    entering = c.symbol;
                    enteringCoef = coef;
                }
            }
            if (entering == kInvalid) {
                infeasible.clear();
                return {Status::unsatisfiableConstraint, "no feasible solution"};
            }
            pivot(leaving, entering);
            if (++guard > limit) {
                infeasible.clear();
                return {Status::internalError, "the dual simplex did not converge"};
            }
        }
        return {};
    }

    Symbol anyPivotableSymbol(const Row& row) const {
        for (const auto& c : row.cells)
            if (restricted(c.symbol)) return c.symbol;
        return kInvalid;
    }

    // Phase one: a fresh slack-kind symbol becomes basic for the row, and the artificial objective
    // is that same row, so optimizing drives the artificial symbol toward zero; success means it
    // reached zero. Afterwards the artificial symbol is pivoted out if still basic, then erased
    // from every row and the objective.
    bool addWithArtificialVariable(const Row& row) {
        Symbol art = newSymbol(Kind::slack);
        placeRow(art, row);
        artificial.clear();
        artificial.levels.push_back({0.0, row});
        artificialActive = true;
        Result r = optimize(artificial);
        // The constant of the artificial objective row is the artificial symbol's current value.
        bool success = r.ok() && nearZero(artificial.levels[0].second.constant);
        artificialActive = false;
        artificial.clear();
        if (rows.count(art)) {
            Row rest = rows.take(art);
            // An empty row means the artificial symbol is just its constant, so dropping it
            // changes nothing else.
            if (rest.cells.empty()) return success;
            Symbol entering = anyPivotableSymbol(rest);
            if (entering == kInvalid) return false;
            rest.solveFor(art, entering);
            substitute(entering, rest);
            placeRow(entering, std::move(rest));
        }
        for (auto& [basic, r2] : rows) r2.remove(art);
        objective.remove(art);
        return success;
    }

    // Adds without bookkeeping of the insertion order. On a refused required constraint the
    // tableau may be disturbed; the caller rebuilds.
    Result insert(const Constraint& c, bool& disturbed) {
        disturbed = false;
        ConstraintInfo info;
        info.constraint = c;
        info.sign = c.op() == RelationalOperator::lessThanOrEqual ? -1.0 : 1.0;
        Row row = createRow(info, info.tag);
        Symbol subject = chooseSubject(row, info.tag);
        // Only a required equality can reach this, since every other kind of row has a slack or
        // error symbol. E.g. with x = 3 + d1 already basic, adding x == 5 gives 2 − d1 + d2: all
        // dummies with a nonzero constant, so the two contradict. A zero constant means redundant,
        // and the dummy marker becomes basic at zero.
        if (subject == kInvalid && allDummies(row)) {
            if (!nearZero(row.constant)) {
                // symbolFor may have registered new variables with zero uses; they leave again
                // here.
                forgetUnused(c.expression());
                return {Status::unsatisfiableConstraint, c.description()};
            }
            subject = info.tag.marker;
        }
        if (subject == kInvalid) {
            // Phase one may already have pivoted the tableau and charged the objective, so the
            // caller must rebuild.
            if (!addWithArtificialVariable(row)) {
                disturbed = true;
                return {Status::unsatisfiableConstraint, c.description()};
            }
        } else {
            row.solveFor(subject);
            substitute(subject, row);
            placeRow(subject, std::move(row));
        }
        // The constraint is stored and its variables' uses counted before optimizing, so a later
        // failure leaves it in the table; addConstraint checks for that.
        constraints.emplace(c.identity(), info);
        for (const auto& t : c.expression().terms) {
            auto v = variables.find(t.variable.id());
            if (v != variables.end()) ++v->second.uses;
        }
        // The primal pass may only reduce the objective; the dual pass then repairs any rows the
        // new constraint or pivots left infeasible.
        Result r = optimize(objective);
        if (!r.ok()) return r;
        return dualOptimize();
    }

    // Withdraws the constraint's error terms from its objective level. A basic error symbol is
    // withdrawn through its row, since the objective is written in non-basic symbols only;
    // required constraints have none.
    void removeEffects(const ConstraintInfo& info) {
        Strength s = info.constraint.strength();
        if (s.isRequired()) return;
        Row& level = objective.level(s.priority);
        for (Symbol e : {info.tag.marker, info.tag.other}) {
            if (e == kInvalid || kind(e) != Kind::error) continue;
            auto it = rows.find(e);
            if (it != rows.end()) level.insert(it->second, -s.weight);
            else level.insert(e, -s.weight);
        }
    }

    // Picks the row to pivot the non-basic marker into: first the restricted row with a negative
    // coefficient and the smallest ratio, which keeps feasibility, then the restricted row with a
    // positive coefficient and the smallest ratio, then any external row.
    Symbol markerLeavingRow(Symbol marker) const {
        double r1 = std::numeric_limits<double>::max(), r2 = r1;
        Symbol first = kInvalid, second = kInvalid, third = kInvalid;
        for (const auto& [basic, row] : rows) {
            double c = row.coefficientFor(marker);
            if (c == 0.0) continue;
            if (kind(basic) == Kind::external) {
                third = basic;
            } else if (c < 0) {
                double r = -row.constant / c;
                if (r < r1) {
                    r1 = r;
                    first = basic;
                }
            } else {
                double r = row.constant / c;
                if (r < r2) {
                    r2 = r;
                    second = basic;
                }
            }
        }
        if (first != kInvalid) return first;
        if (second != kInvalid) return second;
        return third;
    }

    Result erase(const Constraint& c) {
        auto it = constraints.find(c.identity());
        if (it == constraints.end()) return {Status::unknownConstraint, c.description()};
        ConstraintInfo info = it->second;
        constraints.erase(it);
        for (const auto& t : c.expression().terms) {
            auto v = variables.find(t.variable.id());
            if (v != variables.end() && v->second.uses > 0) --v->second.uses;
        }
        forgetUnused(c.expression());
        removeEffects(info);
        Symbol marker = info.tag.marker;
        // A basic marker's row is dropped outright. Otherwise the marker is made basic from the
        // chosen row and that row is not placed back, which removes the constraint from the
        // system.
        if (rows.erase(marker) == 0) {
            Symbol leaving = markerLeavingRow(marker);
            if (leaving == kInvalid) return {Status::internalError, "no leaving row for " + c.description()};
            Row row = rows.take(leaving);
            row.solveFor(leaving, marker);
            substitute(marker, row);
        }
        Result r = optimize(objective);
        if (!r.ok()) return r;
        return dualOptimize();
    }

    // Shifts the constant of a constraint's normalised row by `delta` through its marker symbol:
    // the system with the new constant is the old one with marker := marker − delta.
    void applyDelta(Symbol marker, double delta) {
        // A basic marker absorbs the whole delta in its own constant. Otherwise every row
        // containing it shifts by −c·delta, and each row that turns bad is queued.
        auto it = rows.find(marker);
        if (it != rows.end()) {
            it->second.constant += delta;
            if (violates(marker, it->second.constant)) infeasible.push_back(marker);
            return;
        }
        for (auto& [basic, row] : rows) {
            double c = row.coefficientFor(marker);
            if (c == 0.0) continue;
            row.constant -= c * delta;
            if (violates(basic, row.constant)) infeasible.push_back(basic);
        }
    }

    // Full scan, used after undoing a refused delta when the queue no longer describes the
    // tableau.
    void collectInfeasible() {
        infeasible.clear();
        for (const auto& [basic, row] : rows)
            if (violates(basic, row.constant)) infeasible.push_back(basic);
    }

    // Leaves order, edits and stays alone; rebuild and reset handle those.
    void clearTableau() {
        kinds.assign(1, Kind::invalid);
        inRows.assign(1, 0);
        rows.clear();
        variables.clear();
        constraints.clear();
        objective.clear();
        artificial.clear();
        artificialActive = false;
        infeasible.clear();
    }

    // Rebuilds the tableau from the constraints in insertion order, leaving out `skip`.
    void rebuild(const void* skip) {
        std::vector<Constraint> keep;
        keep.reserve(order.size());
        for (auto& c : order)
            if (c.identity() != skip) keep.push_back(c);
        clearTableau();
        order.clear();
        for (auto& c : keep) {
            bool disturbed = false;
            Result r = insert(c, disturbed);
            if (r.ok()) order.push_back(c);
            else if (disturbed) rebuild(c.identity());  // cannot happen for a once-consistent set
        }
    }

    // Non-basic symbols sit at zero, so only basic ones have a nonzero value.
    double currentValue(Symbol s) const {
        auto it = rows.find(s);
        return it == rows.end() ? 0.0 : it->second.constant;
    }
};

Solver::Solver() : impl_(std::make_unique<Impl>()) {}
Solver::~Solver() = default;

Solver::Result Solver::addConstraint(const Constraint& constraint) {
    if (!constraint.isValid()) return {Status::unknownConstraint, "<invalid constraint>"};
    if (impl_->constraints.count(constraint.identity()))
        return {Status::duplicateConstraint, constraint.description()};
    bool disturbed = false;
    Result r = impl_->insert(constraint, disturbed);
    if (r.ok()) {
        impl_->order.push_back(constraint);
        return r;
    }
    // A refusal that changed the tableau, or left the constraint stored after a failed
    // optimisation, is undone by rebuilding without it, so the solver ends without the constraint
    // and the call reports the failure.
    if (disturbed || impl_->constraints.count(constraint.identity())) {
        impl_->order.push_back(constraint);
        impl_->rebuild(constraint.identity());
    }
    return r;
}

Solver::Result Solver::removeConstraint(const Constraint& constraint) {
    if (!constraint.isValid() || !impl_->constraints.count(constraint.identity()))
        return {Status::unknownConstraint, constraint.description()};
    auto& order = impl_->order;
    // The constraint leaves the insertion order first, so a rebuild after a failed erase does not
    // bring it back. The call reports success either way.
    order.erase(std::find(order.begin(), order.end(), constraint));
    Result r = impl_->erase(constraint);
    if (!r.ok()) impl_->rebuild(nullptr);
    return {};
}

bool Solver::hasConstraint(const Constraint& constraint) const {
    return constraint.isValid() && impl_->constraints.count(constraint.identity()) > 0;
}

Solver::Result Solver::setConstant(const Constraint& constraint, double constant) {
    if (!constraint.isValid()) return {Status::unknownConstraint, "<invalid constraint>"};
    // Reads and writes the constraint's own data, so the new constant also sticks for a later
    // addConstraint.
    double old = constraint.data_->expression.constant;
    auto it = impl_->constraints.find(constraint.identity());
    if (it == impl_->constraints.end()) {
        constraint.data_->expression.constant = constant;
        return {};
    }
    // Equal constants change nothing; the tableau is left untouched.
    if (old == constant) return {};
    const ConstraintInfo& info = it->second;
    constraint.data_->expression.constant = constant;
    // The row holds sign·expression − marker (+ other): the marker absorbs the change.
    double delta = info.sign * (constant - old);
    Symbol marker = info.tag.marker;
    impl_->applyDelta(marker, delta);
    Result r = impl_->dualOptimize();
    if (r.ok()) return r;
    // Refused: restore the old constant and a feasible basis.
    constraint.data_->expression.constant = old;
    // Undoing the shift leaves the basis the failed dual pass reached, which may still be
    // infeasible; a full scan and another dual pass restore it, with a rebuild as the last resort.
    impl_->applyDelta(marker, -delta);
    impl_->collectInfeasible();
    if (!impl_->dualOptimize().ok()) impl_->rebuild(nullptr);
    return {Status::unsatisfiableConstraint, constraint.description()};
}

// Registers `variable == its current stored value` as a non-required equality labelled "edit
// <name>"; required strengths are refused so suggestions can never contradict required
// constraints.
Solver::Result Solver::addEditVariable(const Variable& variable, Strength strength) {
    if (impl_->edits.count(variable.id())) return {Status::duplicateEditVariable, variable.name()};
    if (strength.isRequired()) return {Status::requiredEditVariable, variable.name()};
    Constraint c(variable, RelationalOperator::equal, variable.value(), strength, "edit " + variable.name());
    Result r = addConstraint(c);
    if (r.ok()) impl_->edits.emplace(variable.id(), c);
    return r;
}

Solver::Result Solver::removeEditVariable(const Variable& variable) {
    auto it = impl_->edits.find(variable.id());
    if (it == impl_->edits.end()) return {Status::unknownEditVariable, variable.name()};
    Constraint c = it->second;
    impl_->edits.erase(it);
    return removeConstraint(c);
}

bool Solver::hasEditVariable(const Variable& variable) const { return impl_->edits.count(variable.id()) > 0; }

// E.g. suggesting 40 sets the constant to −40, giving x − 40 == 0.
Solver::Result Solver::suggestValue(const Variable& variable, double value) {
    auto it = impl_->edits.find(variable.id());
    if (it == impl_->edits.end()) return {Status::unknownEditVariable, variable.name()};
    // The edit constraint is variable − value == 0.
    return setConstant(it->second, -value);
}

// Anchors the variable at its solved value when the solver already knows it, else at its stored
// value. Stays reuse the edit-variable statuses.
Solver::Result Solver::addStay(const Variable& variable, Strength strength) {
    if (impl_->stays.count(variable.id())) return {Status::duplicateEditVariable, variable.name()};
    if (strength.isRequired()) return {Status::requiredEditVariable, variable.name()};
    auto vit = impl_->variables.find(variable.id());
    double current = vit == impl_->variables.end() ? variable.value() : impl_->currentValue(vit->second.symbol);
    Constraint c(variable, RelationalOperator::equal, current, strength, "stay " + variable.name());
    Result r = addConstraint(c);
    if (r.ok()) impl_->stays.emplace(variable.id(), c);
    return r;
}

Solver::Result Solver::removeStay(const Variable& variable) {
    auto it = impl_->stays.find(variable.id());
    if (it == impl_->stays.end()) return {Status::unknownEditVariable, variable.name()};
    Constraint c = it->second;
    impl_->stays.erase(it);
    return removeConstraint(c);
}

// Re-anchors every stay whose variable is still registered at that variable's current solved
// value, one setConstant each; failures are ignored.
void Solver::resetStayConstants() {
    for (auto& [id, c] : impl_->stays) {
        auto vit = impl_->variables.find(id);
        if (vit == impl_->variables.end()) continue;
        setConstant(c, -impl_->currentValue(vit->second.symbol));
    }
}

void Solver::updateVariables() {
    for (auto& [id, entry] : impl_->variables) {
        double v = impl_->currentValue(entry.symbol);
        // −0.0 compares equal to 0.0, so this stores +0.0 in its place.
        entry.variable.setValue(v == 0.0 ? 0.0 : v);  // no negative zero
    }
}

// True when the variable is unknown, non-basic (free), has another external symbol in its row, or
// has a symbol that costs nothing at levels down to minPriority and can grow from zero by more
// than epsilon before any row blocks it.
bool Solver::isAmbiguous(const Variable& variable, double minPriority) const {
    const Impl& m = *impl_;
    auto vit = m.variables.find(variable.id());
    if (vit == m.variables.end()) return true;
    auto rit = m.rows.find(vit->second.symbol);
    if (rit == m.rows.end()) return true;  // a free parameter
    for (const auto& cell : rit->second.cells) {
        Symbol s = cell.symbol;
        Kind k = m.kind(s);
        if (k == Kind::dummy) continue;
        if (k == Kind::external) return true;
        bool costless = true;
        for (const auto& l : m.objective.levels) {
            // Levels are sorted by descending priority, so the first level below minPriority ends
            // the check.
            if (l.first < minPriority) break;
            if (l.second.coefficientFor(s) != 0.0) {
                costless = false;
                break;
            }
        }
        if (!costless) continue;
        // Moving s up from zero changes nothing that counts; see whether anything blocks it.
        double step = std::numeric_limits<double>::max();
        for (const auto& [basic, row] : m.rows) {
            double c = row.coefficientFor(s);
            if (c == 0.0) continue;
            Kind bk = m.kind(basic);
            // A basic dummy is pinned at zero, so any symbol in its row cannot move at all.
            if (bk == Kind::dummy) step = 0;
            else if (bk != Kind::external && c < 0) step = std::min(step, -row.constant / c);
        }
        if (step > kEpsilon) return true;
    }
    return false;
}

// Drops every constraint, edit and stay and restarts symbol numbering.
void Solver::reset() {
    impl_->clearTableau();
    impl_->order.clear();
    impl_->edits.clear();
    impl_->stays.clear();
}

// constraintCount counts stored constraints, variableCount registered variables, and rowCount
// basic rows.
size_t Solver::constraintCount() const { return impl_->constraints.size(); }
size_t Solver::variableCount() const { return impl_->variables.size(); }
size_t Solver::rowCount() const { return impl_->rows.size(); }

}  // namespace kit::solver
