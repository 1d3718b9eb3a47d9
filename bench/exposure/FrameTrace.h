#pragma once
#include <cstddef>
#include <vector>

#include "kit/foundation/Timeline.h"

namespace bench {

// The exposure's frame steps as they ran, from the marks the capture path leaves: each step from
// the frame's delivery by the camera to its preview drawn, split into its stages (the device's
// three kernels run in one submission), each with the step thread's wall time, its own CPU time and
// its context switches, so that a late frame shows where its step waited: in the queue (the step
// thread not woken), ready but not running (involuntary switches: the processor taken by other
// work) or blocked (voluntary switches: a lock, a condition, the compute device).
struct Stage {
    double wallMs = 0, cpuMs = 0;
    long voluntary = 0, involuntary = 0;
};
struct FrameStep {
    double deliveredAt = 0;     // seconds of the steady clock
    std::vector<Stage> stages;  // queue, register, render + convert + average, preview
};
inline constexpr const char* stageNames[] = {"queue (delivered -> step runs)", "register", "render+convert+average",
                                             "preview"};
inline constexpr const char* stageMarks[] = {"frame: delegate called", "frame: registered",
                                             "frame: folded into the stack", "frame: preview drawn"};
inline constexpr size_t stageCount = 4;

struct FrameTrace {
    std::vector<FrameStep> steps;
    std::vector<double> drops;  // when frames were dropped late
    double frameInterval = 0;   // seconds between the camera's frames
};

FrameTrace analyseFrames(std::vector<kit::Timeline::Mark> marks, double cameraFrameRate);
// A step's whole time, delivery to preview, in milliseconds.
double stepMs(const FrameStep& s);
// The steps' medians, p99 and worst per stage, and where the slow steps spent their time.
void printFrameTrace(const FrameTrace& trace);

}  // namespace bench
