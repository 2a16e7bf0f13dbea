// The HTTP client of the data-file downloads, on libcurl: one set of settings shared by every
// request of a client slot, a fresh easy handle per request (handles are not thread-safe, the
// settings are read-only), no redirects followed, TLS certificates verified. A response body is
// read only as far as the exchange needs it: the whole body up to a limit for a 200 answer, an
// excerpt for any other status.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace velunor::data::http_cache {

// Downloads go to `{base}/{file name}` with the base from VELUNOR_DATA_URL_BASE, or to the file's
// own URL variable, which overrides the whole URL. There is no built-in address: with neither set
// a file has no source and nothing is requested (conditional_fetch.hpp, download_url).
// The User-Agent names the library and its version (pyproject.toml's; a test keeps them equal) and
// nothing else: no address a service operator could mistake for a contact.
inline constexpr std::string_view kUserAgent = "velunor/0.1.0";

// How long one request may take. Only the tests shorten them (through ClientSlot's constructor);
// users get the defaults.
struct ClientSettings {
    std::chrono::milliseconds total_timeout{180'000};  // the whole request, body included
    std::chrono::milliseconds connect_timeout{20'000};
};

// An answer: status, headers (names in lower case, the first of repeated names wins) and as much
// of the body as the request asked for.
struct HttpResponse {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // A 200 body that is larger than the limit: announced by Content-Length (nothing read) or
    // found while reading (the limit plus one byte read). The rest of the body is not read.
    bool body_exceeds_limit = false;
    // Reading a 200 body failed after the headers had arrived (time-out, connection closed early).
    std::optional<std::string> body_error;

    // The raw value of a header (name in lower case); none when the answer has no such header.
    [[nodiscard]] std::optional<std::string_view> header(std::string_view lower_name) const;
};

// No answer at all. `builder` marks a request that could not even be formed (a malformed URL, an
// unsupported scheme, an option libcurl refused): retrying it cannot help.
struct TransportError {
    std::string description;  // what failed, the URL and the underlying cause
    bool builder = false;
    bool cancelled = false;  // the process is exiting: the request was stopped unfinished
    bool interrupted = false;  // the calling thread's interrupt flag (Ctrl-C) stopped it unfinished
};

// Sets OpenSSL up once per process without its clean-up at exit, and registers the exit handler
// that ends the downloads (data/download_shutdown.hpp). Runs before the first client and the first
// digest; later calls return at once.
void prepare_crypto_library() noexcept;

class HttpClient {
public:
    // The client with these settings, or the reason it cannot be built (libcurl failed to
    // initialise, or it has no TLS support).
    [[nodiscard]] static Result<std::shared_ptr<const HttpClient>, std::string> build(const ClientSettings& settings);

    // GET `url` with the extra request header lines ("Name: value"). A 200 body is read up to
    // `body_limit` bytes (body_exceeds_limit past it); any other status reads at most
    // `excerpt_limit` bytes of its body and ignores errors while reading it. Once the process is
    // exiting (download_shutdown::stop_requested), a transfer still under way ends within about
    // 100 ms as a cancelled TransportError; when the calling thread's interrupt flag is raised
    // (core/interrupt.hpp: Ctrl-C), as an interrupted one.
    [[nodiscard]] Result<HttpResponse, TransportError> get(const std::string& url,
                                                           const std::vector<std::string>& header_lines,
                                                           std::uint64_t body_limit,
                                                           std::size_t excerpt_limit) const;

    [[nodiscard]] const ClientSettings& settings() const noexcept { return settings_; }

private:
    explicit HttpClient(const ClientSettings& settings) : settings_(settings) {}
    ClientSettings settings_;
};

// A caller-owned holder of at most one client: built on first use under the slot's lock, then
// shared read-only by every thread that uses the slot (a background refresh keeps its own
// reference). A failed build stores nothing, so the next use tries again.
class ClientSlot {
public:
    ClientSlot() = default;
    explicit ClientSlot(const ClientSettings& settings) : settings_(settings) {}
    ClientSlot(const ClientSlot&) = delete;
    ClientSlot& operator=(const ClientSlot&) = delete;

    [[nodiscard]] Result<std::shared_ptr<const HttpClient>, std::string> client();

private:
    ClientSettings settings_;
    std::mutex init_;
    std::atomic<bool> filled_{false};
    std::shared_ptr<const HttpClient> client_;  // written once, under init_, before filled_
};

}  // namespace velunor::data::http_cache

namespace velunor::data {

using http_cache::ClientSlot;
using http_cache::HttpClient;

// The slot's client, built on first use; or the text of the build failure.
[[nodiscard]] inline Result<std::shared_ptr<const HttpClient>, std::string> http_client(ClientSlot& slot) {
    return slot.client();
}

}  // namespace velunor::data
