#include "kit/ui/SystemServices.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "kit/foundation/Thread.h"

extern char** environ;

namespace kit {

namespace {
std::atomic<bool> interactiveSheets{false};
}

bool SystemSheets::interactive() { return interactiveSheets.load(); }
void SystemSheets::setInteractive(bool interactive) { interactiveSheets.store(interactive); }

bool commandAvailable(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        auto candidate = std::filesystem::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

bool launchCommand(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    Thread::startForProcessLifetime("reap child", QoS::utility, [pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    });
    return true;
}

}  // namespace kit
