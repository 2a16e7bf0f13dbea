// The optional per-machine settings file configs.toml: where it is, how it is read, and the
// process-wide record loaded from it once, at the first use of any configuration value. Every key
// is optional and every consumer has a built-in fallback, so a missing or unusable file only
// decides which values are used; an unusable file is dropped as a whole with one warning.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "config/config_error.hpp"
#include "config/gpu_thresholds.hpp"
#include "core/result.hpp"
#include "config/association_config.hpp"

namespace velunor::config {

inline constexpr std::string_view kLogTarget = "velunor::config";

// The values of configs.toml; a key the file does not give stays unset (distinct from 0).
struct Config {
    std::optional<std::uint64_t> max_thread_count{};  // read and validated, consulted by nothing
    std::optional<GPUThresholds> gpu{};
    std::optional<estimation::AssociationConfig> association{};
    std::optional<std::uint64_t> xp_cache_budget_bytes{};  // the SGP4-XP cache budget; 0 counts as unset there

    bool operator==(const Config&) const = default;
};

// VELUNOR_CONFIGS when it is set (unchanged, empty included), else the data directory of the
// moment joined with "configs.toml".
[[nodiscard]] std::filesystem::path config_file_path();

// Reads a TOML document (without a byte-order mark) into a Config. Unknown keys are ignored at
// every level; a value of the wrong kind, a negative count, a missing required key or a TOML
// syntax error rejects the whole document.
[[nodiscard]] Result<Config, ConfigReadError> parse_config_text(std::string_view text);

// Reads the configuration file at `path`: none when nothing can be found there (no message is
// due), the record, or the failure whose display text is the warning to log. A leading UTF-8
// byte-order mark is skipped.
[[nodiscard]] Result<std::optional<Config>, ConfigFileError> read_config_file(const std::filesystem::path& path);

// Reads the file at config_file_path(); a failure is logged at WARN (target velunor::config) and
// gives none. Never fails.
[[nodiscard]] std::optional<Config> load_config_file();

// The process-wide configuration, loaded by the first call under a one-time guard and shared
// read-only afterwards; null when absent. Later changes to the file or to the environment are not
// seen. Callable from any thread.
[[nodiscard]] const Config* get_config();

// The association thresholds to use: the configured table, or the built-in defaults.
[[nodiscard]] estimation::AssociationConfig association_config();

// One unsigned decimal from a text file (such as a control-group memory limit): surrounding
// Unicode white space allowed, one optional "+", digits only, within 64 bits. None on any failure,
// without a message; "max" gives none.
[[nodiscard]] std::optional<std::uint64_t> read_u64_file(const std::filesystem::path& path);

}  // namespace velunor::config
