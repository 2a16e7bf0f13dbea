// Waiting on the library's locks outside the lock of the program that hosts the library.
//
// A host may run its callers under one global lock of its own (the Python bindings run them under
// the interpreter lock). A thread that holds that lock must not sleep on one of the library's
// locks: the holder of the library lock may need the host lock before it lets go (to forward a log
// record, say), which is a deadlock, and every other host thread stalls meanwhile in any case. So
// code that may wait for a lock another thread can hold for long (a table load, a one-time file
// read) opens a HostLockReleased scope before it takes the lock. The host installs the two
// functions that leave and re-enter its lock; without a host the scope does nothing.
#pragma once

namespace velunor::core {

// What a host needs to take its lock back: its record of the thread, and a count it keeps per
// thread (the bindings' interpreter-lock depth).
struct HostLockToken {
    void* thread_state = nullptr;
    int saved_count = 0;
};

struct HostLockHooks {
    // Gives up the host lock when the calling thread holds it, filling `token`; false (and the
    // token untouched) when the thread does not hold it.
    bool (*leave)(HostLockToken& token) noexcept;
    // Takes the host lock back after a successful `leave` on the same thread.
    void (*reenter)(const HostLockToken& token) noexcept;
};

// Installs the host's hooks for the rest of the process; `hooks` must live as long. A later
// installation replaces an earlier one; install before the first use from another thread.
void install_host_lock_hooks(const HostLockHooks* hooks) noexcept;

// Gives up the host lock for the scope when the calling thread holds it. Nested scopes are free:
// the inner one finds the lock already given up. Open it before taking the library lock, so that
// the library lock is released before the host lock is taken back.
class HostLockReleased {
public:
    HostLockReleased() noexcept;
    ~HostLockReleased();
    HostLockReleased(const HostLockReleased&) = delete;
    HostLockReleased& operator=(const HostLockReleased&) = delete;

private:
    const HostLockHooks* hooks_ = nullptr;  // set only when the lock was given up
    HostLockToken token_;
};

}  // namespace velunor::core
