#include "bench/exposure/FrameTrace.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>

namespace bench {

FrameTrace analyseFrames(std::vector<kit::Timeline::Mark> marks, double cameraFrameRate) {
    std::sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
    FrameTrace trace;
    trace.frameInterval = 1 / cameraFrameRate;
    double delivered = -1;  // the latest delivery not yet taken by a step (none: negative)
    std::optional<FrameStep> step;
    const kit::Timeline::Mark* previous = nullptr;  // the step thread's previous mark in this step
    auto finish = [&] {
        if (step && step->stages.size() == stageCount) trace.steps.push_back(*step);
        step.reset();
        previous = nullptr;
    };
    for (const auto& m : marks) {
        if (m.step == "frame: dropped late")
            trace.drops.push_back(m.seconds);
        else if (m.step == "frame: delivered")
            delivered = m.seconds;
        if (m.step.rfind("frame: ", 0) != 0 || m.step == "frame: delivered" || m.step == "frame: dropped late")
            continue;
        const size_t index = static_cast<size_t>(std::find(std::begin(stageMarks), std::end(stageMarks), m.step) -
                                                 std::begin(stageMarks));
        if (index == 0) {
            finish();
            if (delivered < 0) continue;
            step = FrameStep{delivered, {Stage{(m.seconds - delivered) * 1000, 0, 0, 0}}};
            delivered = -1;
            previous = &m;
            continue;
        }
        if (!step || !previous || index != step->stages.size()) {
            finish();  // a step that left the path early (not registered) is not counted
            continue;
        }
        step->stages.push_back(Stage{
            (m.seconds - previous->seconds) * 1000, (m.threadCpuSeconds - previous->threadCpuSeconds) * 1000,
            m.voluntarySwitches - previous->voluntarySwitches, m.involuntarySwitches - previous->involuntarySwitches});
        previous = &m;
        if (step->stages.size() == stageCount) finish();
    }
    finish();
    return trace;
}

double stepMs(const FrameStep& s) {
    double total = 0;
    for (const auto& st : s.stages) total += st.wallMs;
    return total;
}

void printFrameTrace(const FrameTrace& trace) {
    if (trace.steps.empty()) return;
    // A step longer than the camera's interval holds the next frame up: the output drops it.
    std::vector<const FrameStep*> slow;
    std::vector<double> totals;
    for (const auto& s : trace.steps) {
        totals.push_back(stepMs(s));
        if (stepMs(s) > trace.frameInterval * 1000) slow.push_back(&s);
    }
    std::sort(totals.begin(), totals.end());
    std::printf(
        "  frame steps (delivery -> preview drawn): %zu, median %.1f ms, p99 %.1f ms, worst %.1f ms; "
        "%zu longer than a frame interval; %zu frames dropped late\n",
        trace.steps.size(), totals[totals.size() / 2], totals[std::min(totals.size() - 1, totals.size() * 99 / 100)],
        totals.back(), slow.size(), trace.drops.size());
    std::printf("    %-32s %9s %9s %9s | in the slow steps: %8s %8s %8s %7s %7s\n", "stage", "median", "p99", "worst",
                "wall", "cpu", "waited", "preempt", "blocked");
    for (size_t i = 0; i < stageCount; ++i) {
        std::vector<double> wall;
        for (const auto& s : trace.steps) wall.push_back(s.stages[i].wallMs);
        std::sort(wall.begin(), wall.end());
        Stage sum;
        for (const auto* s : slow) {
            sum.wallMs += s->stages[i].wallMs;
            sum.cpuMs += s->stages[i].cpuMs;
            sum.voluntary += s->stages[i].voluntary;
            sum.involuntary += s->stages[i].involuntary;
        }
        std::printf("    %-32s %9.2f %9.2f %9.2f | %18.1f %8.1f %8.1f %7ld %7ld\n", stageNames[i],
                    wall[wall.size() / 2], wall[std::min(wall.size() - 1, wall.size() * 99 / 100)], wall.back(),
                    sum.wallMs, i == 0 ? 0.0 : sum.cpuMs, i == 0 ? 0.0 : sum.wallMs - sum.cpuMs, sum.involuntary,
                    sum.voluntary);
    }
}

}  // namespace bench
