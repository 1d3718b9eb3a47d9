#include "kit/gpu/MTLCommandBuffer.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <thread>

#include "kit/foundation/Thread.h"
#include "kit/gpu/MTLCommandQueue.h"
#include "kit/gpu/MTLComputeCommandEncoder.h"
#include "kit/gpu/MTLDevice.h"
#include "kit/gpu/MTLDrawable.h"
#include "kit/gpu/OpenCL.h"

namespace kit {

struct MTLCommandBuffer::State {
    // A thread completes the buffer in waitUntilCompleted: the device need not wake the
    // completion thread for it.
    std::atomic<bool> waited{false};
    std::mutex mutex;
    std::condition_variable cv;
    MTLCommandBufferStatus status = MTLCommandBufferStatus::NotEnqueued;
    std::string error;
    cl_event event = nullptr;
    cl_event firstCommand = nullptr;  // for the start time
    double gpuStart = 0, gpuEnd = 0;
    bool committing = false;
    bool done = false;      // completion has begun (in one thread only)
    bool finished = false;  // resources released, drawables presented, handlers run
    std::vector<std::shared_ptr<const void>> resources;
    std::vector<std::shared_ptr<MTLDrawable>> drawables;
    std::vector<std::function<void(MTLCommandBuffer&)>> handlers;
    // The buffer itself, from commit until completion, so that completion handlers can be given it
    // even when the caller dropped it right after commit().
    std::shared_ptr<MTLCommandBuffer> owner;
};

// What the device's completion callback gets: the buffer's state, kept alive until the callback.
struct MTLCommandBuffer::DeviceFinishedContext {
    std::shared_ptr<State> state;
    std::atomic<bool> handedOver{false};
};

namespace {
// Completes committed command buffers that nobody waits for (the preview's, for one): one thread
// per process completes them in commit order — waits for their device events, then releases their
// resources, presents their drawables and runs their completion handlers — never inside an OpenCL
// callback.
//
// A buffer joins the line at commit without waking the thread: a buffer that its committer waits
// for completes in waitUntilCompleted and leaves the line again, so the frame steps, which commit
// and wait, never wake this thread (each wake-up of an idle processor costs tens of microseconds
// on the step's critical path). The device's event callback wakes the thread for the others.
//
// At exit it lets committed work finish first. The OpenCL implementation compiles a kernel for the
// device on its own worker threads when the kernel first runs; a process that returned from main()
// with such a command in flight tore the compiler's static state down under that thread and
// crashed on the way out (a test ending right after the camera preview's first draw, or the app
// quitting then). The exit handler runs before the libraries' static destructors.
class Completer {
public:
    static Completer& shared() {
        static Completer* c = new Completer();  // lives for the whole process
        return *c;
    }
    // Queues `job`; with `owner`, it stands for that buffer (see forget) and the thread is not woken.
    void add(std::function<void()> job, const void* owner = nullptr) {
        {
            std::lock_guard lock(mutex_);
            pending_.push_back({owner, std::move(job)});
        }
        if (!owner) cv_.notify_one();
    }
    void wake() { cv_.notify_one(); }
    // Takes the buffer's job out of the line (its committer completed it), unless it already runs.
    void forget(const void* owner) {
        std::lock_guard lock(mutex_);
        for (auto it = pending_.rbegin(); it != pending_.rend(); ++it)
            if (it->owner == owner) {
                pending_.erase(std::next(it).base());
                return;
            }
    }

private:
    struct Job {
        const void* owner;
        std::function<void()> run;
    };
    // Longest wait at exit: a device that never finishes must not keep the process alive.
    static constexpr std::chrono::seconds kExitWait{60};

    Completer() {
        Thread::startForProcessLifetime("gpu completion", QoS::userInteractive, [this] { run(); });
        std::atexit([] { shared().finishPending(); });
    }
    void run() {
        {
            std::lock_guard lock(mutex_);
            thread_ = std::this_thread::get_id();
        }
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return !pending_.empty(); });
                job = std::move(pending_.front().run);
                pending_.pop_front();
                busy_ = true;
            }
            job();
            {
                std::lock_guard lock(mutex_);
                busy_ = false;
            }
            idle_.notify_all();
        }
    }
    // Waits until every committed buffer has completed (not when called from a completion handler,
    // which would wait for itself).
    void finishPending() {
        std::unique_lock lock(mutex_);
        if (std::this_thread::get_id() == thread_) return;
        cv_.notify_one();
        idle_.wait_for(lock, kExitWait, [&] { return pending_.empty() && !busy_; });
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idle_;
    std::deque<Job> pending_;
    bool busy_ = false;
    std::thread::id thread_;
};

}  // namespace

