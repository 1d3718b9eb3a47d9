/*
 * Hardware capture-button presses are delivered through a process-wide list of weak references to
 * enabled interactions. setEnabled removes this object and any expired entries, then re-adds the
 * object when enabling, so each interaction appears at most once. send hands the event to every
 * live, enabled interaction that has a handler.
 */
#include "kit/ui/CaptureEventInteraction.h"

#include <algorithm>
#include <vector>

namespace kit {
namespace {
std::vector<std::weak_ptr<CaptureEventInteraction>>& enabledInteractions() {
    // A function-local static, built on first use and shared by every interaction.
    static std::vector<std::weak_ptr<CaptureEventInteraction>> list;
    return list;
}
}  // namespace

std::shared_ptr<CaptureEventInteraction> CaptureEventInteraction::make(Handler handler) {
    return std::shared_ptr<CaptureEventInteraction>(new CaptureEventInteraction(std::move(handler)));
}

CaptureEventInteraction::~CaptureEventInteraction() = default;

void CaptureEventInteraction::setEnabled(bool enabled) {
    enabled_ = enabled;
    auto& list = enabledInteractions();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const std::weak_ptr<CaptureEventInteraction>& w) {
                                  auto s = w.lock();
                                  // Entries whose object is gone are dropped on every call, not
                                  // just this object's entry.
                                  return !s || s.get() == this;
                              }),
               list.end());
    // weak_from_this refers to the owning shared_ptr, because make is the only way to construct an
    // interaction.
    if (enabled) list.push_back(weak_from_this());
}

void CaptureEventInteraction::send(const CaptureEvent& event) {
    // The list is copied so that a handler may enable or disable interactions while the loop runs.
    auto list = enabledInteractions();
    for (auto& w : list)
        if (auto s = w.lock(); s && s->enabled_ && s->handler_) s->handler_(event);
}

void CaptureEventInteraction::sendButtonPress() {
    send(CaptureEvent{CaptureEventPhase::began});
    send(CaptureEvent{CaptureEventPhase::ended});
}

}  // namespace kit
