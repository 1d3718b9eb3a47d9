#include "kit/foundation/DispatchTask.h"

namespace kit {

bool TaskState::runIfUnstarted() {
    if (started_.exchange(true, std::memory_order_acq_rel)) return false;
    job_();
    // What the job holds goes before anyone learns that it has ended.
    job_ = nullptr;
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    ended_.notify_all();
    return true;
}

void TaskState::wait() {
    if (runIfUnstarted()) return;
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return done_; });
}

}  // namespace kit
