#include "kit/foundation/Thread.h"

#include "kit/foundation/ThreadName.h"

namespace kit {
namespace {

std::thread start(std::string name, QoS qos, std::function<void()> body) {
    return std::thread([name = std::move(name), qos, body = std::move(body)] {
        setCurrentThreadName(name);
        applyQualityOfServiceToCurrentThread(qos);
        body();
    });
}

}  // namespace

Thread::Thread(std::string name, QoS qos, std::function<void()> body)
    : thread_(start(std::move(name), qos, std::move(body))) {}

Thread::~Thread() { join(); }

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        join();
        thread_ = std::move(other.thread_);
    }
    return *this;
}

void Thread::join() {
    if (!thread_.joinable()) return;
    if (isCurrent()) thread_.detach();
    else thread_.join();
}

void Thread::startForProcessLifetime(std::string name, QoS qos, std::function<void()> body) {
    start(std::move(name), qos, std::move(body)).detach();
}

}  // namespace kit
