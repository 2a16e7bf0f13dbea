/*
 * Gives up and retakes the host lock through one process-wide hook pointer, read once per scope so
 * that the destructor calls the same hooks as the constructor.
 */
#include "core/host_lock.hpp"

#include <atomic>

namespace velunor::core {
namespace {

std::atomic<const HostLockHooks*> g_hooks{nullptr};

}  // namespace

void install_host_lock_hooks(const HostLockHooks* hooks) noexcept { g_hooks.store(hooks, std::memory_order_release); }

HostLockReleased::HostLockReleased() noexcept {
    const HostLockHooks* hooks = g_hooks.load(std::memory_order_acquire);
    if (hooks != nullptr && hooks->leave(token_)) hooks_ = hooks;
}

HostLockReleased::~HostLockReleased() {
    if (hooks_ != nullptr) hooks_->reenter(token_);
}

}  // namespace velunor::core
