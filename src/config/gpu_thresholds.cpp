#include "config/gpu_thresholds.hpp"

#include <atomic>

#include "config/config.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"

namespace velunor::config {
namespace {

// The thread count the thresholds are compared with: the pool's, which starts it at its default
// size when it has not started yet (so a later set_thread_count fails, as for any first use of the
// pool). A worker of the pool gets the same number, as there is one pool.
std::uint64_t current_thread_count() { return static_cast<std::uint64_t>(core::thread_count()); }

}  // namespace

const GPUThresholds* gpu_thresholds() {
    // Each notice is spent at its first occasion, even when WARN records are not admitted then.
    // A flag rather than a once-guard: the notice is forwarded to the host, which may take the
    // host's lock, and no thread may wait on a guard held across that.
    static std::atomic<bool> not_found_spent{false};
    static std::atomic<bool> mismatch_spent{false};

    const Config* config = get_config();
    if (config == nullptr || !config->gpu) {
        if (!not_found_spent.exchange(true, std::memory_order_relaxed)) {
            // Most machines have no such table; running on the built-in thresholds is the normal
            // case, so the notice is a DEBUG record, not a warning.
            VELUNOR_LOG(log::Level::Debug, kLogTarget,
                        "GPU threshold config not found at {}; using the built-in thresholds (a `gpu` table in "
                        "that file sets them).",
                        config_file_path().string());
        }
        return nullptr;
    }
    const GPUThresholds& thresholds = *config->gpu;
    if (!thresholds.benchmarked_thread_count) return &thresholds;
    const std::uint64_t current = current_thread_count();
    const std::uint64_t benchmarked = *thresholds.benchmarked_thread_count;
    if (current != benchmarked) {
        if (!mismatch_spent.exchange(true, std::memory_order_relaxed)) {
            VELUNOR_LOG(log::Level::Warn, kLogTarget,
                        "Current thread count ({}) differs from benchmarked thread count ({}). GPU thresholds may be "
                        "inaccurate: measure them again with this thread count.",
                        current, benchmarked);
        }
    }
    return &thresholds;
}

}  // namespace velunor::config
