#pragma once
#include <stdexcept>
#include <string>

namespace kit {

// Stops the app with a message: for conditions that mean a broken build or an unusable app.
// Prints "Fatal error: <message>" to stderr and aborts, unless a FatalTrap is active.
[[noreturn]] void fatal(const std::string& message);

// Thrown by fatal() while a FatalTrap is alive, so tests can check the message without a
// death test.
struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class FatalTrap {
public:
    FatalTrap();
    ~FatalTrap();
    FatalTrap(const FatalTrap&) = delete;
    FatalTrap& operator=(const FatalTrap&) = delete;
};

}  // namespace kit
