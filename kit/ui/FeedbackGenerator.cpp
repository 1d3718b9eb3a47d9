/*
 * Every feedback call only bumps one of three atomic counters shared by all generators, which
 * Haptics reads and zeroes.
 */
#include "kit/ui/FeedbackGenerator.h"

#include <atomic>

namespace kit {
namespace {
std::atomic<int> selections{0}, impacts{0}, notifications{0};
}

int Haptics::selectionCount() { return selections.load(); }
int Haptics::impactCount() { return impacts.load(); }
int Haptics::notificationCount() { return notifications.load(); }
void Haptics::reset() {
    selections = 0;
    impacts = 0;
    notifications = 0;
}

void SelectionFeedbackGenerator::selectionChanged() { ++selections; }
void ImpactFeedbackGenerator::impactOccurred() { ++impacts; }
// The intensity is ignored; this counts as one impact.
void ImpactFeedbackGenerator::impactOccurred(double) { ++impacts; }
void NotificationFeedbackGenerator::notificationOccurred(NotificationFeedbackType) { ++notifications; }

}  // namespace kit
