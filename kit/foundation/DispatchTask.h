#pragma once
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace kit {

class DispatchQueue;

// What a task's handle and the queue running it share: the job, whether a thread has started
// it, and whether it has ended.
class TaskState {
public:
    // Runs the job here unless a thread has started it already; false then.
    bool runIfUnstarted();
    // Returns once the job has ended, running it on the calling thread when nobody has started it.
    void wait();

private:
    template <class T>
    friend class DispatchTask;

    std::atomic<bool> started_{false};
    std::function<void()> job_;  // let go as soon as it has run
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
};

// The handle to a job given to DispatchQueue::concurrentTask, and to its result. Movable, not
// copyable; destroying (or assigning over) a handle whose job has not ended waits for it.
template <class T>
class DispatchTask {
public:
    DispatchTask() = default;
    ~DispatchTask() { release(); }
    DispatchTask(DispatchTask&&) noexcept = default;
    DispatchTask& operator=(DispatchTask&& other) noexcept {
        if (this != &other) {
            release();
            result_ = std::move(other.result_);
        }
        return *this;
    }
    DispatchTask(const DispatchTask&) = delete;
    DispatchTask& operator=(const DispatchTask&) = delete;

    // True until get() has taken the result.
    bool valid() const { return result_ != nullptr; }
    // Returns once the job has ended (running it here when no worker has started it yet).
    void wait() const { result_->state.wait(); }
    // Waits as wait() does, then gives the job's result or throws what the job threw. Once only.
    T get() {
        auto result = std::move(result_);
        result->state.wait();
        if (result->error) std::rethrow_exception(result->error);
        if constexpr (!std::is_void_v<T>) return std::move(*result->value);
    }

private:
    friend class DispatchQueue;
    struct Result {
        TaskState state;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        std::exception_ptr error;
    };

    template <class Job>
    static DispatchTask make(Job job) {
        DispatchTask task;
        task.result_ = std::make_shared<Result>();
        task.result_->state.job_ = [result = task.result_.get(), job = std::move(job)]() mutable {
            try {
                if constexpr (std::is_void_v<T>) job();
                else result->value.emplace(job());
            } catch (...) {
                result->error = std::current_exception();
            }
        };
        return task;
    }
    // The state alone, keeping the whole result alive (for the queue's block).
    std::shared_ptr<TaskState> state() const { return {result_, &result_->state}; }
    void release() {
        if (result_) result_->state.wait();
        result_.reset();
    }

    std::shared_ptr<Result> result_;
};

}  // namespace kit