MTLCommandBuffer::MTLCommandBuffer(std::shared_ptr<MTLCommandQueue> queue)
    : queue_(std::move(queue)), state_(std::make_shared<State>()) {}

MTLCommandBuffer::~MTLCommandBuffer() = default;

std::shared_ptr<MTLComputeCommandEncoder> MTLCommandBuffer::computeCommandEncoder() {
    return std::make_shared<MTLComputeCommandEncoder>(shared_from_this());
}

void MTLCommandBuffer::presentDrawable(const std::shared_ptr<MTLDrawable>& drawable) {
    if (!drawable) return;
    std::lock_guard lock(state_->mutex);
    state_->drawables.push_back(drawable);
}

void MTLCommandBuffer::addCompletedHandler(std::function<void(MTLCommandBuffer&)> handler) {
    std::lock_guard lock(state_->mutex);
    state_->handlers.push_back(std::move(handler));
}

void MTLCommandBuffer::record(std::function<std::string(void*, void**)> step) { steps_.push_back(std::move(step)); }

void MTLCommandBuffer::retain(std::shared_ptr<const void> resource) {
    std::lock_guard lock(state_->mutex);
    state_->resources.push_back(std::move(resource));
}

void MTLCommandBuffer::commit() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->committing) return;
        state_->committing = true;
        state_->owner = shared_from_this();
    }
    auto queue = static_cast<cl_command_queue>(queue_->clQueue());
    std::string error;
    cl_event firstCommand = nullptr, lastCommand = nullptr;
    for (auto& step : steps_) {
        void* stepEvent = nullptr;
        std::string e = step(queue, &stepEvent);
        if (!e.empty() && error.empty()) error = e;
        if (stepEvent) {
            if (!firstCommand) firstCommand = static_cast<cl_event>(stepEvent);
            else if (lastCommand != firstCommand) clReleaseEvent(lastCommand);
            lastCommand = static_cast<cl_event>(stepEvent);
        }
    }
    steps_.clear();
    // The queue runs in order, so the buffer has completed when its last command has: that
    // command's event serves, and only a buffer that enqueued nothing needs a marker of its own.
    cl_event event = nullptr;
    cl_int err = CL_SUCCESS;
    if (lastCommand) {
        if (lastCommand == firstCommand) clRetainEvent(lastCommand);
        event = lastCommand;
    } else {
        err = clEnqueueMarkerWithWaitList(queue, 0, nullptr, &event);
    }
    clFlush(queue);
    if (err != CL_SUCCESS && error.empty()) error = "cannot enqueue: " + clErrorName(err);
    {
        std::lock_guard lock(state_->mutex);
        state_->event = err == CL_SUCCESS ? event : nullptr;
        state_->firstCommand = firstCommand;
        state_->error = error;
        // Only now may waitUntilCompleted (on any thread) wait for the event.
        state_->status = MTLCommandBufferStatus::Committed;
    }
    auto state = state_;
    // The queue outlives the wait: the job holds it.
    auto queueRef = queue_;
    auto job = [state, queueRef] {
        cl_event ev = nullptr;
        {
            std::lock_guard lock(state->mutex);
            if (state->done) return;
            ev = state->event;
            if (ev) clRetainEvent(ev);
        }
        if (ev) {
            clWaitForEvents(1, &ev);
            clReleaseEvent(ev);
        }
        complete(state);
    };
    if (!event) {
        Completer::shared().add(std::move(job));
        return;
    }
    Completer::shared().add(std::move(job), state.get());
    auto* context = new DeviceFinishedContext{state};
    // The device calls back on a thread of its own through synchronisation of its own, which the
    // thread sanitiser does not see: the context is handed over explicitly.
    context->handedOver.store(true, std::memory_order_release);
    if (clSetEventCallback(event, CL_COMPLETE, &MTLCommandBuffer::deviceFinished, context) != CL_SUCCESS) {
        delete context;
        Completer::shared().wake();
    }
}

