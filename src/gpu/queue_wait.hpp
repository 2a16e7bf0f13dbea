// The bounded waits on the device: polling it until callbacks report, and the wait for the queue's
// work to finish that a call's stages and the exit hook's release of the device both make.
//
// Only the queue's work-done callback tells when the device is idle: the result of a non-blocking
// wgpuDevicePoll does not (it reports the queue empty throughout a dispatch that runs for seconds
// on lavapipe), so the polls here only deliver callbacks.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "gpu/gpu.hpp"
#include "gpu/gpu_activity.hpp"

namespace velunor::gpu {

// Whether the stop of the process's GPU work ends a wait. A call's waits end at once, so that the
// exit hook need not wait for them; the hook's own wait comes after that stop, and only its deadline
// or a loss of the device ends it.
enum class StopEndsWait : bool { No, Yes };

// Polls the device without blocking, 20 us apart at first and at most 1 ms apart, until `done()`
// holds, `deadline` passes, the device is lost or (with StopEndsWait::Yes) the GPU work is stopped.
// True when `done()` held.
template <class Done>
[[nodiscard]] bool poll_device_until(const GpuContext& context, std::chrono::steady_clock::time_point deadline,
                                     StopEndsWait stop, Done&& done) {
    auto pause = std::chrono::microseconds(20);
    while (true) {
        (void)context.api->wgpuDevicePoll(context.device, false, nullptr);
        if (done()) return true;
        if (context.lost.load(std::memory_order_acquire) || (stop == StopEndsWait::Yes && activity::stop_requested()) ||
            std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
}

// What the queue's work-done callback reported. The API holds it by pointer: after a wait that gave
// up, the callback may still fire, so its owner then keeps it alive for the rest of the process.
struct QueueWorkDone {
    static constexpr int kNotReported = -1;
    std::atomic<int> status{kNotReported};  // the WGPUQueueWorkDoneStatus, once reported
    std::string message;                    // the API's text with it; written before `status`
};

enum class QueueWaitEnd : std::uint8_t {
    Finished,  // the device has finished every submission made before the wait
    Failed,    // the callback reported another status: `done.message` holds the API's text
    GaveUp,    // the poll ended first (deadline, loss, stop): `done` is left to the callback
};

// Asks for the queue's work-done callback into `done` (fresh, not reported yet), then polls as
// poll_device_until does until it reports.
[[nodiscard]] QueueWaitEnd wait_queue_work_done(const GpuContext& context, QueueWorkDone& done,
                                                std::chrono::steady_clock::time_point deadline, StopEndsWait stop);

}  // namespace velunor::gpu
