/*
 * Keeps the bookkeeping behind evaluating a declarative tree. A thread-local chain of Evaluation
 * scopes tells state reads, slot lookups and currentEnvironment which host, path and environment
 * apply. The Host keeps two generations of kept values, state slots, views and appearances.
 * beginEvaluation moves the current set to the previous one, lookups during the pass copy entries
 * forward by key, and endEvaluation drops what was not claimed. State boxes record weak host
 * observers on read and notify them on change. Node sizes are memoised per proposal.
 */
#include "kit/declarative/Node.h"

#include <algorithm>

namespace kit::declarative {

namespace {
// thread_local, so evaluations on different threads never see each other's scope.
thread_local Evaluation* currentEvaluation = nullptr;

class EmptyNode : public Node {
protected:
    Size measure(ProposedSize) override { return {0, 0}; }
};

class EmptyElement : public Element {
public:
    std::unique_ptr<Node> build(const BuildContext&) const override { return std::make_unique<EmptyNode>(); }
};
}  // namespace

// --- States ---

void detail::StateBoxBase::noteRead() {
    auto* evaluation = Evaluation::current();
    if (!evaluation || !evaluation->host) return;
    // Needs the Host to be owned by a shared_ptr, as HostingController does with make_shared.
    auto host = evaluation->host->weak_from_this();
    for (auto& o : observers)
        if (!o.owner_before(host) && !host.owner_before(o)) return;
    // Expired observers are pruned only when a new host is added.
    observers.erase(std::remove_if(observers.begin(), observers.end(), [](auto& o) { return o.expired(); }),
                    observers.end());
    observers.push_back(host);
}

void detail::StateBoxBase::changed() {
    // Iterates a copy, so a callback that changes observers cannot invalidate the loop.
    auto copy = observers;
    for (auto& o : copy)
        if (auto host = o.lock()) host->stateDidChange();
}

detail::StateSlot* detail::nextStateSlot() {
    auto* evaluation = Evaluation::current();
    if (!evaluation || !evaluation->host) return nullptr;
    return evaluation->host->stateSlot(evaluation->path);
}

const EnvironmentValues& currentEnvironment() {
    static const EnvironmentValues defaults;
    auto* evaluation = Evaluation::current();
    return evaluation ? evaluation->environment : defaults;
}

// --- Evaluation ---

Evaluation::Evaluation(Host* h, const std::string& p, const EnvironmentValues& e)
    : host(h), path(p), environment(e), previous_(currentEvaluation) {
    currentEvaluation = this;
}

// Restores the enclosing scope, so nested scopes (a component inside the controller's evaluation)
// unwind in order.
Evaluation::~Evaluation() { currentEvaluation = previous_; }

Evaluation* Evaluation::current() { return currentEvaluation; }

// --- Building ---

View::View() {
    static const auto empty = std::make_shared<EmptyElement>();
    element_ = empty;
}

BuildContext BuildContext::child(size_t index) const {
    BuildContext c;
    c.host = host;
    // Example: child 1 of "/0" gets the path "/0/1".
    c.path = path + "/" + std::to_string(index);
    c.environment = environment;
    return c;
}

std::unique_ptr<Node> BuildContext::build(const View& view) const {
    auto node = view.element()->build(*this);
    // Elements that set their own path keep it; others take the context's path.
    if (node->path.empty()) node->path = path;
    node->host = host;
    return node;
}

// --- Nodes ---

Size Node::sizeThatFits(ProposedSize proposal) {
    // A linear search; the memo lives only as long as the node, which is rebuilt on each
    // evaluation.
    for (auto& [p, s] : memo_)
        if (p == proposal) return s;
    Size s = measure(proposal);
    memo_.emplace_back(proposal, s);
    return s;
}

void ContainerNode::realise(std::vector<std::shared_ptr<kit::View>>& into) {
    for (auto& c : children) c->realise(into);
}

void ContainerNode::collect(PreferenceValues& into) {
    for (auto& c : children) c->collect(into);
}

void ContainerNode::scrollTargets(std::vector<std::pair<int, Rect>>& into) const {
    for (auto& c : children) c->scrollTargets(into);
}

// --- Host ---

std::shared_ptr<void>& Host::keep(const std::string& path, const std::string& tag) {
    auto key = std::make_pair(path, tag);
    auto it = kept_.find(key);
    if (it != kept_.end()) return it->second;
    auto prev = previousKept_.find(key);
    auto& slot = kept_[key];
    // A key with no previous entry gets a null pointer.
    if (prev != previousKept_.end()) slot = prev->second;
    return slot;
}

bool Host::appears(const std::string& path) {
    appeared_.insert(path);
    // True when the path was absent last evaluation; a path realised twice in one pass returns
    // true both times.
    return previousAppeared_.count(path) == 0;
}

void Host::beginEvaluation() {
    previousViews_ = std::move(views_);
    views_.clear();
    previousKept_ = std::move(kept_);
    kept_.clear();
    previousSlots_ = std::move(slots_);
    slots_.clear();
    slotCounters_.clear();
    previousAppeared_ = std::move(appeared_);
    appeared_.clear();
    needsUpdate = false;
}

void Host::endEvaluation() {
    previousViews_.clear();
    previousKept_.clear();
    previousSlots_.clear();
}

void Host::runActions() {
    // Moved out first, so actions queued while these run wait for the next call.
    auto actions = std::move(actions_);
    actions_.clear();
    for (auto& a : actions) a();
}

detail::StateSlot* Host::stateSlot(const std::string& path) {
    // States at one path are numbered in call order, "p#0" then "p#1". Counters reset each
    // evaluation, so a state finds its slot by that order.
    std::string key = path + "#" + std::to_string(slotCounters_[path]++);
    auto it = slots_.find(key);
    if (it != slots_.end()) return &it->second;
    auto& slot = slots_[key];
    auto prev = previousSlots_.find(key);
    if (prev != previousSlots_.end()) slot = prev->second;
    return &slot;
}

void Host::stateDidChange() {
    if (needsUpdate) return;
    needsUpdate = true;
    // Only the first change after beginEvaluation schedules an update.
    if (scheduleUpdate_) scheduleUpdate_();
}

void setSubviews(kit::View& into, const std::vector<std::shared_ptr<kit::View>>& subviews) {
    if (into.subviews() == subviews) return;
    auto current = into.subviews();
    for (auto& v : current)
        if (std::find(subviews.begin(), subviews.end(), v) == subviews.end()) v->removeFromSuperview();
    for (size_t i = 0; i < subviews.size(); ++i) {
        // Views already at their index are skipped; the rest are inserted at the index they should
        // occupy.
        if (i < into.subviews().size() && into.subviews()[i] == subviews[i]) continue;
        into.insertSubview(subviews[i], i);
    }
}

}  // namespace kit::declarative
