/*
 * Tests the constraint solver's contract: required constraints hold, a higher priority is met
 * before any weight at a lower one, weights trade errors within one level, and refused changes
 * leave the solver usable. They also cover edit variables and stays that follow suggestions, and
 * setConstant, which moves a constraint in place. Each test adds constraints, calls
 * updateVariables to write the solution into the Variable objects, then reads their values. The
 * last test checks an incrementally edited solver against one rebuilt from the same constraints,
 * comparing weighted error per priority level, since tied optima can leave variables at different
 * values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "kit/ui/Solver.h"

using namespace kit::solver;

namespace {
constexpr auto EQ = RelationalOperator::equal;
constexpr auto LE = RelationalOperator::lessThanOrEqual;
constexpr auto GE = RelationalOperator::greaterThanOrEqual;
// Shorthand for a non-required level; a braced constraint with no strength is treated as required
// throughout these tests.
Strength prio(double p) { return Strength::withPriority(p); }
}  // namespace

// right ≤ 300 with left = 10 caps width at 290; the priority-500 wish for 400 pulls width up to
// that cap, and width ≥ 50 stays slack.
TEST(Solver, SolvesEqualitiesAndInequalities) {
    Solver s;
    Variable left("left"), width("width"), right("right");
    ASSERT_TRUE(s.addConstraint({left, EQ, 10}));
    ASSERT_TRUE(s.addConstraint({right, EQ, left + width}));
    ASSERT_TRUE(s.addConstraint({width, GE, 50}));
    ASSERT_TRUE(s.addConstraint({right, LE, 300}));
    ASSERT_TRUE(s.addConstraint({width, EQ, 400, prio(500)}));  // wants more than fits
    s.updateVariables();
    EXPECT_DOUBLE_EQ(left.value(), 10);
    EXPECT_DOUBLE_EQ(width.value(), 290);
    EXPECT_DOUBLE_EQ(right.value(), 300);
}

TEST(Solver, HigherPriorityAlwaysWins) {
    // Many low-priority constraints with large weights cannot outvote one of a higher priority.
    Solver s;
    Variable x("x");
    ASSERT_TRUE(s.addConstraint({x, EQ, 100, prio(251)}));
    std::vector<Variable> others;
    for (int i = 0; i < 200; ++i) {
        Variable y("y" + std::to_string(i));
        others.push_back(y);
        // Just under 1000 ranks above every other level here, so each y follows x first.
        ASSERT_TRUE(s.addConstraint({y, EQ, x, Strength::withPriority(1000 - 1e-3)}));  // near-required tie
        // 200 weights of 1e6 sum to 2e8 at level 250, yet they cannot move x off its single
        // level-251 constraint, so every y == 0 stays 100 off.
        ASSERT_TRUE(s.addConstraint({y, EQ, 0, Strength::withPriority(250, 1e6)}));
    }
    s.updateVariables();
    EXPECT_NEAR(x.value(), 100, 1e-9);
    for (auto& y : others) EXPECT_NEAR(y.value(), 100, 1e-9);

    // Order of insertion does not matter; fractional priorities are levels too.
    Solver t;
    Variable z("z");
    ASSERT_TRUE(t.addConstraint({z, LE, 10, prio(999)}));
    ASSERT_TRUE(t.addConstraint({z, GE, 20, prio(999.5)}));
    ASSERT_TRUE(t.addConstraint({z, EQ, 0, prio(1)}));
    t.updateVariables();
    // Level 999.5 outranks 999, so z ≥ 20 is met first; z ≤ 10 is then as close as it can get at z
    // = 20 (error 10), and z == 0 at level 1 cannot move it.
    EXPECT_DOUBLE_EQ(z.value(), 20);
}

TEST(Solver, WeightsTradeErrorsWithinOneLevel) {
    Solver s;
    Variable x("x");
    ASSERT_TRUE(s.addConstraint({x, EQ, 0, Strength::withPriority(500, 1)}));
    ASSERT_TRUE(s.addConstraint({x, EQ, 10, Strength::withPriority(500, 3)}));
    s.updateVariables();
    // The cost 1·|x| + 3·|x − 10| is 30 at x = 0 and 10 at x = 10, linear in between, so the
    // optimum sits at 10, not at a weighted mean of 7.5.
    EXPECT_DOUBLE_EQ(x.value(), 10);
}

TEST(Solver, RequiredConflictIsRefusedAndTheSolverStaysUsable) {
    Solver s;
    Variable x("x"), y("y");
    ASSERT_TRUE(s.addConstraint({x, GE, 10}));
    ASSERT_TRUE(s.addConstraint({y, EQ, x + 5}));
    ASSERT_TRUE(s.addConstraint({x, EQ, 50, prio(100)}));
    // This contradicts the required x ≥ 10 above; the refusal carries the constraint's name as its
    // message.
    Constraint bad(x, LE, 5, Strength::required(), "x <= 5");
    auto r = s.addConstraint(bad);
    EXPECT_EQ(r.status, Solver::Status::unsatisfiableConstraint);
    EXPECT_EQ(r.message, "x <= 5");
    EXPECT_FALSE(s.hasConstraint(bad));
    // An equality whose row is all dummies, through a chain of required equalities.
    Variable a("a"), b("b");
    ASSERT_TRUE(s.addConstraint({a, EQ, 1}));
    ASSERT_TRUE(s.addConstraint({b, EQ, a}));
    // b == a == 1 through two required equalities leaves nothing free to absorb b == 2, so it is
    // refused.
    EXPECT_EQ(s.addConstraint({b, EQ, 2}).status, Solver::Status::unsatisfiableConstraint);
    s.updateVariables();
    // After both refusals the priority-100 x == 50 still holds, with y = x + 5 = 55.
    EXPECT_DOUBLE_EQ(x.value(), 50);
    EXPECT_DOUBLE_EQ(y.value(), 55);
    EXPECT_DOUBLE_EQ(b.value(), 1);
    // Still incremental afterwards.
    Constraint c(x, LE, 20);
    ASSERT_TRUE(s.addConstraint(c));
    s.updateVariables();
    // A required x ≤ 20 overrides the priority-100 x == 50; removing it lets x return to 50.
    EXPECT_DOUBLE_EQ(x.value(), 20);
    ASSERT_TRUE(s.removeConstraint(c));
    s.updateVariables();
    EXPECT_DOUBLE_EQ(x.value(), 50);
    EXPECT_EQ(s.removeConstraint(c).status, Solver::Status::unknownConstraint);
    // A newly built constraint with the same terms as the earlier one is accepted, so the solver
    // tells constraints apart by object, not by content.
    EXPECT_EQ(s.addConstraint({x, EQ, 50, prio(100)}).status, Solver::Status::ok);  // a new identity
}

TEST(Solver, EditVariablesFollowSuggestionsWithinRequiredBounds) {
    Solver s;
    Variable x("x"), mid("mid"), y("y");
    ASSERT_TRUE(s.addConstraint({mid, EQ, (x + y) / 2}));
    ASSERT_TRUE(s.addConstraint({x, GE, 0}));
    ASSERT_TRUE(s.addConstraint({y, LE, 100}));
    ASSERT_TRUE(s.addConstraint({y, GE, x + 10}));
    ASSERT_TRUE(s.addEditVariable(mid, prio(900)));
    EXPECT_EQ(s.addEditVariable(mid, prio(900)).status, Solver::Status::duplicateEditVariable);
    EXPECT_EQ(s.addEditVariable(x, Strength::required()).status, Solver::Status::requiredEditVariable);
    // Stays keep the last solution where the edit leaves room; moving x costs twice as much as y.
    ASSERT_TRUE(s.addStay(x, Strength::withPriority(10, 2)));
    ASSERT_TRUE(s.addStay(y, Strength::withPriority(10, 1)));
    // Each case starts from the previous case's values: 50 needs x + y = 100 and moving y is
    // cheaper, so x = 0, y = 100; 20 gives y = 40; 95 needs 190 with y ≤ 100, so x = 90; 200
    // cannot be met and keeps 90, 100; −10 drops to x = 0, y = 10.
    struct Case {
        double suggestion, x, y;
    } cases[] = {{50, 0, 100}, {20, 0, 40}, {95, 90, 100}, {200, 90, 100}, {-10, 0, 10}};
    for (const auto& c : cases) {
        ASSERT_TRUE(s.suggestValue(mid, c.suggestion));
        s.updateVariables();
        // The expected x and y rely on the stays holding the solution just read, as the start of
        // the next case.
        s.resetStayConstants();
        // x ≥ 0 and y ≥ x + 10 give x + y ≥ 10; y ≤ 100 gives x ≤ 90, so x + y ≤ 190; mid is
        // therefore held within [5, 95].
        double m = std::clamp(c.suggestion, 5.0, 95.0);
        EXPECT_NEAR(mid.value(), m, 1e-9) << c.suggestion;
        EXPECT_GE(y.value() - x.value(), 10 - 1e-9) << c.suggestion;
        EXPECT_NEAR(x.value(), c.x, 1e-9) << c.suggestion;
        EXPECT_NEAR(y.value(), c.y, 1e-9) << c.suggestion;
    }
    // y was never added as an edit variable.
    EXPECT_EQ(s.suggestValue(y, 1).status, Solver::Status::unknownEditVariable);
    ASSERT_TRUE(s.removeEditVariable(mid));
    EXPECT_FALSE(s.hasEditVariable(mid));
}

TEST(Solver, SetConstantMovesRequiredConstraintsAndRefusesContradictions) {
    Solver s;
    Variable w("w"), a("a"), b("b");
    Constraint width(w, EQ, 100);
    ASSERT_TRUE(s.addConstraint(width));
    ASSERT_TRUE(s.addConstraint({a + b, EQ, w}));
    ASSERT_TRUE(s.addConstraint({a, EQ, b, prio(500)}));
    ASSERT_TRUE(s.addConstraint({a, GE, 30}));
    s.updateVariables();
    EXPECT_DOUBLE_EQ(a.value(), 50);
    ASSERT_TRUE(s.setConstant(width, -40));  // w − 40 == 0
    s.updateVariables();
    EXPECT_DOUBLE_EQ(w.value(), 40);
    // a + b = 40 with a ≥ 30 required; the priority-500 a == b is best met at a = 30, b = 10, an
    // error of 20.
    EXPECT_DOUBLE_EQ(a.value(), 30);
    EXPECT_DOUBLE_EQ(b.value(), 10);
    // b >= 0 required: w may not drop below 30.
    ASSERT_TRUE(s.addConstraint({b, GE, 0}));
    // w = 20 would need a + b = 20 with a ≥ 30 and b ≥ 0, which cannot hold, so the old constant
    // −40 and w = 40 remain.
    auto r = s.setConstant(width, -20);
    EXPECT_EQ(r.status, Solver::Status::unsatisfiableConstraint);
    EXPECT_DOUBLE_EQ(width.expression().constant, -40);
    s.updateVariables();
    EXPECT_DOUBLE_EQ(w.value(), 40);
    ASSERT_TRUE(s.setConstant(width, -300));
    s.updateVariables();
    EXPECT_DOUBLE_EQ(a.value(), 150);
    // At w = 300 every constraint holds, including a == b.
    EXPECT_DOUBLE_EQ(b.value(), 150);
}

TEST(Solver, RedundantRequiredConstraintsCanStillMoveTogether) {
    // The second equality is implied by the others (its marker is basic); moving its constant
    // alone contradicts them, moving it with the pinned value is fine.
    Solver s;
    Variable x("x"), y("y");
    Constraint px(x, EQ, 10), py(y, EQ, 10), same(x, EQ, y);
    ASSERT_TRUE(s.addConstraint(px));
    ASSERT_TRUE(s.addConstraint(py));
    ASSERT_TRUE(s.addConstraint(same));
    // x = 20 would contradict the required y = 10 through x == y.
    EXPECT_EQ(s.setConstant(px, -20).status, Solver::Status::unsatisfiableConstraint);
    ASSERT_TRUE(s.removeConstraint(py));
    // With py gone, y is tied only through same, so it moves along to 20.
    ASSERT_TRUE(s.setConstant(px, -20));
    s.updateVariables();
    EXPECT_DOUBLE_EQ(x.value(), 20);
    EXPECT_DOUBLE_EQ(y.value(), 20);
}

TEST(Solver, ReportsVariablesTheConstraintsLeaveFree) {
    Solver s;
    Variable x("x"), w("w"), h("h"), free("free");
    ASSERT_TRUE(s.addConstraint({x, EQ, 10}));
    ASSERT_TRUE(s.addConstraint({w, GE, 10}));
    ASSERT_TRUE(s.addConstraint({h, GE, 10}));
    ASSERT_TRUE(s.addConstraint({h, LE, 10, prio(250)}));
    ASSERT_TRUE(s.addConstraint({w, EQ, 0, prio(0.01)}));  // only a tie-breaker
    ASSERT_TRUE(s.addConstraint({free, EQ, w + 1, prio(0.01)}));
    s.updateVariables();
    EXPECT_DOUBLE_EQ(w.value(), 10);
    EXPECT_FALSE(s.isAmbiguous(x, 1));
    // w is held from above only by the 0.01 tie-breaker, below threshold 1, so it counts as free
    // there, but not at threshold 0.001.
    EXPECT_TRUE(s.isAmbiguous(w, 1));
    EXPECT_FALSE(s.isAmbiguous(w, 0.001));
    // h is pinned by the required h ≥ 10 and the level-250 h ≤ 10.
    EXPECT_FALSE(s.isAmbiguous(h, 1));
    EXPECT_TRUE(s.isAmbiguous(free, 1));
    // A variable the solver has never seen is reported as ambiguous.
    EXPECT_TRUE(s.isAmbiguous(Variable("unknown"), 1));
}

namespace {

// Constraints compare their expression with zero: for ≥, e = −3 gives 3 and e = 5 gives 0.
double violation(const Constraint& c) {
    double e = c.expression().value();
    switch (c.op()) {
    case RelationalOperator::equal: return std::fabs(e);
    case RelationalOperator::greaterThanOrEqual: return std::max(0.0, -e);
    case RelationalOperator::lessThanOrEqual: return std::max(0.0, e);
    }
    return 0;
}

// Weighted error per priority level, highest first (required first).
std::vector<double> errorProfile(const std::vector<Constraint>& cs, const std::vector<double>& levels) {
    std::vector<double> out(levels.size(), 0.0);
    for (const auto& c : cs) {
        // Only exact priority matches count, so a constraint at a level not listed adds nothing.
        for (size_t i = 0; i < levels.size(); ++i)
            if (c.strength().priority == levels[i]) out[i] += c.strength().weight * violation(c);
    }
    return out;
}

}  // namespace

// Random add / remove / constant changes, each checked against a solver built afresh from the
// same constraints: both must reach the same optimum, level by level, with every required
// constraint met.
TEST(Solver, IncrementalChangesMatchAFreshSolve) {
    // Index 0 (1000) is checked as the required level, 1 is the anchors' level, and random
    // constraints draw from the first four.
    const std::vector<double> levels = {1000, 750, 500, 250, 1};
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        std::vector<Variable> vars;
        for (int i = 0; i < 6; ++i) vars.emplace_back("x" + std::to_string(i));
        Solver s;
        std::vector<Constraint> present;
        // Weak anchors keep every optimum bounded.
        for (auto& v : vars) {
            Constraint c(v, EQ, pick(200), Strength::withPriority(1, 1));
            ASSERT_TRUE(s.addConstraint(c));
            present.push_back(c);
        }
        for (int step = 0; step < 150; ++step) {
            int action = pick(10);
            // Adds whenever only the anchors remain, so the removal branch always has a candidate;
            // action % 3 picks ==, ≤ or ≥.
            if (action < 6 || present.size() <= vars.size()) {
                // Coefficients 1..3 and 0..2 and a constant in −100..99, compared with zero.
                Expression e = vars[pick(6)] * (1 + pick(3)) - vars[pick(6)] * pick(3) + (pick(200) - 100);
                RelationalOperator op = action % 3 == 0 ? EQ : (action % 3 == 1 ? LE : GE);
                double p = levels[pick(4)];
                Constraint c(e, op, 0.0, Strength::withPriority(p, 1 + pick(3)));
                auto r = s.addConstraint(c);
                if (r.ok()) present.push_back(c);
                else ASSERT_EQ(r.status, Solver::Status::unsatisfiableConstraint);
            } else if (action < 8) {
                // Skips the first vars.size() entries, the anchors, which are never removed.
                size_t i = vars.size() + static_cast<size_t>(pick(static_cast<int>(present.size() - vars.size())));
                ASSERT_TRUE(s.removeConstraint(present[i]));
                present.erase(present.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                size_t i = static_cast<size_t>(pick(static_cast<int>(present.size())));
                // A refused change keeps the old constant, so present still matches the solver.
                s.setConstant(present[i], pick(200) - 100.0);  // may be refused when required
            }
            s.updateVariables();
            auto incremental = errorProfile(present, levels);
            ASSERT_LT(incremental[0], 1e-6) << "seed " << seed << " step " << step;

            Solver fresh;
            // present holds only constraints the incremental solver accepted, so each must be
            // accepted afresh.
            for (auto& c : present) ASSERT_TRUE(fresh.addConstraint(c)) << "seed " << seed << " step " << step;
            fresh.updateVariables();
            // fresh.updateVariables wrote into the same Variable objects, so this call measures
            // the fresh solution.
            auto reference = errorProfile(present, levels);
            for (size_t l = 0; l < levels.size(); ++l)
                ASSERT_NEAR(incremental[l], reference[l], 1e-6) << "seed " << seed << " step " << step << " level " << levels[l];
            s.updateVariables();  // back to the incremental solver's values
        }
    }
}
