#pragma once

namespace kit {

// How soon the work of a thread or a queue is wanted, from work a person waits to see to work
// nobody waits for.
enum class QoS { userInteractive, userInitiated, defaultQoS, utility, background };

// Gives the calling thread the scheduling that its quality of service asks for, as far as an
// unprivileged process can on Linux (no thread can be raised above another process's threads):
//   - userInteractive (frames on their way to the screen or into an exposure): a short scheduler
//     slice, so that when the thread wakes it runs ahead of threads that have been running for
//     long (other programs' batch work) instead of waiting for their slices to end; its share of
//     the processor stays what it was;
//   - userInitiated and default: the system's default slice;
//   - utility and background: a lower priority (nice 4 and 10 above the process's own), so that
//     work nobody waits for gives way to work someone does.
// Threads started by the thread afterwards inherit its scheduling. Does nothing where the kernel
// offers no such setting.
void applyQualityOfServiceToCurrentThread(QoS qos);
// The quality of service last applied to the calling thread (defaultQoS when none was), which
// work it hands to other threads (parallelChunks, tasks) runs at.
QoS currentQualityOfService();

// Applies `qos` to the calling thread for the lifetime of the object, then restores the thread's
// earlier scheduling. Threads that a library starts inherit the scheduling of the thread that
// starts them, so wrapping the call that makes a library start its workers gives them `qos`.
class ScopedQualityOfService {
public:
    explicit ScopedQualityOfService(QoS qos);
    ~ScopedQualityOfService();
    ScopedQualityOfService(const ScopedQualityOfService&) = delete;
    ScopedQualityOfService& operator=(const ScopedQualityOfService&) = delete;

private:
    unsigned long long previousSlice_ = 0;
    int previousNice_ = 0;
    QoS previousQoS_ = QoS::defaultQoS;
    bool saved_ = false;
};

}  // namespace kit
