#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "kit/foundation/DispatchQueue.h"

namespace kit {

// Cancels a subscription when cancelled or destroyed.
class AnyCancellable {
public:
    AnyCancellable() = default;
    explicit AnyCancellable(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    AnyCancellable(AnyCancellable&& other) noexcept : cancel_(std::move(other.cancel_)) { other.cancel_ = nullptr; }
    AnyCancellable& operator=(AnyCancellable&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::move(other.cancel_);
            other.cancel_ = nullptr;
        }
        return *this;
    }
    AnyCancellable(const AnyCancellable&) = delete;
    AnyCancellable& operator=(const AnyCancellable&) = delete;
    ~AnyCancellable() { cancel(); }

    void cancel() {
        if (cancel_) {
            auto c = std::move(cancel_);
            cancel_ = nullptr;
            c();
        }
    }

private:
    std::function<void()> cancel_;
};

// A subject that passes every sent value to its current subscribers, in subscription order, on
// the sending thread. Thread-safe; a subscriber cancelled during delivery gets no further values.
template <class T>
class PassthroughSubject {
public:
    using Receiver = std::function<void(const T&)>;

    PassthroughSubject() : state_(std::make_shared<State>()) {}

    void send(const T& value) {
        std::vector<std::pair<uint64_t, std::shared_ptr<Receiver>>> receivers;
        {
            std::lock_guard lock(state_->mutex);
            for (auto& [id, r] : state_->receivers) receivers.emplace_back(id, r);
        }
        for (auto& [id, r] : receivers) {
            {
                std::lock_guard lock(state_->mutex);
                if (!state_->receivers.count(id)) continue;
            }
            (*r)(value);
        }
    }

    [[nodiscard]] AnyCancellable sink(Receiver receiver) {
        uint64_t id;
        {
            std::lock_guard lock(state_->mutex);
            id = state_->nextId++;
            state_->receivers[id] = std::make_shared<Receiver>(std::move(receiver));
        }
        std::weak_ptr<State> weak = state_;
        return AnyCancellable([weak, id] {
            if (auto s = weak.lock()) {
                std::lock_guard lock(s->mutex);
                s->receivers.erase(id);
            }
        });
    }

    // Delivers values asynchronously on `queue` (receive(on:) followed by sink).
    [[nodiscard]] AnyCancellable sink(DispatchQueue& queue, Receiver receiver) {
        auto alive = std::make_shared<std::atomic<bool>>(true);
        auto shared = std::make_shared<Receiver>(std::move(receiver));
        AnyCancellable inner = sink([&queue, alive, shared](const T& v) {
            queue.async([alive, shared, v] {
                if (alive->load()) (*shared)(v);
            });
        });
        auto holder = std::make_shared<AnyCancellable>(std::move(inner));
        return AnyCancellable([alive, holder] {
            alive->store(false);
            holder->cancel();
        });
    }

    size_t subscriberCount() const {
        std::lock_guard lock(state_->mutex);
        return state_->receivers.size();
    }

private:
    struct State {
        std::mutex mutex;
        std::map<uint64_t, std::shared_ptr<Receiver>> receivers;
        uint64_t nextId = 1;
    };
    std::shared_ptr<State> state_;
};

}  // namespace kit
