#pragma once
#include <string>
#include <vector>

namespace kit {

// A process-wide record of named moments of one operation that crosses threads (the save of an
// exposure: the main thread, the library's queue, the compute device's workers), so that a
// benchmark can split the operation into its steps as they happened in place, with the hops
// between threads and the waits in them. Off unless a benchmark starts it: a mark then costs one
// atomic load.
class Timeline {
public:
    struct Mark {
        std::string step;
        std::string thread;  // the marking thread's name
        double seconds = 0;  // steady clock
        long minorFaults = 0;  // the process's minor page faults so far (fresh memory touched)
        // The marking thread's own CPU time and context switches so far: between two marks of one
        // thread, wall time less CPU time is time spent waiting, blocked (voluntary switches: a
        // lock, a condition, the device) or ready but not running (involuntary switches: the
        // processor was taken by other work).
        double threadCpuSeconds = 0;
        long voluntarySwitches = 0, involuntarySwitches = 0;
    };

    // Forgets earlier marks and records from now on.
    static void start();
    static void stop();
    static bool isRecording();
    static void mark(const char* step);
    // A moment known only afterwards (when a timer was due), in seconds of the steady clock (the
    // system run loop's clock); its fault count is the one at the time of the call.
    static void mark(const char* step, double seconds);
    static std::vector<Mark> marks();
};

}  // namespace kit
