#include "bindings/glue/interrupt_watch.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "bindings/glue/python.hpp"
#include "core/interrupt.hpp"

namespace velunor::bindings {
namespace {

// The flag of the main thread's watched call; raised by the handler only while a call is watched.
core::InterruptFlag g_flag;
std::atomic<bool> g_watching{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

// The handler ours replaced (Python's), which ours always calls on. Written only while ours is
// not installed.
struct sigaction g_previous {};

void on_sigint(int signal, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    if (g_watching.load(std::memory_order_relaxed)) g_flag.raise();
    errno = saved_errno;
    if ((g_previous.sa_flags & SA_SIGINFO) != 0) {
        g_previous.sa_sigaction(signal, info, context);
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
    }
}

bool is_ours(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == &on_sigint;
}

// When the disposition of SIGINT was last looked up, and whether ours was installed then (see
// install). Used by the main thread only.
constexpr std::chrono::milliseconds kRecheck{20};
std::chrono::steady_clock::time_point g_checked_at{};
bool g_installed = false;

// Whether the calling thread is the process's main thread, the one Python runs signal handlers
// on. Cached per thread; the forking thread of a child is that child's main thread.
thread_local int t_is_main = -1;


bool on_main_thread() noexcept {
    if (t_is_main < 0) t_is_main = ::syscall(SYS_gettid) == ::getpid() ? 1 : 0;
    return t_is_main == 1;
}

// Ours stays installed between calls (it only passes the signal on then); a program that set
// another disposition meanwhile (signal.signal) replaced it, and it is chained again in front of
// the new handler. With SIGINT ignored or left to its default action there is nothing to chain
// and no call is watched.
//
// Looking the disposition up is a system call, a few hundred nanoseconds: as much again as a short
// call that releases the lock. It is looked up again only kRecheck after the last look; a handler
// the program set in between is chained at the first watched call after that, and a call that
// starts sooner is stopped only by Python, when it returns, as without the watch.
bool install() noexcept {
    const auto now = std::chrono::steady_clock::now();
    if (g_checked_at != std::chrono::steady_clock::time_point{} && now - g_checked_at < kRecheck) {
        return g_installed;
    }
    g_checked_at = now;
    g_installed = false;
    struct sigaction current {};
    if (::sigaction(SIGINT, nullptr, &current) != 0) return false;
    if (is_ours(current)) return g_installed = true;
    if ((current.sa_flags & SA_SIGINFO) == 0 && (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN)) {
        return false;
    }
    g_previous = current;
    struct sigaction ours {};
    ours.sa_sigaction = &on_sigint;
    ours.sa_mask = current.sa_mask;
    ours.sa_flags = (current.sa_flags & (SA_ONSTACK | SA_RESTART)) | SA_SIGINFO;
    g_installed = ::sigaction(SIGINT, &ours, nullptr) == 0;
    return g_installed;
}

// The main thread's watch; watches nest: a native call that runs Python code which makes another
// call keeps the outer watch. Plain variables, since only the main thread touches them (and a
// thread-local costs a lookup on every call).
int g_watch_depth = 0;
bool g_armed = false;
const core::InterruptFlag* g_outer_flag = nullptr;

// In a child forked by a thread other than the main one, the watch state is that of a thread the
// child does not have.
void forget_main_thread_after_fork() noexcept {
    if (t_is_main != 1) {
        g_watch_depth = 0;
        g_armed = false;
        g_outer_flag = nullptr;
        g_watching.store(false, std::memory_order_relaxed);
    }
    t_is_main = -1;
    g_checked_at = {};
}
[[maybe_unused]] const int g_fork_handler = ::pthread_atfork(nullptr, nullptr, &forget_main_thread_after_fork);

}  // namespace

void begin_sigint_watch() noexcept {
    if (!on_main_thread() || g_watch_depth++ > 0) return;
    if (!install()) return;
    g_flag.clear();
    g_watching.store(true, std::memory_order_relaxed);
    g_armed = true;
    g_outer_flag = core::exchange_interrupt_flag(&g_flag);
}

void end_sigint_watch() noexcept {
    if (!on_main_thread() || --g_watch_depth > 0 || !g_armed) return;
    g_armed = false;
    core::exchange_interrupt_flag(g_outer_flag);
    g_watching.store(false, std::memory_order_relaxed);
    // A signal that came after the work's last poll is Python's alone: it raises it on return.
    g_flag.clear();
}

void raise_call_interrupted() noexcept {
    PyErr_Clear();
    if (PyErr_CheckSignals() != 0) return;
    PyErr_SetNone(PyExc_KeyboardInterrupt);
}

}  // namespace velunor::bindings
