// GPU work in flight, counted so that the process can stop it before it exits.
//
// Daemon threads may be inside GPU calls when the interpreter exits. exit() then runs the C exit
// handlers of the graphics driver and the destructors of static objects (the compiled pipelines
// among them) while those threads still record, submit and poll, and the GPU library panics on
// objects that are gone. So every step that touches the device is an Activity, and the exit hooks
// (Py_AtExit in the extension module, a C exit handler registered once the device exists, so that
// it runs before the driver's clean-up) call gpu::stop_gpu_work: new work is refused, the waits of
// the work in flight return at their next poll, and the hook waits a bounded time for all of it
// before it releases the device (gpu.hpp). The programs destroyed afterwards release nothing.
//
// A thread whose GPU work was stopped does not carry on (falling back to the CPU, say) while the
// process tears down: when its outermost step ends, or is refused, it sleeps until the process is
// gone. Work that has not ended within the bound is abandoned: a thread that reaches a checkpoint
// afterwards sleeps likewise. The thread that runs the exit (the one that called the hook) never
// sleeps: it gets the refusal's text, and the static destructors it runs release nothing.
// The count, the stop and the sleeping are those of a core::ExitGate; this file adds the nesting.
#pragma once

#include <chrono>

namespace velunor::gpu::activity {

// The failure text of a GPU step refused or cut short by the stop.
inline constexpr const char* kStoppedText = "GPU work stopped: the process is exiting";

// One step that touches the device, from construction to destruction; steps nest. Refused (and not
// counted) once the stop is requested: the step must then leave the device alone.
class Activity {
public:
    Activity() noexcept;
    Activity(const Activity&) = delete;
    Activity& operator=(const Activity&) = delete;
    ~Activity();

    [[nodiscard]] bool admitted() const noexcept { return admitted_; }

private:
    bool admitted_ = false;
};

// An exit hook has run: GPU work should end at its next wait, and no new step starts.
[[nodiscard]] bool stop_requested() noexcept;

// After the stop, a thread other than the exiting one sleeps here until the process is gone.
void park_if_stopped() noexcept;

// Returns at once, unless an exit hook gave up waiting: then a thread other than the exiting one
// sleeps until the process is gone. Placed before the device calls of a step.
void checkpoint() noexcept;

// Requests the stop (the calling thread is the exiting one) and waits up to `limit` for every
// Activity to end. True when all ended; false when some were abandoned (also at once on a later
// call, which does not wait again).
[[nodiscard]] bool stop_and_wait(std::chrono::milliseconds limit) noexcept;

}  // namespace velunor::gpu::activity
