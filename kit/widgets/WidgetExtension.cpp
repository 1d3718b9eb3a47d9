/*
 * Loads a widget extension from a shared library in two stages. probeInChild forks; the child
 * opens the library, runs its entry point and the bundle's body, and reports through a pipe and
 * its exit status. Only if the child succeeds within the time limit does load open the library in
 * the host and run the entry point again. fromBundle then reads the body into items_, which
 * widgets and controls filter by alternative.
 */
#include "kit/widgets/WidgetExtension.h"

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <exception>

namespace kit {

namespace {

using EntryPoint = int (*)();

// One attempt at opening the library and running its entry point in this process. Returns the
// bundle, or nullptr with `error` set.
std::shared_ptr<WidgetBundle> openAndStart(const std::filesystem::path& path, std::string& error) {
    // RTLD_NODELETE: closures and vtables of the extension stay valid for the whole process.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    // dlerror is read only when dlopen fails, and may itself give nothing, hence the fallback
    // text.
    if (!handle) {
        const char* why = dlerror();
        error = "cannot load the extension library " + path.string() + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    dlerror();
    auto entry = reinterpret_cast<EntryPoint>(dlsym(handle, widgetExtensionEntryPoint));
    if (!entry) {
        error = path.string() + " is not a widget extension: it has no entry point " + widgetExtensionEntryPoint;
        return nullptr;
    }
    // Leftovers from an earlier entry point run are cleared first, so what is taken afterwards
    // comes from this call alone.
    takeHandedWidgetBundle();
    takeWidgetBundleError();
    // The entry point runs unguarded in the calling process; load relies on the child probe having
    // survived this same call first.
    int status = entry();
    auto bundle = takeHandedWidgetBundle();
    std::string why = takeWidgetBundleError();
    // A zero status without a bundle is also a failure; with no reason recorded, the message says
    // "no widget bundle".
    if (status != 0 || !bundle) {
        error = "the extension " + path.string() + " failed to start: " + (why.empty() ? "no widget bundle" : why);
        return nullptr;
    }
    return bundle;
}

// Runs openAndStart and the bundle's body in a child process; the child reports failures
// through a pipe. Returns false with `error` set when the child failed, crashed or hung.
bool probeInChild(const std::filesystem::path& path, std::string& error) {
    // The pipe carries the child's failure text; the parent reads it until EOF.
    int fds[2];
    if (pipe(fds) != 0) {
        error = std::string("cannot check the extension library: ") + std::strerror(errno);
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        error = std::string("cannot check the extension library: ") + std::strerror(errno);
        return false;
    }
    // Child side: it repeats the parent's later steps, opening the library, running the entry
    // point and evaluating the body, so any crash or exception shows up here first.
    if (pid == 0) {
        close(fds[0]);
        std::string why;
        int code = 0;
        try {
            auto bundle = openAndStart(path, why);
            if (!bundle) {
                // Exit codes 3 and 4 only need to be non-zero; the parent does not tell them
                // apart.
                code = 3;
            } else {
                try {
                    (void)bundle->body();
                } catch (const std::exception& e) {
                    why = "the extension " + path.string() + " failed to start: its widget bundle failed: " + e.what();
                    code = 4;
                }
            }
        } catch (...) {
            why = "the extension " + path.string() + " failed to start";
            code = 4;
        }
        if (!why.empty()) (void)!write(fds[1], why.data(), why.size());
        close(fds[1]);
        _exit(code);  // no atexit handlers or stdio flushes of the parent's state
    }
    // The parent closes its write end so that read returns 0 once the child closes its end or
    // exits.
    close(fds[1]);
    std::string message;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(widgetExtensionLoadTimeout);
    bool timedOut = false;
    for (;;) {
        // The remaining time is recomputed on each pass, so interrupted polls and partial reads
        // never stretch the total past the deadline; once it truncates to zero milliseconds, the
        // wait counts as timed out.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        // A poll that returns 0 has used up the time left; the next pass finds nothing remaining
        // and marks the timeout.
        if (r <= 0) continue;
        char buf[512];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the child closed its end: it has finished or died
        // Text is appended only while under 4096 bytes, so one last 512-byte read can take it up
        // to 4607.
        if (message.size() < 4096) message.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    // Only a hung child is killed; every child is then reaped, with waitpid retried on EINTR.
    if (timedOut) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        error = "the extension library " + path.string() + " did not finish loading within " +
                std::to_string(static_cast<int>(widgetExtensionLoadTimeout)) + " s";
        return false;
    }
    // A crash is reported by signal number and its description, since a crashed child may have
    // written nothing.
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        error = "the extension library " + path.string() + " crashed while loading (signal " + std::to_string(sig) +
                ", " + strsignal(sig) + ")";
        return false;
    }
    // A non-zero exit uses the child's own sentence when it sent one.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = message.empty() ? "the extension library " + path.string() + " failed while loading" : message;
        return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<WidgetExtension> WidgetExtension::load(const std::filesystem::path& path, std::string& error) {
    std::error_code ec;
    // The error_code overload makes a missing or inaccessible path give false here instead of
    // throwing.
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "no extension library at " + path.string();
        return nullptr;
    }
    if (!probeInChild(path, error)) return nullptr;
    // The library is opened in the host only after the child probe passed, and its entry point
    // runs a second time here.
    auto bundle = openAndStart(path, error);
    if (!bundle) return nullptr;
    auto extension = fromBundle(std::move(bundle), error);
    if (!extension) {
        // fromBundle's text begins "its widget bundle failed", so it is prefixed here to name the
        // library, matching openAndStart's messages.
        error = "the extension " + path.string() + " failed to start: " + error;
        return nullptr;
    }
    // Only load sets the path; an extension from fromBundle keeps an empty one.
    extension->path_ = path;
    return extension;
}

std::shared_ptr<WidgetExtension> WidgetExtension::fromBundle(std::shared_ptr<WidgetBundle> bundle, std::string& error) {
    auto extension = std::make_shared<WidgetExtension>();
    try {
        // The bundle is stored only after body() succeeded, so a returned extension always has
        // both.
        extension->items_ = bundle->body();
    } catch (const std::exception& e) {
        error = std::string("its widget bundle failed: ") + e.what();
        return nullptr;
    } catch (...) {
        error = "its widget bundle failed";
        return nullptr;
    }
    extension->bundle_ = std::move(bundle);
    return extension;
}

// Pointers point into items_, keeping the body's order; they stay valid while the extension lives
// and items_ is unchanged.
std::vector<const StaticConfiguration*> WidgetExtension::widgets() const {
    std::vector<const StaticConfiguration*> out;
    for (auto& item : items_)
        if (auto* w = std::get_if<StaticConfiguration>(&item)) out.push_back(w);
    return out;
}

std::vector<const StaticControlConfiguration*> WidgetExtension::controls() const {
    std::vector<const StaticControlConfiguration*> out;
    for (auto& item : items_)
        if (auto* c = std::get_if<StaticControlConfiguration>(&item)) out.push_back(c);
    return out;
}

}  // namespace kit