// On a device thread, once the buffer's last command has finished (or failed): no OpenCL calls
// and no locks that OpenCL calls are made under.
void CL_CALLBACK MTLCommandBuffer::deviceFinished(cl_event, cl_int, void* context) {
    auto* handed = static_cast<DeviceFinishedContext*>(context);
    (void)handed->handedOver.load(std::memory_order_acquire);  // pairs with the store in commit()
    if (!handed->state->waited.load()) Completer::shared().wake();
    delete handed;
}

void MTLCommandBuffer::complete(const std::shared_ptr<State>& state) {
    std::vector<std::shared_ptr<const void>> resources;
    std::vector<std::shared_ptr<MTLDrawable>> drawables;
    std::vector<std::function<void(MTLCommandBuffer&)>> handlers;
    std::shared_ptr<MTLCommandBuffer> owner;
    {
        std::lock_guard lock(state->mutex);
        if (state->done) return;
        state->done = true;
        state->status = state->error.empty() ? MTLCommandBufferStatus::Completed : MTLCommandBufferStatus::Error;
        if (state->firstCommand && state->event) {
            cl_ulong start = 0, end = 0;
            if (clGetEventProfilingInfo(state->firstCommand, CL_PROFILING_COMMAND_START, sizeof start, &start, nullptr) ==
                    CL_SUCCESS &&
                clGetEventProfilingInfo(state->event, CL_PROFILING_COMMAND_END, sizeof end, &end, nullptr) == CL_SUCCESS &&
                end >= start) {
                state->gpuStart = static_cast<double>(start) * 1e-9;
                state->gpuEnd = static_cast<double>(end) * 1e-9;
            }
        }
        if (state->firstCommand) {
            clReleaseEvent(state->firstCommand);
            state->firstCommand = nullptr;
        }
        if (state->event) {
            clReleaseEvent(state->event);
            state->event = nullptr;
        }
        resources.swap(state->resources);
        drawables.swap(state->drawables);
        handlers.swap(state->handlers);
        owner = std::move(state->owner);
    }
    resources.clear();
    for (auto& d : drawables) d->present();
    if (owner)
        for (auto& h : handlers) h(*owner);
    {
        std::lock_guard lock(state->mutex);
        state->finished = true;
    }
    state->cv.notify_all();
}

void MTLCommandBuffer::waitUntilCompleted() {
    cl_event ev = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->status == MTLCommandBufferStatus::NotEnqueued) return;
        state_->waited.store(true);
        ev = state_->done ? nullptr : state_->event;
        if (ev) clRetainEvent(ev);
    }
    if (ev) {
        clWaitForEvents(1, &ev);
        clReleaseEvent(ev);
    }
    complete(state_);
    Completer::shared().forget(state_.get());
    // Completion may be under way on the completion thread: wait until it has finished.
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->finished; });
}

MTLCommandBufferStatus MTLCommandBuffer::status() const {
    std::lock_guard lock(state_->mutex);
    return state_->status;
}

double MTLCommandBuffer::GPUStartTime() const {
    std::lock_guard lock(state_->mutex);
    return state_->gpuStart;
}

double MTLCommandBuffer::GPUEndTime() const {
    std::lock_guard lock(state_->mutex);
    return state_->gpuEnd;
}

std::string MTLCommandBuffer::error() const {
    std::lock_guard lock(state_->mutex);
    return state_->error;
}

MTLCommandQueue::~MTLCommandQueue() {
    if (queue_) {
        clFinish(static_cast<cl_command_queue>(queue_));
        clReleaseCommandQueue(static_cast<cl_command_queue>(queue_));
    }
}

std::shared_ptr<MTLCommandBuffer> MTLCommandQueue::commandBuffer() {
    return std::shared_ptr<MTLCommandBuffer>(new MTLCommandBuffer(shared_from_this()));
}

void MTLCommandQueue::waitUntilAllCompleted() {
    // Everything committed before this call completes on the device first; then wait for the
    // completion thread to have finished its bookkeeping for it too.
    clFinish(static_cast<cl_command_queue>(queue_));
    std::mutex m;
    std::condition_variable cv;
    bool reached = false;
    Completer::shared().add([&] {
        std::lock_guard lock(m);
        reached = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return reached; });
}

}  // namespace kit
