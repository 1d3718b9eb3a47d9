#pragma once
#include <functional>
#include <string>
#include <thread>

#include "kit/foundation/ThreadPriority.h"

namespace kit {

// A thread of the process's own. Every thread kit and the app start is one of these: the queues'
// workers (DispatchQueue), loops that block in the system for long (a camera's capture loop, a
// socket's accept loop) and the few watchers that live as long as the process. Work that is not a
// loop of its own goes to a queue instead (DispatchQueue::async, concurrentPerform,
// concurrentTask), so that threads are shared.
//
// A thread has a name (what top, profilers and /proc show; at most 15 bytes are kept) and a
// quality of service, given before its body runs. Destroying or assigning over a running thread
// waits for its body to return.
class Thread {
public:
    Thread() = default;
    Thread(std::string name, QoS qos, std::function<void()> body);
    ~Thread();
    Thread(Thread&& other) noexcept = default;
    // Waits for the thread this one held, then takes over `other`'s.
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Waits until the body has returned. Called on the thread itself (a loop that ends its own
    // owner) it lets the thread go instead: it ends when its body returns.
    void join();
    // True while the thread was started and not yet joined.
    bool joinable() const { return thread_.joinable(); }
    // True when the calling code runs on this thread.
    bool isCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

    // Starts a thread that runs as long as the process and is never waited for (a signal watcher,
    // a completion thread, a child-process reaper). Its body must touch only what lives as long.
    static void startForProcessLifetime(std::string name, QoS qos, std::function<void()> body);

private:
    std::thread thread_;
};

}  // namespace kit
