// The work-size thresholds from which batch operations prefer the GPU when their device preference
// is Auto: the `gpu` table of configs.toml, measured on one machine. Each consumer keeps built-in
// values of its own for when none are configured.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velunor::config {

struct GPUThresholds {
    std::optional<std::string> generated{};    // stamp of the benchmark run
    std::optional<std::string> gpu_name{};     // the adapter that was measured
    std::optional<std::string> gpu_backend{};  // its back end
    std::optional<std::uint64_t> benchmarked_thread_count{};  // thread-pool size during the measurement
    std::uint64_t sgp4_work_items = 0;           // batch SGP4 propagation (required in the table)
    std::uint64_t xp_work_items = 0;             // SGP4-XP (required in the table)
    std::uint64_t integrator_work_items = 4000;  // GPU batch integrator and constellation screens

    bool operator==(const GPUThresholds&) const = default;
};

// The configured thresholds, or none when the configuration is absent or has no `gpu` table. Loads
// the configuration on the first call of the process. Gives two one-time WARN notices: one the first
// time no thresholds are found, and one the first time the current thread count differs from
// `benchmarked_thread_count` (the thresholds are returned unchanged then). Callable from any thread.
[[nodiscard]] const GPUThresholds* gpu_thresholds();

}  // namespace velunor::config
