// The process-wide log facade. Every subsystem emits records through VELUNOR_LOG with a target
// that names its module path ("velunor::data"); the installed logger (the Python bridge, once the
// extension module is imported) decides where they go.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/deferred_records.hpp"

namespace velunor::log {

enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };
enum class MaxLevel : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

inline bool passes(Level level, MaxLevel max) noexcept {
    return static_cast<std::uint8_t>(level) <= static_cast<std::uint8_t>(max);
}

struct Record {
    Level level;
    std::string_view target;
    std::string_view message;
    std::string_view module_path;
    std::optional<std::string_view> file;
    std::optional<std::uint32_t> line;
};

// What an installed logger offers; operations are called from any thread.
class Logger {
public:
    virtual ~Logger() = default;
    virtual bool enabled(Level level, std::string_view target) const = 0;
    virtual void log(const Record& record) const = 0;
    virtual void flush() const = 0;
};

enum class InstallResult { Installed, AlreadyInstalled };

// Installs the one process logger; a second installation leaves the first in place.
InstallResult install_process_logger(Logger* logger) noexcept;
const Logger& process_logger() noexcept;

MaxLevel max_level() noexcept;
void set_max_level(MaxLevel level) noexcept;

// The upper-case name of a level: "OFF", "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
const char* max_level_name(MaxLevel level) noexcept;
// The level named by one of the lower-case names "off", "error", "warn", "info", "debug" or
// "trace"; none for any other text (the caller lowers user input first).
[[nodiscard]] std::optional<MaxLevel> parse_max_level(std::string_view lowered_name) noexcept;

// Whether a record of `level` for `target` would be kept: the maximum level admits it and the
// installed logger wants it. Work done only to build a record's text is worth doing only then.
[[nodiscard]] bool enabled(Level level, std::string_view target) noexcept;

// Emits a record whose message is already formatted. Prefer the VELUNOR_LOG macro, which
// skips formatting when the record would be dropped.
void emit(Level level, std::string_view target, std::string_view message, const char* file,
          std::uint32_t line) noexcept;

}  // namespace velunor::log

#define VELUNOR_LOG(level, target, ...)                                                        \
    do {                                                                                       \
        if (::velunor::log::enabled((level), (target))) {                                      \
            ::velunor::log::emit((level), (target), ::fmt::format(__VA_ARGS__),      \
                                 __FILE__, static_cast<std::uint32_t>(__LINE__));              \
        }                                                                                      \
    } while (0)
