#pragma once
// The evaluation machinery behind View: laid-out nodes, the context they are built in, and the
// host that keeps what lives between evaluations. Used by the elements of this module; apps use
// View and HostingController.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/declarative/Environment.h"
#include "kit/declarative/Layout.h"
#include "kit/declarative/Preference.h"
#include "kit/declarative/State.h"
#include "kit/declarative/View.h"
#include "kit/ui/View.h"

namespace kit::declarative {

class Host;

// Where an element is being built: its host, its place in the tree (a path of child indices),
// the environment it sees, and the axis of the stack it is a direct child of (spacers need it).
class BuildContext {
public:
    Host* host = nullptr;
    std::string path;
    EnvironmentValues environment;
    std::optional<Axis> stackAxis;

    BuildContext child(size_t index) const;
    // Builds a view here (an empty view builds an empty node).
    std::unique_ptr<Node> build(const View& view) const;
};

// One laid-out view of one evaluation: measured (possibly several times, memoised per
// proposal), then placed once, then turned into kit views.
class Node {
public:
    virtual ~Node() = default;

    // The size taken for a proposal (memoised).
    Size sizeThatFits(ProposedSize proposal);
    // Places the node: `frame` is in the coordinates of the enclosing kit view.
    virtual void place(Rect frame) { frame_ = frame; }
    // Appends the kit views that show this node to `into` (in back-to-front order).
    virtual void realise(std::vector<std::shared_ptr<kit::View>>& into) {}
    // Adds what this subtree publishes (in view order) to `into`.
    virtual void collect(PreferenceValues& into) {}
    // Scroll identifiers of this subtree with their frames (in enclosing kit view coordinates).
    virtual void scrollTargets(std::vector<std::pair<int, Rect>>& into) const {}
    // Whether the node is a spacer (stacks give spacers what is left).
    virtual bool isSpacer() const { return false; }

    const Rect& frame() const { return frame_; }
    std::string path;
    Host* host = nullptr;

protected:
    virtual Size measure(ProposedSize proposal) = 0;
    Rect frame_;

private:
    std::vector<std::pair<ProposedSize, Size>> memo_;
};

// A node with child nodes drawn in order; realise, collect and scroll targets visit them.
class ContainerNode : public Node {
public:
    void realise(std::vector<std::shared_ptr<kit::View>>& into) override;
    void collect(PreferenceValues& into) override;
    void scrollTargets(std::vector<std::pair<int, Rect>>& into) const override;
    std::vector<std::unique_ptr<Node>> children;
};

// What a hosting controller keeps between evaluations: the states made inside bodies, the kit
// views made for nodes (reused by path, so scroll positions and touches in progress survive an
// evaluation), what preference observers saw last, which views have appeared, and the actions to
// run once an evaluation is complete.
class Host : public detail::StateObserver, public std::enable_shared_from_this<Host> {
public:
    explicit Host(std::function<void()> scheduleUpdate) : scheduleUpdate_(std::move(scheduleUpdate)) {}

    // The kit view at `path` from the previous evaluation when it is of class T, else a new one.
    template <class T>
    std::shared_ptr<T> view(const std::string& path, const std::function<std::shared_ptr<T>()>& make) {
        std::shared_ptr<T> v;
        auto it = previousViews_.find(path);
        if (it != previousViews_.end()) v = std::dynamic_pointer_cast<T>(it->second);
        if (!v) v = make();
        views_[path] = v;
        return v;
    }
    // Storage kept for as long as the node at `path` is evaluated (any kind, by path and tag).
    std::shared_ptr<void>& keep(const std::string& path, const std::string& tag);
    void queue(std::function<void()> action) { actions_.push_back(std::move(action)); }
    // Whether the node at `path` appears for the first time (or again after being gone).
    bool appears(const std::string& path);

    // Brackets one evaluation.
    void beginEvaluation();
    void endEvaluation();
    // Runs the actions queued during the evaluation.
    void runActions();
    // The state slot for the next state made in the body evaluated at `path`.
    detail::StateSlot* stateSlot(const std::string& path);

    void stateDidChange() override;
    bool needsUpdate = false;

private:
    std::function<void()> scheduleUpdate_;
    std::unordered_map<std::string, std::shared_ptr<kit::View>> views_, previousViews_;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<void>> kept_, previousKept_;
    std::unordered_map<std::string, detail::StateSlot> slots_, previousSlots_;
    std::unordered_map<std::string, int> slotCounters_;
    std::set<std::string> appeared_, previousAppeared_;
    std::vector<std::function<void()>> actions_;
};

// The body evaluation in progress on this thread (for states and the environment).
class Evaluation {
public:
    Evaluation(Host* host, const std::string& path, const EnvironmentValues& environment);
    ~Evaluation();
    static Evaluation* current();
    Host* host;
    const std::string& path;
    const EnvironmentValues& environment;

private:
    Evaluation* previous_;
};

// Makes `into` show exactly `subviews`, in order, touching it only when something differs.
void setSubviews(kit::View& into, const std::vector<std::shared_ptr<kit::View>>& subviews);

}  // namespace kit::declarative
