#include "eop/conditional_fetch.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "atomic_file/atomic_file.hpp"
#include "core/interrupt.hpp"
#include "core/log.hpp"
#include "core/posix_file.hpp"
#include "core/text_parse.hpp"
#include "core/utf8_text.hpp"
#include "data/data_directory.hpp"
#include "data/download_lock/download_lock.hpp"
#include "data/download_shutdown.hpp"
#include "eop/validation.hpp"

namespace velunor::data::http_cache {
namespace {

constexpr const char* kTarget = "velunor::data::http_cache";
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept { return b > kU64Max - a ? kU64Max : a + b; }

// The wall clock in whole Unix seconds; 0 before 1970.
std::uint64_t unix_now() noexcept {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// 1 to 30 s, uniformly, from the kernel's random source (the clock only if that fails).
std::uint64_t draw_jitter() noexcept {
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        random = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return 1 + random % 30;  // the bias of a 64-bit value modulo 30 is below 2^-59
}

// An environment value that is set and valid UTF-8, trimmed (possibly empty); none otherwise.
std::optional<std::string_view> env_text(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !core::is_valid_utf8(value)) return std::nullopt;
    return core::trim_whitespace(value);
}

// The first `count` characters of UTF-8 text (a stray byte counts as one).
std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80) {
            if (characters == count) return std::string(text.substr(0, i));
            ++characters;
        }
    }
    return std::string(text);
}

bool is_header_byte(unsigned char byte) noexcept { return byte == '\t' || (byte >= 0x20 && byte <= 0x7E); }

// SHA-256 through OpenSSL. Every step passes a download_shutdown checkpoint first: a thread the
// exit hook gave up on stops there rather than enter OpenSSL while the process tears it down.
struct Digest {
    struct Free {
        void operator()(EVP_MD_CTX* context) const noexcept {
            download_shutdown::checkpoint();
            EVP_MD_CTX_free(context);
        }
    };
    static EVP_MD_CTX* make_context() noexcept {
        prepare_crypto_library();
        download_shutdown::checkpoint();
        return EVP_MD_CTX_new();
    }
    std::unique_ptr<EVP_MD_CTX, Free> context{make_context()};
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;

    void update(const void* data, std::size_t size) {
        download_shutdown::checkpoint();
        if (ok) ok = EVP_DigestUpdate(context.get(), data, size) == 1;
    }
    std::optional<std::string> hex() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int length = 0;
        download_shutdown::checkpoint();
        if (!ok || EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return std::nullopt;
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string text;
        text.reserve(2 * length);
        for (unsigned int i = 0; i < length; ++i) {
            text += kDigits[digest[i] >> 4];
            text += kDigits[digest[i] & 0x0F];
        }
        return text;
    }
};

// The UTC day now, as an MJD.
std::int64_t today_mjd() noexcept { return static_cast<std::int64_t>(unix_now() / 86'400) + 40'587; }

// The present copy's content, when it can be read (at most the body limit); none otherwise.
std::optional<std::string> present_text(const std::filesystem::path& path) {
    const core::UniqueFd fd = core::open_file(path, O_RDONLY | O_CLOEXEC);
    if (!fd.valid()) return std::nullopt;
    std::string content;
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        content.append(buffer.data(), static_cast<std::size_t>(got));
        if (content.size() > kBodyLimit) return std::nullopt;
    }
    return content;
}

// The outcome of one exchange before it is written to the state.
struct Failure {
    std::string reason;
    bool transient;
};

}  // namespace

std::optional<std::string> download_url(const ManagedFile& file) {
    if (const auto own = env_text(file.url_env); own && !own->empty()) return std::string(*own);
    auto base = env_text("VELUNOR_DATA_URL_BASE");
    if (!base) return std::nullopt;
    while (!base->empty() && base->back() == '/') base->remove_suffix(1);
    if (base->empty()) return std::nullopt;
    std::string url(*base);
    url += '/';
    url += file.file_name;
    return url;
}

bool is_transient_status(long status) noexcept {
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

bool is_transient_transport(const TransportError& error) {
    if (error.builder) return false;
    std::string lowered = error.description;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lowered.find("certificate") == std::string::npos;
}

void record_failure(State& state, std::string_view reason, bool transient, std::uint64_t now, std::uint64_t jitter) {
    // A failure while paused can only be the probe of an expired pause: the fault is not cured.
    const bool probing_pause = state.paused.has_value();
    if (state.failures < std::numeric_limits<std::uint32_t>::max()) ++state.failures;
    const std::uint32_t exponent = std::min(state.failures - 1, kBackoffMaxExponent);
    const std::uint64_t delay = std::min(kBackoffBase << exponent, kBackoffCap);
    if (transient && state.failures < kFailuresBeforePause && !probing_pause) {
        state.next_attempt = std::max(saturating_add(now, saturating_add(delay, jitter)), state.retry_after);
        return;
    }
    state.paused = first_characters(reason, kPauseReasonLength);
    state.next_attempt = std::max(saturating_add(now, saturating_add(kPauseHold, jitter)), state.retry_after);
}

std::uint64_t retry_after_at(std::optional<std::string_view> header, std::uint64_t now) {
    if (!header) return 0;
    std::string_view value = core::trim_whitespace(*header);
    std::string_view digits = value;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::uint64_t seconds = 0;
        bool fits = true;
        for (char c : digits) {
            const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
            if (seconds > (kU64Max - digit) / 10) {
                fits = false;
                break;
            }
            seconds = seconds * 10 + digit;
        }
        if (fits) return saturating_add(now, seconds);
    }
    // libcurl reads the three HTTP date forms (IMF-fixdate, RFC 850, asctime); -1 means no date.
    const std::string text(value);
    const time_t instant = curl_getdate(text.c_str(), nullptr);
    return instant > 0 ? static_cast<std::uint64_t>(instant) : 0;
}

