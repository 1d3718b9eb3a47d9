#include "kit/widgets/AppLauncher.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "kit/foundation/Console.h"
#include "kit/intents/IntentInbox.h"

extern char** environ;

namespace kit {

AppLauncher::AppLauncher(std::filesystem::path program, std::filesystem::path home, Mode mode)
    : program_(std::move(program)), home_(std::move(home)), mode_(mode) {}

std::vector<std::string> AppLauncher::arguments(const AppOpenRequest& request) const {
    std::vector<std::string> args{program_.string(), "--home", home_.string()};
    if (request.intentTypeName) {
        args.push_back("--intent");
        args.push_back(*request.intentTypeName);
    }
    return args;
}

std::string AppLauncher::commandLine(const std::vector<std::string>& args) {
    std::string out;
    for (auto& a : args) {
        if (!out.empty()) out += ' ';
        bool plain = !a.empty() && std::all_of(a.begin(), a.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_./=:,+@%", c);
        });
        if (plain) {
            out += a;
            continue;
        }
        out += '\'';
        for (char c : a) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        out += '\'';
    }
    return out;
}

void AppLauncher::open(const AppOpenRequest& request) {
    auto args = arguments(request);
    if (mode_ == Mode::print) {
        print("launch: " + commandLine(args));
        return;
    }
    // An app already running with this home takes the request itself.
    IntentRequest handOver;
    handOver.intent = request.intentTypeName;
    std::string reply;
    auto delivery = IntentInbox::send(IntentInbox::socketPath(home_), handOver, reply);
    std::string what = request.intentTypeName ? "\"" + request.intentTitle + "\"" : "open";
    if (delivery == IntentInbox::Delivery::delivered) {
        print("sent to the running app: " + what);
        return;
    }
    if (delivery == IntentInbox::Delivery::refused) {
        print("the running app refused " + what + ": " + reply);
        return;
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        print("could not launch " + args[0] + ": " + std::strerror(rc));
        return;
    }
    children_.push_back(pid);
    print("launched (pid " + std::to_string(pid) + "): " + commandLine(args));
}

void AppLauncher::reapChildren() {
    std::erase_if(children_, [](int pid) {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) == pid;
    });
}

}  // namespace kit
