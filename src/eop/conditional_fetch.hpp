// One conditional HTTP exchange for one managed file with the data service: the URL from the
// environment, the exchange serialised per file across threads and processes by the HTTP-state
// lock, pauses and cooldowns from the file's HTTP cache state honoured, the stored ETag or
// Last-Modified sent as a validator, a new body validated and then swapped in atomically, and the
// outcome (success, back-off, pause) recorded in the state. Log target `velunor::data::http_cache`.
//
// A pause is not forever: it holds requests back for a day (kPauseHold) and then lets one request
// probe the service again, and it lifts at once when the file's URL changes (the pause belonged to
// the URL that failed). An explicit forced update of the file tries again at once; so a pause set
// by one process never blocks a user who asks for the file by hand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "data/data_file_error.hpp"
#include "data/http_cache/http_client.hpp"
#include "data/http_cache/http_state.hpp"
#include "data/managed_files.hpp"

namespace velunor::data::http_cache {

inline constexpr std::uint64_t kRequestLease = 200;           // s, next_attempt written before a request
inline constexpr std::uint64_t kBackoffBase = 60;             // s, doubled per earlier consecutive failure
inline constexpr std::uint32_t kBackoffMaxExponent = 9;
inline constexpr std::uint64_t kBackoffCap = 21'600;          // s, before jitter
inline constexpr std::uint32_t kFailuresBeforePause = 5;      // the fifth transient failure pauses
inline constexpr std::uint64_t kPauseHold = 86'400;           // s, before a paused file is probed again
inline constexpr std::size_t kPauseReasonLength = 512;        // characters
inline constexpr std::uint64_t kBodyLimit = 33'554'432;       // bytes of a 200 body
inline constexpr std::size_t kErrorExcerptLength = 512;       // bytes of any other body, logged
inline constexpr std::size_t kHeaderValueLimit = 4'096;       // bytes
inline constexpr std::uint64_t kChecksumInputLimit = 33'554'432;  // bytes of a local file

// The file's download URL from the environment at this moment: its own URL variable (trimmed)
// when set and not blank, else VELUNOR_DATA_URL_BASE (trimmed, trailing slashes removed), then
// "/" and the file name. None when neither gives anything usable: there is no default host.
[[nodiscard]] std::optional<std::string> download_url(const ManagedFile& file);

using data::kNoDownloadUrl;

// Performs the exchange for `file`, whose copy lives at `destination`. Refusals and failed
// exchanges are DownloadFailed {url, reason, file}; state-file and replacement errors are Io.
// Without a download URL it fails at once with the reason kNoDownloadUrl and an empty URL,
// touching neither the lock nor the state. A body that passes validation but covers less than the
// present copy, or a finals table that ends before today, is refused like a body that fails it
// (coverage_refusal) and the present copy stays.
//
// `forced` is the user's explicit request for this file (force_update): it tries again through a
// pause and through the library's own back-off; only a Retry-After the service sent still holds.
[[nodiscard]] Status<DataFileError> conditional_fetch(const HttpClient& client, const ManagedFile& file,
                                                      const std::filesystem::path& destination, bool forced = false);

// The instant (Unix seconds) before which a paused file sends nothing.
[[nodiscard]] inline std::uint64_t pause_until(const State& state) noexcept {
    return state.next_attempt > state.retry_after ? state.next_attempt : state.retry_after;
}

// Back-off bookkeeping of a failed exchange at `now`: counts the failure, sets next_attempt to the
// back-off (60 s doubled per earlier failure, at most 6 h, plus the jitter) or the server's
// Retry-After, whichever is later, and pauses for a permanent failure, for the fifth consecutive
// transient one, and for any failure of the probe of a paused file; a pause holds for kPauseHold
// plus the jitter (or until Retry-After, when later), and its reason is cut to 512 characters.
void record_failure(State& state, std::string_view reason, bool transient, std::uint64_t now, std::uint64_t jitter);

// The Unix time a Retry-After value names: now plus a number of seconds (saturating), or an HTTP
// date (0 before 1970); 0 when absent or unusable.
[[nodiscard]] std::uint64_t retry_after_at(std::optional<std::string_view> header, std::uint64_t now);

// SHA-256 of a local file as 64 lower-case hexadecimal digits; none when it cannot be read or is
// larger than kChecksumInputLimit.
[[nodiscard]] std::optional<std::string> file_checksum(const std::filesystem::path& path);

// SHA-256 of bytes as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// A header value as text: every byte a tab or in 0x20..0x7E and at most 4,096 bytes; none
// otherwise or when the header is absent.
[[nodiscard]] std::optional<std::string> header_text(std::optional<std::string_view> value);

// Whether a failure with this HTTP status may be cured by retrying later (408, 429, 500, 502,
// 503, 504).
[[nodiscard]] bool is_transient_status(long status) noexcept;

// Whether a transport failure may be cured by retrying: not a malformed request, and not a
// certificate problem ("certificate" anywhere in the description, in any case).
[[nodiscard]] bool is_transient_transport(const TransportError& error);

}  // namespace velunor::data::http_cache
