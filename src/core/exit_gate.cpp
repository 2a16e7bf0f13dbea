#include "core/exit_gate.hpp"

#include <unistd.h>

#include <new>

namespace velunor::core {

ExitGate& ExitGate::make() { return *new ExitGate(); }

void ExitGate::enter() noexcept {
    const std::lock_guard lock(mutex_);
    ++active_;
}

bool ExitGate::try_enter() noexcept {
    const std::lock_guard lock(mutex_);
    if (stop_.load(std::memory_order_acquire)) return false;
    ++active_;
    return true;
}

void ExitGate::leave() noexcept {
    const std::lock_guard lock(mutex_);
    if (--active_ == 0) idle_.notify_all();
}

bool ExitGate::on_exit_thread() const noexcept {
    return exit_thread_known_.load(std::memory_order_acquire) &&
           ::pthread_equal(exit_thread_.load(std::memory_order_acquire), ::pthread_self()) != 0;
}

void ExitGate::checkpoint(bool spare_exit_thread) const noexcept {
    if (!abandoned_.load(std::memory_order_acquire)) return;
    if (spare_exit_thread && on_exit_thread()) return;
    park_until_exit();
}

void ExitGate::park_unless_exiting() const noexcept {
    if (!on_exit_thread()) park_until_exit();
}

bool ExitGate::close_and_wait(std::chrono::milliseconds limit) noexcept {
    exit_thread_.store(::pthread_self(), std::memory_order_release);
    exit_thread_known_.store(true, std::memory_order_release);
    std::unique_lock lock(mutex_);
    stop_.store(true, std::memory_order_release);
    if (abandoned_.load(std::memory_order_acquire)) return false;
    if (idle_.wait_for(lock, limit, [this] { return active_ == 0; })) return true;
    abandoned_.store(true, std::memory_order_release);
    return false;
}

void ExitGate::reset_after_fork() noexcept {
    new (&mutex_) std::mutex;
    new (&idle_) std::condition_variable;
    active_ = 0;
}

void park_until_exit() noexcept {
    for (;;) ::pause();
}

}  // namespace velunor::core
