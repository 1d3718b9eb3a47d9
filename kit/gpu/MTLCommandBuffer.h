#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct _cl_event;

namespace kit {

class MTLCommandQueue;
class MTLComputeCommandEncoder;
class MTLDrawable;

enum class MTLCommandBufferStatus { NotEnqueued, Committed, Completed, Error };

// Work recorded for the device. Nothing runs before commit(); a committed buffer runs after every
// buffer committed earlier on the same queue. The buffer keeps every texture and buffer it uses
// alive until it has completed, so callers may drop their references right after commit().
class MTLCommandBuffer : public std::enable_shared_from_this<MTLCommandBuffer> {
public:
    ~MTLCommandBuffer();
    MTLCommandBuffer(const MTLCommandBuffer&) = delete;
    MTLCommandBuffer& operator=(const MTLCommandBuffer&) = delete;

    std::shared_ptr<MTLComputeCommandEncoder> computeCommandEncoder();
    // Presents the drawable once the buffer's work has completed.
    void presentDrawable(const std::shared_ptr<MTLDrawable>& drawable);
    // Runs `handler` (on a device thread, or in waitUntilCompleted) once the work has completed.
    void addCompletedHandler(std::function<void(MTLCommandBuffer&)> handler);

    void commit();
    void waitUntilCompleted();

    MTLCommandBufferStatus status() const;
    // When the device began the buffer's first command and finished its last, in seconds on the
    // device's clock; both 0 until the buffer has completed, or when it ran nothing. Their
    // difference is the device's own time for the work, apart from what encoding, committing
    // and waiting cost around it.
    double GPUStartTime() const;
    double GPUEndTime() const;
    // What went wrong when status() is Error (an argument left unbound, a failed enqueue).
    std::string error() const;
    std::shared_ptr<MTLCommandQueue> commandQueue() const { return queue_; }

    // Internal, for encoders: records one step that enqueues work on the OpenCL queue at commit
    // (it returns an error text, empty on success, and may hand back the event of the command it
    // enqueued, for the buffer's timing), and keeps `resource` alive until completion.
    void record(std::function<std::string(void* clQueue, void** event)> step);
    void retain(std::shared_ptr<const void> resource);

private:
    friend class MTLCommandQueue;
    explicit MTLCommandBuffer(std::shared_ptr<MTLCommandQueue> queue);
    struct State;
    struct DeviceFinishedContext;
    static void complete(const std::shared_ptr<State>& state);
    static void deviceFinished(::_cl_event* event, int32_t status, void* context);
    std::shared_ptr<MTLCommandQueue> queue_;
    std::vector<std::function<std::string(void*, void**)>> steps_;
    std::shared_ptr<State> state_;
};

}  // namespace kit
