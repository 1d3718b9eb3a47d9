#pragma once
#include <string>

namespace kit {

// Names the calling thread as profilers, top and /proc show it (at most 15 bytes are kept).
void setCurrentThreadName(const std::string& name);
// The calling thread's name ("" when it cannot be read).
std::string currentThreadName();

// Gives the calling thread `name` for its lifetime, then the name it had before. Threads that a
// library starts inherit the name of the thread that starts them, so wrapping the call that makes
// a library start its workers names those workers too.
class ScopedThreadName {
public:
    explicit ScopedThreadName(const std::string& name) : previous_(currentThreadName()) { setCurrentThreadName(name); }
    ~ScopedThreadName() { setCurrentThreadName(previous_); }
    ScopedThreadName(const ScopedThreadName&) = delete;
    ScopedThreadName& operator=(const ScopedThreadName&) = delete;

private:
    std::string previous_;
};

}  // namespace kit
