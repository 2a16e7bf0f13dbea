#include "config/gpu_thresholds.hpp"

#include <mutex>

#include "config/config.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"

namespace velunor::config {
namespace {

// The thread count the thresholds are compared with. A worker of the pool reports its own arena;
// any other thread asks the global pool, which starts it at its default size when it has not
// started yet (so a later set_thread_count fails, as for any first use of the pool).
std::uint64_t current_thread_count() {
    if (core::inside_pool()) return static_cast<std::uint64_t>(tbb::this_task_arena::max_concurrency());
    return static_cast<std::uint64_t>(core::thread_count());
}

}  // namespace

const GPUThresholds* gpu_thresholds() {
    // Each notice is spent at its first occasion, even when WARN records are not admitted then.
    static std::once_flag not_found_notice;
    static std::once_flag mismatch_notice;

    const Config* config = get_config();
    if (config == nullptr || !config->gpu) {
        std::call_once(not_found_notice, [] {
            VELUNOR_LOG(log::Level::Warn, kLogTarget,
                        "GPU threshold config not found at {}. Using hardcoded defaults. Run `velunor tune-gpu` to "
                        "generate optimized thresholds for your hardware.",
                        config_file_path().string());
        });
        return nullptr;
    }
    const GPUThresholds& thresholds = *config->gpu;
    if (!thresholds.benchmarked_thread_count) return &thresholds;
    const std::uint64_t current = current_thread_count();
    const std::uint64_t benchmarked = *thresholds.benchmarked_thread_count;
    if (current != benchmarked) {
        std::call_once(mismatch_notice, [&] {
            VELUNOR_LOG(log::Level::Warn, kLogTarget,
                        "Current thread count ({}) differs from benchmarked thread count ({}). GPU thresholds may be "
                        "inaccurate. Re-run `velunor tune-gpu` for optimal results.",
                        current, benchmarked);
        });
    }
    return &thresholds;
}

}  // namespace velunor::config
