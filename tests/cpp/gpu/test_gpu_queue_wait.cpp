// The wait for the queue's work, on a scripted device: a poll that always reports the queue empty
// (as wgpu-native's non-blocking poll does during a long dispatch), a work-done callback delivered
// by the poll of a chosen number, and a device loss at another. No driver is involved.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fresh_process.hpp"
#include "gpu/gpu_activity.hpp"
#include "gpu/queue_wait.hpp"

namespace velunor::gpu {
namespace {
namespace test_gpu_queue_wait {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int kNever = 0;

// What the scripted device does, poll by poll (polls count from 1).
struct Script {
    int report_at = kNever;  // the poll that delivers the work-done callback
    WGPUQueueWorkDoneStatus status = WGPUQueueWorkDoneStatus_Success;
    const char* message = "";
    int lose_at = kNever;  // the poll after which the device is lost
};

struct ScriptedDevice {
    Script script;
    GpuContext* context = nullptr;
    WGPUQueueWorkDoneCallbackInfo callback{};
    int requests = 0;
    int polls = 0;
};

ScriptedDevice g_scripted;

WGPUFuture scripted_on_submitted_work_done(WGPUQueue, WGPUQueueWorkDoneCallbackInfo info) {
    g_scripted.callback = info;
    ++g_scripted.requests;
    return WGPUFuture{0};
}

WGPUBool scripted_poll(WGPUDevice, WGPUBool, WGPUSubmissionIndex const*) {
    const int poll = ++g_scripted.polls;
    const Script& script = g_scripted.script;
    if (poll == script.report_at && g_scripted.callback.callback != nullptr) {
        g_scripted.callback.callback(script.status, WGPUStringView{script.message, WGPU_STRLEN},
                                     g_scripted.callback.userdata1, g_scripted.callback.userdata2);
    }
    if (poll == script.lose_at) g_scripted.context->lost.store(true);
    return 1;  // "queue empty", whether or not the work is done
}

// A context on the scripted device; the API record outlives it.
GpuContext& scripted_context(const Script& script) {
    static WgpuApi api = [] {
        WgpuApi scripted;
        scripted.wgpuDevicePoll = &scripted_poll;
        scripted.wgpuQueueOnSubmittedWorkDone = &scripted_on_submitted_work_done;
        return scripted;
    }();
    static GpuContext context;
    context.api = &api;
    context.lost.store(false);
    g_scripted = ScriptedDevice{script, &context, {}, 0, 0};
    return context;
}

struct WaitOutcome {
    QueueWaitEnd end;
    std::string message;
    int polls;
    double seconds;
};

WaitOutcome wait_scripted(const Script& script, milliseconds bound, StopEndsWait stop) {
    GpuContext& context = scripted_context(script);
    static std::vector<std::unique_ptr<QueueWorkDone>> reports;  // a wait that gave up leaves its record alive
    QueueWorkDone& done = *reports.emplace_back(std::make_unique<QueueWorkDone>());
    const auto start = steady_clock::now();
    const QueueWaitEnd end = wait_queue_work_done(context, done, start + bound, stop);
    const double seconds = std::chrono::duration<double>(steady_clock::now() - start).count();
    return {end, done.message, g_scripted.polls, seconds};
}

TEST(GpuQueueWaitTest, EndsAsTheCallbackTheLossOrTheDeadlineSays) {
    struct Case {
        const char* what;
        Script script;
        milliseconds bound;
        QueueWaitEnd end;
        std::string message;
        int polls;  // polls made (0: as many as the bound allows)
    };
    const std::vector<Case> cases{
        {"finished after polls that said empty", {3}, milliseconds(10'000), QueueWaitEnd::Finished, "", 3},
        {"queue failed", {2, WGPUQueueWorkDoneStatus_Error, "device reset"}, milliseconds(10'000),
         QueueWaitEnd::Failed, "device reset", 2},
        {"callback on the poll of the loss", {4, WGPUQueueWorkDoneStatus_Success, "", 4}, milliseconds(10'000),
         QueueWaitEnd::Finished, "", 4},
        {"device lost", {kNever, WGPUQueueWorkDoneStatus_Success, "", 5}, milliseconds(10'000), QueueWaitEnd::GaveUp,
         "", 5},
        {"deadline", {}, milliseconds(100), QueueWaitEnd::GaveUp, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WaitOutcome outcome = wait_scripted(c.script, c.bound, StopEndsWait::Yes);
        EXPECT_EQ(g_scripted.requests, 1);
        EXPECT_EQ(outcome.end, c.end);
        EXPECT_EQ(outcome.message, c.message);
        if (c.polls != 0) {
            EXPECT_EQ(outcome.polls, c.polls);
            EXPECT_LT(outcome.seconds, 1.0);
        } else {
            // Paused at most 1 ms apart: a 100 ms wait polls about a hundred times, and ends at its
            // deadline.
            EXPECT_GE(outcome.seconds, 0.1);
            EXPECT_LT(outcome.seconds, 1.0);
            EXPECT_GT(outcome.polls, 20);
        }
    }
}

// Once the GPU work is stopped, a call's wait ends at its next poll, while the exit hook's wait,
// which runs after that stop, carries on until the device has finished.
TEST(GpuQueueWaitTest, TheStopEndsOnlyTheWaitsThatSaySo) {
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string {
        if (!activity::stop_and_wait(milliseconds(0))) return "no GPU work was in flight, yet the stop gave up";
        const WaitOutcome call = wait_scripted({6}, milliseconds(10'000), StopEndsWait::Yes);
        if (call.end != QueueWaitEnd::GaveUp || call.polls != 1) {
            return fmt::format("a call's wait after the stop made {} polls", call.polls);
        }
        const WaitOutcome exit = wait_scripted({6}, milliseconds(10'000), StopEndsWait::No);
        if (exit.end != QueueWaitEnd::Finished || exit.polls != 6) {
            return fmt::format("the exit's wait after the stop made {} polls", exit.polls);
        }
        return "";
    }));
}

}  // namespace test_gpu_queue_wait
}  // namespace
}  // namespace velunor::gpu
