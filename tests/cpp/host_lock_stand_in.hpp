// A stand-in for the interpreter lock of a Python host, for the fresh-process checks of code that
// must not wait on a library lock while holding the host's lock, nor forward a record while
// holding a library lock. The looking-up thread of a scenario holds it as a Python caller would,
// HostLogger takes it to forward a record as the Python bridge does, and kHostHooks give it up
// and take it back as the bindings' hooks do.
#pragma once

#include <unistd.h>

#include <latch>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/host_lock.hpp"
#include "core/log.hpp"

namespace velunor::testing {

inline std::mutex g_host;
inline thread_local bool t_holds_host = false;

// Keeps each record's message; forwarding takes the host lock unless the thread holds it.
class HostLogger final : public log::Logger {
public:
    bool enabled(log::Level, std::string_view) const override { return true; }
    void log(const log::Record& record) const override {
        std::unique_lock host(g_host, std::defer_lock);
        if (!t_holds_host) host.lock();
        const std::lock_guard lock(mutex_);
        records_.push_back(std::string(record.message));
    }
    void flush() const override {}
    std::vector<std::string> records() const {
        const std::lock_guard lock(mutex_);
        return records_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::vector<std::string> records_;
};

inline const core::HostLockHooks kHostHooks{
    [](core::HostLockToken&) noexcept {
        if (!t_holds_host) return false;
        t_holds_host = false;
        g_host.unlock();
        return true;
    },
    [](const core::HostLockToken&) noexcept {
        g_host.lock();
        t_holds_host = true;
    }};

// Runs `hold(held)` on a thread of its own, which counts `held` down once it holds the library
// lock under test. Then, while this thread holds the host lock, runs `wait()`, which waits for that
// lock and returns "" when it got what it should. Returns that, or what else went wrong. A deadlock
// ends the fresh process through the alarm.
template <class Hold, class Wait>
std::string wait_during_hold(Hold hold, Wait wait) {
    ::alarm(10);
    std::latch held(1);
    g_host.lock();
    t_holds_host = true;
    std::thread holder([&] { hold(held); });
    held.wait();
    const std::string failure = wait();
    const bool held_again = t_holds_host;
    t_holds_host = false;
    g_host.unlock();
    holder.join();
    if (!held_again) return "the host lock was not taken back";
    return failure;
}

}  // namespace velunor::testing
