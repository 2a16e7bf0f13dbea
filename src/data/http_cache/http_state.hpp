// The HTTP cache state of a managed file: what the last exchange with the data service
// established (URL, validators, checksum, verification, back-off, pause), kept as a small JSON
// file ".{name}.http.json" beside the file and rewritten atomically around every request.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/io_error.hpp"
#include "core/result.hpp"

namespace velunor::data::http_cache {

struct FileStamp {
    std::chrono::system_clock::time_point modified;  // last-write time
    std::uint64_t length = 0;
    bool operator==(const FileStamp&) const = default;
};

struct State {
    std::string url;                           // "" when fresh
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
    std::optional<std::string> checksum;       // SHA-256, 64 lower-case hexadecimal digits
    std::uint64_t verified_at = 0;             // Unix seconds of the last 200/304; 0 = never
    std::optional<FileStamp> verified_file;
    std::uint64_t next_attempt = 0;            // Unix seconds before which no request is made
    std::uint64_t retry_after = 0;             // Unix seconds from Retry-After; only raised
    std::uint32_t failures = 0;                // consecutive failed exchanges
    std::optional<std::string> paused;         // pause reason; no request until next_attempt (conditional_fetch.hpp)
    bool operator==(const State&) const = default;
};

// ".{name}.http.json" beside the managed file.
[[nodiscard]] std::filesystem::path state_path(const std::filesystem::path& managed_file);

// The state of a managed file; the fresh State when no state file exists. A file over 65,536 bytes
// fails with the text "HTTP state exceeds size limit" unread; one that is not a state fails as
// invalid data (or as an unexpected end of file when it stops early) with the JSON reader's message.
[[nodiscard]] Result<State, core::IoError> read_state(const std::filesystem::path& managed_file);

// Serialises and replaces the state file (atomic_file::write_durable). A verified_file modified
// before 1970 cannot be written: invalid data, and the file stays as it was.
[[nodiscard]] Status<core::IoError> write_state(const std::filesystem::path& managed_file, const State& state);

// The JSON text of a state (two-space indentation, keys in field order, no final line feed), and
// its reader; exposed for the tests and the tools that inspect a paused file.
[[nodiscard]] Result<std::string, core::IoError> state_to_json(const State& state);
[[nodiscard]] Result<State, core::IoError> state_from_json(std::string_view text);

// The file's current last-write time and length; none when its metadata cannot be read.
[[nodiscard]] std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

}  // namespace velunor::data::http_cache
