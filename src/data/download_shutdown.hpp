// Ending the downloads before the process tears down the libraries they use.
//
// A background refresh runs on a detached thread that nobody joins, and a download may still run
// on another thread when the process exits. exit() then runs the clean-up of the libraries (OpenSSL
// frees its tables and locks when its own exit handler is registered) and the destructors of
// static objects while such a thread may be inside OpenSSL, libcurl or this library's code, and
// the process crashes on its way out. So every piece of download work is an Activity, and the exit
// hooks (Py_AtExit in the extension module, a C exit handler registered when OpenSSL is set up, so
// that it runs before any clean-up registered earlier) call stop_and_wait: new work is refused,
// work in flight ends at its next cancellation point (a transfer checks every 100 ms), and the hook
// waits a bounded time for all of it. Work that has not ended by then is abandoned: a thread that
// reaches a checkpoint afterwards (there is one before every use of OpenSSL, libcurl, the log and
// the file writes) sleeps until the process is gone instead of running into torn-down state. Files
// are only ever replaced by a rename, so stopped or abandoned work leaves the previous file whole.
// The count, the stop and the sleeping are those of a core::ExitGate.
#pragma once

#include <chrono>

namespace velunor::data::download_shutdown {

// How long an exit hook waits for the work in flight.
inline constexpr std::chrono::milliseconds kExitWait{3'000};

// One piece of download work in flight, from construction to destruction; the exit hooks wait for
// every live Activity. Movable, so that a thread's work item can own it from before the thread
// starts: the work is counted before an exit could miss it.
class Activity {
public:
    Activity() noexcept;
    Activity(Activity&& other) noexcept : counted_(other.counted_) { other.counted_ = false; }
    Activity& operator=(Activity&&) = delete;
    Activity(const Activity&) = delete;
    Activity& operator=(const Activity&) = delete;
    ~Activity();

private:
    bool counted_ = true;
};

// An exit hook has run: download work should end at its next cancellation point, and no new
// refresh is started.
[[nodiscard]] bool stop_requested() noexcept;

// Returns at once, unless an exit hook gave up waiting: then the calling thread sleeps until the
// process is gone. Placed before every step that touches state the process tears down at exit.
void checkpoint() noexcept;

// Requests the stop and waits up to `limit` for every Activity to end. True when all ended; false
// when some were abandoned (also at once on a later call, which does not wait again).
bool stop_and_wait(std::chrono::milliseconds limit) noexcept;

// Registers, once per process, the C exit handler that stops and waits for kExitWait. Exit handlers
// run in the reverse order of registration: call this after the libraries whose clean-up it must
// precede are set up.
void install_exit_handler() noexcept;

}  // namespace velunor::data::download_shutdown
