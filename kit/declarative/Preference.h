#pragma once
#include <any>
#include <functional>
#include <map>
#include <typeindex>
#include <utility>

namespace kit::declarative {

// A preference key is a type with a `Value`, `static Value defaultValue()` and
// `static void reduce(Value& value, Value next)` that folds a later sibling's value into an
// earlier one. Children publish values; they travel up the tree, combined in view order.
template <class K>
concept PreferenceKey = requires(typename K::Value& v, typename K::Value n) {
    { K::defaultValue() };
    K::reduce(v, std::move(n));
};

// The published values of a subtree, one per key.
class PreferenceValues {
public:
    template <PreferenceKey K>
    void publish(typename K::Value value) {
        auto [it, fresh] = entries_.try_emplace(typeid(K));
        if (fresh) {
            it->second.value = K::defaultValue();
            it->second.reduce = [](std::any& into, std::any next) {
                K::reduce(*std::any_cast<typename K::Value>(&into), std::any_cast<typename K::Value>(std::move(next)));
            };
        }
        it->second.reduce(it->second.value, std::any(std::move(value)));
    }
    // Folds another subtree's values (a later sibling) into these.
    void merge(PreferenceValues other) {
        for (auto& [key, entry] : other.entries_) {
            auto it = entries_.find(key);
            if (it == entries_.end()) entries_.emplace(key, std::move(entry));
            else it->second.reduce(it->second.value, std::move(entry.value));
        }
    }
    template <PreferenceKey K>
    bool has() const { return entries_.count(typeid(K)) != 0; }
    // The value for K, or its default when nothing published one.
    template <PreferenceKey K>
    typename K::Value value() const {
        auto it = entries_.find(typeid(K));
        if (it == entries_.end()) return K::defaultValue();
        return std::any_cast<typename K::Value>(it->second.value);
    }
    void remove(std::type_index key) { entries_.erase(key); }

private:
    struct Entry {
        std::any value;
        std::function<void(std::any&, std::any)> reduce;
    };
    std::map<std::type_index, Entry> entries_;
};

}  // namespace kit::declarative
