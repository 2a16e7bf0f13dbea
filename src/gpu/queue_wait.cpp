/*
 * Registers a completion callback on the queue, then polls the device until the callback has
 * reported or the poll gives up. Both sides meet in the caller's QueueWorkDone, whose atomic
 * status tells a finished wait from a failed one.
 */
#include "gpu/queue_wait.hpp"

namespace velunor::gpu {

QueueWaitEnd wait_queue_work_done(const GpuContext& context, QueueWorkDone& done,
                                  std::chrono::steady_clock::time_point deadline, StopEndsWait stop) {
    WGPUQueueWorkDoneCallbackInfo info = WGPU_QUEUE_WORK_DONE_CALLBACK_INFO_INIT;
    info.mode = WGPUCallbackMode_AllowSpontaneous;
    info.callback = [](WGPUQueueWorkDoneStatus status, WGPUStringView message, void* userdata1, void*) {
        auto* report = static_cast<QueueWorkDone*>(userdata1);
        if (status != WGPUQueueWorkDoneStatus_Success && message.data != nullptr) {
            report->message = message.length == WGPU_STRLEN ? std::string(message.data)
                                                            : std::string(message.data, message.length);
        }
        // Stored last: the release pairs with the acquire loads below, so a reader that sees the
        // status also sees the whole message.
        report->status.store(static_cast<int>(status), std::memory_order_release);
    };
    // The callback keeps this pointer and is not withdrawn on GaveUp, so `done` must outlive a
    // late report.
    info.userdata1 = &done;
    context.api->wgpuQueueOnSubmittedWorkDone(context.queue, info);
    const auto reported = [&done] { return done.status.load(std::memory_order_acquire) != QueueWorkDone::kNotReported; };
    if (!poll_device_until(context, deadline, stop, reported)) return QueueWaitEnd::GaveUp;
    return done.status.load(std::memory_order_acquire) == WGPUQueueWorkDoneStatus_Success ? QueueWaitEnd::Finished
                                                                                          : QueueWaitEnd::Failed;
}

}  // namespace velunor::gpu
