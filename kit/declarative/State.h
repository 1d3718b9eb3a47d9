#pragma once
#include <concepts>
#include <functional>
#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

namespace kit::declarative {

namespace detail {

// What a hosting controller offers to the state it holds: a way to be told about changes.
class StateObserver {
public:
    virtual ~StateObserver() = default;
    virtual void stateDidChange() = 0;
};

struct StateBoxBase {
    virtual ~StateBoxBase() = default;
    // Remembers the host whose body is being evaluated as one to tell about changes.
    void noteRead();
    void changed();
    std::vector<std::weak_ptr<StateObserver>> observers;
};

template <class T>
struct StateBox : StateBoxBase {
    explicit StateBox(T v) : value(std::move(v)) {}
    T value;
};

// A stored state value kept by a host from one evaluation to the next.
struct StateSlot {
    std::type_index type = typeid(void);
    std::shared_ptr<StateBoxBase> box;
};

// The next state slot of the body being evaluated, or nullptr outside an evaluation.
StateSlot* nextStateSlot();

}  // namespace detail

// A two-way reference to a value that lives elsewhere.
template <class T>
class Binding {
public:
    Binding(std::function<T()> get, std::function<void(const T&)> set) : get_(std::move(get)), set_(std::move(set)) {}
    static Binding constant(T value) {
        return Binding([value] { return value; }, [](const T&) {});
    }
    T get() const { return get_(); }
    void set(const T& value) const { set_(value); }

private:
    std::function<T()> get_;
    std::function<void(const T&)> set_;
};

// A value a view owns. Made while a body is evaluated, it is matched to the one made at the same
// place in the previous evaluation (by the position of the view in the tree and the order of
// making within it), so it keeps its value across re-evaluations; a hazard of that rule is that a
// body must make its states in the same order every time. Made outside an evaluation (the root
// view given to a hosting controller), it simply lives with the view. Setting a new value makes
// every host that read it evaluate again.
template <class T>
class State {
public:
    State(T initial = T{}) {  // NOLINT: implicit like an initial value
        detail::StateSlot* slot = detail::nextStateSlot();
        if (slot && slot->box && slot->type == typeid(T)) {
            box_ = std::static_pointer_cast<detail::StateBox<T>>(slot->box);
            return;
        }
        box_ = std::make_shared<detail::StateBox<T>>(std::move(initial));
        if (slot) *slot = {typeid(T), box_};
    }
    const T& get() const {
        box_->noteRead();
        return box_->value;
    }
    void set(T value) const {
        if constexpr (std::equality_comparable<T>) {
            if (box_->value == value) return;
        }
        box_->value = std::move(value);
        box_->changed();
    }
    Binding<T> binding() const {
        auto box = box_;
        return Binding<T>(
            [box] {
                box->noteRead();
                return box->value;
            },
            [box](const T& v) {
                if constexpr (std::equality_comparable<T>) {
                    if (box->value == v) return;
                }
                box->value = v;
                box->changed();
            });
    }

private:
    std::shared_ptr<detail::StateBox<T>> box_;
};

}  // namespace kit::declarative
