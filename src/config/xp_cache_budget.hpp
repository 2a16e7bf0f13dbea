// The SGP4-XP cache budget: the bytes one integration run of an XP propagator may hold, resolved
// once per process from VELUNOR_XP_CACHE_BUDGET_BYTES, then configs.toml `xp_cache_budget_bytes`,
// then a quarter of the machine's (or control group's) memory per worker thread, bounded to
// [128 MiB, 4 GiB], and 512 MiB when no memory figure exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velunor::config {

// The process budget in bytes; the first call resolves it under a one-time guard.
[[nodiscard]] std::uint64_t xp_cache_budget_bytes();

// The environment value's reading: after trimming white space, an optional "+" and decimal digits
// within 64 bits, not 0. None otherwise.
[[nodiscard]] std::optional<std::uint64_t> parse_xp_budget_text(std::string_view text) noexcept;

// MemTotal of a /proc/meminfo text in bytes (the first line starting "MemTotal:", its first token
// in KiB), none when absent, malformed or overflowing.
[[nodiscard]] std::optional<std::uint64_t> meminfo_total_bytes(std::string_view meminfo) noexcept;

// The memory-derived budget: the smaller known memory figure / 4 / max(1, workers), within
// [128 MiB, 4 GiB]; 512 MiB when neither figure exists.
[[nodiscard]] std::uint64_t memory_budget(std::optional<std::uint64_t> mem_total, std::optional<std::uint64_t> cgroup,
                                          std::size_t workers) noexcept;

}  // namespace velunor::config
