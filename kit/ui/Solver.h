#pragma once
// A linear constraint solver of the Cassowary kind: an incremental simplex over a tableau in
// basic feasible solved form, with required constraints and weighted non-required ones.
//
// Non-required constraints carry a priority (any value below 1000) and a weight. Priorities form
// a strict hierarchy: the objective is compared level by level (highest priority first), so a
// constraint of a higher priority always wins over any number of constraints of lower ones; the
// weight only trades errors within one priority level. Required constraints (priority 1000) are
// hard: adding one that contradicts the required constraints already present is refused with an
// error naming it, and the solver stays as it was.
//
// Pure mathematics: no knowledge of views. Not thread-safe; use one solver from one thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kit::solver {

// A real-valued unknown. Copies share one identity (and one value); the value is the one written
// by the last Solver::updateVariables() of a solver that knows the variable.
class Variable {
public:
    Variable();
    explicit Variable(std::string name);

    const std::string& name() const { return data_->name; }
    double value() const { return data_->value; }
    void setValue(double value) { data_->value = value; }
    uint64_t id() const { return data_->id; }

    bool operator==(const Variable& other) const { return data_ == other.data_; }
    bool operator<(const Variable& other) const { return data_->id < other.data_->id; }

private:
    struct Data {
        std::string name;
        double value = 0;
        uint64_t id = 0;
    };
    std::shared_ptr<Data> data_;
};

struct Term {
    Variable variable;
    double coefficient = 1;
};

// constant + Σ coefficient·variable. Terms may repeat a variable; the solver adds them up.
struct Expression {
    std::vector<Term> terms;
    double constant = 0;

    Expression() = default;
    Expression(double c) : constant(c) {}  // NOLINT: a number is a constant expression
    Expression(const Variable& v) : terms{{v, 1}} {}  // NOLINT: a variable is an expression
    Expression(std::vector<Term> t, double c) : terms(std::move(t)), constant(c) {}

    // The value with the variables' current values.
    double value() const;
};

Expression operator*(const Variable& v, double c);
Expression operator*(double c, const Variable& v);
Expression operator*(const Expression& e, double c);
Expression operator*(double c, const Expression& e);
Expression operator/(const Expression& e, double c);
Expression operator+(const Expression& a, const Expression& b);
Expression operator-(const Expression& a, const Expression& b);
Expression operator-(const Expression& e);

enum class RelationalOperator { lessThanOrEqual, equal, greaterThanOrEqual };

// How strongly a constraint is held. `priority` 1000 (or more) is required; below that the
// priority selects the level in the strict hierarchy and `weight` (> 0) scales the error within it.
struct Strength {
    double priority = 1000;
    double weight = 1;

    static constexpr double requiredPriority = 1000;
    static Strength required() { return {requiredPriority, 1}; }
    static Strength withPriority(double p, double w = 1) { return {p, w}; }
    bool isRequired() const { return priority >= requiredPriority; }
};

// lhs OP rhs, kept as (lhs − rhs) OP 0. Copies share one identity. The constant can be changed
// while the constraint is in a solver only through Solver::setConstant.
class Constraint {
public:
    Constraint();
    Constraint(const Expression& lhs, RelationalOperator op, const Expression& rhs,
               Strength strength = Strength::required(), std::string label = {});

    const Expression& expression() const { return data_->expression; }
    RelationalOperator op() const { return data_->op; }
    Strength strength() const { return data_->strength; }
    const std::string& label() const { return data_->label; }
    bool isValid() const { return data_ != nullptr; }
    // The label when there is one, else the relation written out ("2*x + -y + 10 >= 0").
    std::string description() const;

    bool operator==(const Constraint& other) const { return data_ == other.data_; }
    const void* identity() const { return data_.get(); }

private:
    friend class Solver;
    struct Data {
        Expression expression;
        RelationalOperator op = RelationalOperator::equal;
        Strength strength;
        std::string label;
    };
    std::shared_ptr<Data> data_;
};

class Solver {
public:
    enum class Status {
        ok,
        duplicateConstraint,
        unknownConstraint,
        unsatisfiableConstraint,  // a required constraint contradicts the other required ones
        duplicateEditVariable,
        unknownEditVariable,
        requiredEditVariable,  // edit variables must be non-required
        internalError,
    };
    struct Result {
        Status status = Status::ok;
        std::string message;  // empty when ok; else names the constraint or variable
        bool ok() const { return status == Status::ok; }
        explicit operator bool() const { return ok(); }
    };

    Solver();
    ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    Result addConstraint(const Constraint& constraint);
    Result removeConstraint(const Constraint& constraint);
    bool hasConstraint(const Constraint& constraint) const;
    // Changes the constant of a constraint in place (also while it is in this solver), re-solving
    // incrementally. For a required constraint that would contradict the other required ones the
    // change is refused (unsatisfiableConstraint) and the old constant stays.
    Result setConstant(const Constraint& constraint, double constant);

    // An edit variable is held at a suggested value by a non-required equality; suggestValue moves
    // that value and re-solves incrementally (the dual simplex).
    Result addEditVariable(const Variable& variable, Strength strength);
    Result removeEditVariable(const Variable& variable);
    bool hasEditVariable(const Variable& variable) const;
    Result suggestValue(const Variable& variable, double value);

    // A stay holds a variable near its value at the time of the call (a non-required equality);
    // resetStayConstants() moves every stay to the variable's current value.
    Result addStay(const Variable& variable, Strength strength);
    Result removeStay(const Variable& variable);
    void resetStayConstants();

    // Writes the current solution into the variables' values.
    void updateVariables();

    // Whether the value of `variable` could change without violating any required constraint and
    // without worsening the objective at priorities >= `minPriority`: the variable is not
    // determined by the constraints at those levels. A variable the solver does not know is free.
    bool isAmbiguous(const Variable& variable, double minPriority) const;

    // Forgets every constraint, edit variable and stay.
    void reset();

    size_t constraintCount() const;
    size_t variableCount() const;
    size_t rowCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kit::solver
