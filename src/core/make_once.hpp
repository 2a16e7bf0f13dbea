// Process-wide values made once, on first use, by code that a host's callers reach while they
// hold the host's lock (see host_lock.hpp).
#pragma once

#include <atomic>
#include <type_traits>

#include "core/deferred_records.hpp"
#include "core/host_lock.hpp"

namespace velunor::core {

// A process-wide value made by its first caller (one value per `Make` type, so per call site):
// concurrent first callers wait for it outside the host's lock, and the records the making logs
// leave once its one-time guard is released. Later calls read it without locking.
template <class Make>
const std::invoke_result_t<Make&>& make_once_outside_host_lock(Make make) {
    using Value = std::invoke_result_t<Make&>;
    static std::atomic<const Value*> made{nullptr};
    if (const Value* value = made.load(std::memory_order_acquire)) return *value;
    // Released in reverse order: the guard, then the records, then the host lock.
    HostLockReleased outside_host;
    log::DeferredRecords records;
    static const Value value = make();
    made.store(&value, std::memory_order_release);
    return value;
}

}  // namespace velunor::core
