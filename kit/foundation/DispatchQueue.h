#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kit {

enum class QoS { userInteractive, userInitiated, defaultQoS, utility, background };

// Dispatch queues: the main queue (blocks run on the main run loop), named serial queues (one
// worker thread each) and the global concurrent queues (a shared pool), one per quality of service.
//
// In manual mode (tests) nothing runs on a thread of its own: work waits on its queue until
// drainAll() runs it on the calling thread, in submission order per queue.
class DispatchQueue {
public:
    enum class Kind { main, serial, concurrent };

    static DispatchQueue& main();
    static DispatchQueue& global(QoS qos = QoS::defaultQoS);
    // A new serial queue.
    static std::shared_ptr<DispatchQueue> make(const std::string& label, QoS qos = QoS::defaultQoS);

    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    void async(std::function<void()> block);
    // Runs the block on the queue and waits for it. On the queue itself it runs inline.
    void sync(const std::function<void()>& block);
    // Runs the block on the queue after `seconds` of the main run loop's clock.
    void asyncAfter(double seconds, std::function<void()> block);

    const std::string& label() const { return label_; }
    QoS qos() const { return qos_; }
    Kind kind() const { return kind_; }
    // True while the calling code runs as a block of this queue (or on the main thread, for main).
    bool isCurrent() const;
    // The label of the queue running the calling code ("" when none).
    static std::string currentLabel();

    // Test support.
    static void setManualMode(bool manual);
    static bool manualMode();
    // Runs every waiting block of every queue, and the main run loop's blocks and due timers, until
    // nothing is left; returns how many blocks ran.
    static size_t drainAll();
    // Waits until the threaded queues have no queued or running work (real threads).
    static void waitUntilIdle();

private:
    DispatchQueue(std::string label, QoS qos, Kind kind);
    void enqueue(std::function<void()> block);
    void workerLoop();
    size_t drainOnce();
    void runBlock(const std::function<void()>& block);

    std::string label_;
    QoS qos_;
    Kind kind_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> pending_;
    std::vector<std::thread> workers_;
    int busy_ = 0;
    bool stopping_ = false;
};

}  // namespace kit
