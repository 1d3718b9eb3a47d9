#pragma once
// Runs the same work in several processes forked from the test at once, for checks that two
// programs started together never come up with the same thing.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// Forks `count` children of this process, lets them go together once all exist, runs `work` in
// each and returns what each one returned, in the order they were forked ("" for a child that
// failed). Whatever state this process holds at the call (a generator it has used, say) is what
// every child starts from. Call it from a test with no threads of its own running.
inline std::vector<std::string> resultsOfProcessesStartedAtOnce(int count, const std::function<std::string()>& work) {
    int go[2];
    if (::pipe(go) != 0) return {};
    std::vector<std::pair<pid_t, int>> children;
    for (int i = 0; i < count; ++i) {
        int out[2];
        if (::pipe(out) != 0) break;
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            ::close(out[0]);
            // The start signal: the end of the pipe, once its last writer has closed it.
            char byte;
            while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
            }
            std::string result = work();
            for (size_t done = 0; done < result.size();) {
                ssize_t n = ::write(out[1], result.data() + done, result.size() - done);
                if (n <= 0) ::_exit(1);
                done += static_cast<size_t>(n);
            }
            ::_exit(0);
        }
        ::close(out[1]);
        if (pid < 0) {
            ::close(out[0]);
            break;
        }
        children.emplace_back(pid, out[0]);
    }
    ::close(go[0]);
    ::close(go[1]);
    std::vector<std::string> results;
    for (auto [pid, fd] : children) {
        std::string text;
        char buffer[256];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (n > 0) text.append(buffer, static_cast<size_t>(n));
            else if (errno != EINTR) break;
        }
        ::close(fd);
        int status = 0;
        ::waitpid(pid, &status, 0);
        results.push_back(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::string());
    }
    return results;
}

}  // namespace testing_support