std::optional<std::string> file_checksum(const std::filesystem::path& path) {
    const core::UniqueFd fd = core::open_file(path, O_RDONLY | O_CLOEXEC);
    if (!fd.valid()) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) > kChecksumInputLimit) {
        return std::nullopt;
    }
    Digest digest;
    std::vector<char> buffer(64 * 1024);
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        total += static_cast<std::uint64_t>(got);
        // The file grew past the limit while it was read.
        if (total > kChecksumInputLimit) return std::nullopt;
        digest.update(buffer.data(), static_cast<std::size_t>(got));
    }
    return digest.hex();
}

std::string sha256_hex(std::string_view bytes) {
    Digest digest;
    digest.update(bytes.data(), bytes.size());
    return digest.hex().value_or(std::string());
}

std::optional<std::string> header_text(std::optional<std::string_view> value) {
    if (!value || value->size() > kHeaderValueLimit) return std::nullopt;
    for (char c : *value) {
        if (!is_header_byte(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return std::string(*value);
}

Status<DataFileError> conditional_fetch(const HttpClient& client, const ManagedFile& file,
                                        const std::filesystem::path& destination, bool forced) {
    // The variables may have been cleared since the caller looked: still never guess a host.
    std::optional<std::string> configured = download_url(file);
    if (!configured) return Err{DataFileError(DownloadFailed{std::string(), std::string(kNoDownloadUrl), file.file_name})};
    const std::string url = std::move(*configured);
    const std::uint64_t jitter = draw_jitter();
    const std::filesystem::path state_file = state_path(destination);
    const auto download_failed = [&](std::string reason) {
        return Err{DataFileError(DownloadFailed{url, std::move(reason), file.file_name})};
    };
    // An exiting process waits for this exchange (download_shutdown.hpp), which its stop ends early:
    // before the lease is written without a trace; later (the request unsent or under way) without
    // recording a failure, since the service did not fail, and the lease keeps the file cooling
    // down as after a crash. An answer that has arrived in full is still validated and stored.
    const download_shutdown::Activity activity;
    const auto stopped = [&] { return download_failed("stopped: the process is exiting"); };
    if (download_shutdown::stop_requested()) return stopped();

    download_lock::ClaimOutcome lock = download_lock::claim(state_file, download_lock::kClaimWait);
    if (download_shutdown::stop_requested()) return stopped();
    if (lock.status != download_lock::ClaimStatus::Acquired) {
        return download_failed("HTTP-state lock unavailable; refusing request");
    }
    // From here the lock is held; the claim releases it on every return.

    auto read = read_state(destination);
    if (!read) return Err{DataFileError(std::move(read).error())};
    State state = std::move(*read);
    const std::uint64_t now = unix_now();

    if (state.paused) {
        if (state.url != url) {
            // The pause and its hold belong to the URL that failed; a changed URL starts afresh.
            VELUNOR_LOG(log::Level::Info, kTarget, "reference data {}: URL changed to {}; lifting the pause of {}",
                        file.file_name, url, state.url);
            state.paused.reset();
            state.failures = 0;
            state.next_attempt = 0;
        } else if (now < pause_until(state) && !forced) {
            return download_failed(fmt::format("paused until {}: {}; inspect {}",
                                               utc_instant_text(pause_until(state)), *state.paused,
                                               core::path_text(state_file)));
        } else {
            VELUNOR_LOG(log::Level::Info, kTarget, "reference data {}: {}; trying again after: {}", file.file_name,
                        now < pause_until(state) ? "forced update" : "pause expired", *state.paused);
        }
    }
    // The library's own back-off (and the lease of a request that died) yields to an explicit
    // request; the service's Retry-After does not.
    if (const std::uint64_t until = forced ? state.retry_after : std::max(state.next_attempt, state.retry_after);
        now < until) {
        return download_failed(fmt::format("cooldown until {}", utc_instant_text(until)));
    }

    // Validators and the verification only stand for the content they were issued with.
    const auto local_checksum = file_checksum(destination);
    if (state.url != url || !state.checksum || !local_checksum || *local_checksum != *state.checksum) {
        state.etag.reset();
        state.last_modified.reset();
        state.checksum.reset();
        state.verified_at = 0;
        state.verified_file.reset();
    }
    state.url = url;
    // The lease: a process that dies during the request leaves the file cooling down.
    const std::uint64_t before_lease = state.next_attempt;
    state.next_attempt = saturating_add(now, kRequestLease);
    if (download_shutdown::stop_requested()) return stopped();
    download_shutdown::checkpoint();
    if (auto written = write_state(destination, state); !written) return Err{DataFileError(std::move(written).error())};
    if (download_shutdown::stop_requested()) return stopped();

    // A stored validator goes out only as a well-formed header value.
    std::vector<std::string> header_lines;
    if (const auto etag = header_text(state.etag)) {
        header_lines.push_back("If-None-Match: " + *etag);
    } else if (const auto modified = header_text(state.last_modified)) {
        header_lines.push_back("If-Modified-Since: " + *modified);
    }
    const bool sent_validator = !header_lines.empty();
    download_shutdown::checkpoint();
    VELUNOR_LOG(log::Level::Info, kTarget, "fetching reference data {}", file.file_name);
    auto answer = client.get(url, header_lines, kBodyLimit, kErrorExcerptLength);
    if (!answer && answer.error().cancelled) return stopped();
    if (!answer && answer.error().interrupted) {
        // The user stopped the call: nothing was stored, nothing counts against the service, and
        // the lease is taken back so that asking again at once is not turned away.
        state.next_attempt = before_lease;
        (void)write_state(destination, state);
        throw core::Interrupted{};
    }
    download_shutdown::checkpoint();

    std::optional<Failure> failure;
    bool changed = false;
    if (!answer) {
        failure = Failure{answer.error().description, is_transient_transport(answer.error())};
    } else {
        const HttpResponse& response = *answer;
        state.retry_after = std::max(state.retry_after, retry_after_at(header_text(response.header("retry-after")),
                                                                       unix_now()));
        if (response.status == 200) {
            if (response.body_exceeds_limit) {
                failure = Failure{"response exceeds size limit", false};
            } else if (response.body_error) {
                failure = Failure{"incomplete response body: " + *response.body_error, true};
            } else if (auto rejection = validate_download(file.file_name, response.body)) {
                failure = Failure{std::move(*rejection), false};
            } else if (auto refusal = coverage_refusal(file.file_name, response.body, present_text(destination),
                                                       today_mjd())) {
                VELUNOR_LOG(log::Level::Warn, kTarget, "reference data {}: {}", file.file_name, *refusal);
                failure = Failure{std::move(*refusal), false};
            } else {
                std::string checksum = sha256_hex(response.body);
                changed = !state.checksum || *state.checksum != checksum;
                if (changed) {
                    if (auto replaced = atomic_file::write_durable(destination, response.body); !replaced) {
                        return Err{DataFileError(std::move(replaced).error())};
                    }
                }
                state.checksum = std::move(checksum);
                state.etag = header_text(response.header("etag"));
                state.last_modified = header_text(response.header("last-modified"));
            }
        } else if (response.status == 304 && sent_validator && state.checksum &&
                   file_checksum(destination) == state.checksum) {
            if (auto etag = header_text(response.header("etag"))) state.etag = std::move(etag);
            if (auto modified = header_text(response.header("last-modified"))) {
                state.last_modified = std::move(modified);
            }
        } else {
            const std::string location = header_text(response.header("location")).value_or(std::string());
            // The redirect destination only when the answer names one.
            if (location.empty()) {
                VELUNOR_LOG(log::Level::Warn, kTarget, "reference data {}: HTTP {}, body {}", file.file_name,
                            response.status, core::lossy_utf8(response.body));
            } else {
                VELUNOR_LOG(log::Level::Warn, kTarget, "reference data {}: HTTP {}, redirect destination {}, body {}",
                            file.file_name, response.status, location, core::lossy_utf8(response.body));
            }
            // The destination only when the answer names one.
            failure = Failure{location.empty()
                                  ? fmt::format("HTTP {}", response.status)
                                  : fmt::format("HTTP {}; redirect destination: {}", response.status, location),
                              is_transient_status(response.status)};
        }
    }

    download_shutdown::checkpoint();
    if (failure) {
        record_failure(state, failure->reason, failure->transient, unix_now(), jitter);
        if (auto written = write_state(destination, state); !written) {
            return Err{DataFileError(std::move(written).error())};
        }
        return download_failed(std::move(failure->reason));
    }

    state.verified_at = unix_now();
    state.verified_file = file_stamp(destination);
    state.next_attempt = state.retry_after;
    state.failures = 0;
    state.paused.reset();  // the probe of an expired pause succeeded
    if (auto written = write_state(destination, state); !written) return Err{DataFileError(std::move(written).error())};
    download_lock::release(std::move(lock.claim));
    if (changed && table_loaded_at(file.file_name)) {
        VELUNOR_LOG(log::Level::Warn, "velunor::data",
                    "data file {} refreshed on disk; call velunor.data.load_data_files() to load the updated copy", file.file_name);
    }
    return Unit{};
}

}  // namespace velunor::data::http_cache
