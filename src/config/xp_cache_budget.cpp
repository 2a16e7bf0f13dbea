/*
 * Settles one byte budget by asking sources in falling order of priority and stopping at the first
 * usable answer. The text readers and the arithmetic are separate functions that work on their
 * arguments alone, while resolve() does the file, environment and configuration access. The public
 * getter runs resolve() through a one-time guard.
 */
#include "config/xp_cache_budget.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "config/config.hpp"
#include "core/make_once.hpp"
#include "core/text_parse.hpp"
#include "core/thread_pool.hpp"

namespace velunor::config {

namespace {

constexpr std::uint64_t kMinBudget = 134217728ULL;   // 128 MiB
constexpr std::uint64_t kMaxBudget = 4294967296ULL;  // 4 GiB
// 512 MiB; it already lies between the two bounds, so it is returned unclamped.
constexpr std::uint64_t kFallbackBudget = 536870912ULL;

std::uint64_t resolve() {
    if (const char* env = std::getenv("VELUNOR_XP_CACHE_BUDGET_BYTES")) {
        // An unreadable or zero value is no error: the search goes on with the configuration.
        if (auto value = parse_xp_budget_text(env)) return *value;
    }
    if (const Config* config = get_config()) {
        if (config->xp_cache_budget_bytes && *config->xp_cache_budget_bytes != 0) return *config->xp_cache_budget_bytes;
    }
    std::optional<std::uint64_t> mem_total;
    if (std::ifstream in("/proc/meminfo"); in) {
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        mem_total = meminfo_total_bytes(text);
    }
    std::optional<std::uint64_t> cgroup = read_u64_file("/sys/fs/cgroup/memory.max");
    // The first path belongs to cgroup v2, this one to v1, tried when the first gives no number.
    if (!cgroup) cgroup = read_u64_file("/sys/fs/cgroup/memory/memory.limit_in_bytes");
    // Leaving here also spares the thread_count() call, which would start the pool.
    if (!mem_total && !cgroup) return kFallbackBudget;
    return memory_budget(mem_total, cgroup, core::thread_count());
}

}  // namespace

std::optional<std::uint64_t> parse_xp_budget_text(std::string_view text) noexcept {
    auto value = core::parse_u64(core::trim_whitespace(text));
    if (!value || *value == 0) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> meminfo_total_bytes(std::string_view text) noexcept {
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // Without the npos case, eol + 1 would wrap to 0 and the last line would be read forever.
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        if (!line.starts_with("MemTotal:")) continue;
        line.remove_prefix(9);
        line = core::trim_whitespace(line);
        const std::size_t space = line.find_first_of(" \t");
        const auto kib = core::parse_u64(line.substr(0, space));
        if (!kib || *kib > UINT64_MAX / 1024) return std::nullopt;
        return *kib * 1024;
    }
    return std::nullopt;
}

std::uint64_t memory_budget(std::optional<std::uint64_t> mem_total, std::optional<std::uint64_t> cgroup,
                            std::size_t workers) noexcept {
    if (!mem_total && !cgroup) return kFallbackBudget;
    const std::uint64_t memory =
        mem_total && cgroup ? std::min(*mem_total, *cgroup) : (mem_total ? *mem_total : *cgroup);
    // 16 GiB and 8 workers give 512 MiB; with 64 workers the share is 64 MiB, which the clamp
    // raises to 128 MiB.
    const std::uint64_t budget = (memory / 4) / std::max<std::uint64_t>(1, workers);
    return std::clamp(budget, kMinBudget, kMaxBudget);
}

std::uint64_t xp_cache_budget_bytes() { return core::make_once_outside_host_lock([] { return resolve(); }); }

}  // namespace velunor::config
