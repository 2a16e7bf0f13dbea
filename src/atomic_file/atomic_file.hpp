// Atomic replacement of files in directories that other threads and processes read: the bytes
// go to a fresh temporary file beside the target, which one rename then moves over the target, so
// a reader sees the old complete file or the new complete file and never a partial one.
// Temporaries left by a killed writer are swept by the next write of the same target once they
// are an hour old.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/io_error.hpp"
#include "core/result.hpp"

namespace velunor::atomic_file {

// ".{name}.{pid}.{seq}.{uuid}.tmp" beside the target: `name` is the target's last component
// ("velunor" when it has none), `seq` a process-wide counter starting at 0, `uuid` a random
// version-4 UUID in lower-case hyphenated form. Takes one value of the counter.
[[nodiscard]] std::filesystem::path temp_path(const std::filesystem::path& target);

// Deletes the target's temporaries whose last write lies at least an hour in the past (a future
// time keeps the file). Never fails; each deletion is logged at info on `velunor::atomic_file`.
void remove_orphaned_temps(const std::filesystem::path& target);

// Sweeps, writes the bytes to a temporary file and renames it over the target. Not flushed to
// stable storage. A failure leaves the target as it was and removes the temporary when it can.
[[nodiscard]] Status<core::IoError> write(const std::filesystem::path& target, std::string_view bytes);

// As write, but the temporary is created exclusively and flushed to stable storage before the
// rename: for the reference files and their HTTP cache state.
[[nodiscard]] Status<core::IoError> write_durable(const std::filesystem::path& target, std::string_view bytes);

}  // namespace velunor::atomic_file
