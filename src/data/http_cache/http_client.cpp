#include "data/http_cache/http_client.hpp"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

#include "core/interrupt.hpp"
#include "data/download_shutdown.hpp"

namespace velunor::data::http_cache {
namespace {

// libcurl's process-wide set-up must run once before the first handle. A failure throws out of
// call_once, which leaves the flag unset, so a later build tries again. libcurl is never cleaned
// up: a refresh thread may still hold a handle while the process exits.
std::once_flag g_curl_init;

void init_curl() {
    std::call_once(g_curl_init, [] {
        prepare_crypto_library();
        const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK) throw std::runtime_error(curl_easy_strerror(code));
    });
}

struct EasyHandleDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct MultiHandleDeleter {
    void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim_ows(std::string_view text) noexcept {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// One transfer's progress, shared by the header and body callbacks.
struct Transfer {
    std::uint64_t body_limit;
    std::size_t excerpt_limit;
    HttpResponse response;
    bool headers_done = false;
    bool stopped = false;  // the callbacks ended the transfer: enough of the body was read
};

// The body length announced in advance: Content-Length, unless a transfer coding overrides it.
std::optional<std::uint64_t> announced_length(const HttpResponse& response) {
    if (response.header("transfer-encoding")) return std::nullopt;
    const auto value = response.header("content-length");
    if (!value || value->empty()) return std::nullopt;
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
    if (error != std::errc() || end != value->data() + value->size()) return std::nullopt;
    return length;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    try {
        const std::string_view line = trim_ows(std::string_view(data, length));
        if (line.starts_with("HTTP/")) {
            // A status line starts a new answer: after an interim 1xx, the final one follows.
            transfer.response = HttpResponse{};
            const std::size_t space = line.find(' ');
            long status = 0;
            if (space != std::string_view::npos) {
                const std::string_view code = line.substr(space + 1, 3);
                std::from_chars(code.data(), code.data() + code.size(), status);
            }
            transfer.response.status = status;
            return length;
        }
        if (line.empty()) {
            if (transfer.response.status >= 100 && transfer.response.status < 200) return length;
            transfer.headers_done = true;
            if (transfer.response.status == 200) {
                const auto announced = announced_length(transfer.response);
                if (announced && *announced > transfer.body_limit) {
                    transfer.response.body_exceeds_limit = true;
                    transfer.stopped = true;
                    return 0;  // ends the transfer before any of the body is read
                }
                if (announced) transfer.response.body.reserve(static_cast<std::size_t>(*announced));
            }
            return length;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return length;
        std::string name(line.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(), ascii_lower);
        if (!transfer.response.header(name)) {
            transfer.response.headers.emplace_back(std::move(name), std::string(trim_ows(line.substr(colon + 1))));
        }
        return length;
    } catch (...) {
        return 0;  // out of memory: abort the transfer
    }
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    std::string& body = transfer.response.body;
    try {
        if (transfer.response.status == 200) {
            if (body.size() + length > transfer.body_limit) {
                // More than the limit is on offer: the limit plus one byte is proof enough.
                transfer.response.body_exceeds_limit = true;
                transfer.stopped = true;
                return 0;
            }
            body.append(data, length);
            return length;
        }
        const std::size_t room = transfer.excerpt_limit - body.size();
        if (length > room) {
            body.append(data, room);
            transfer.stopped = true;
            return 0;
        }
        body.append(data, length);
        return length;
    } catch (...) {
        return 0;
    }
}

std::string describe(CURLcode code, const char* detail, const std::string& url) {
    std::string text = fmt::format("{} for url ({})", curl_easy_strerror(code), url);
    if (detail != nullptr && detail[0] != '\0') fmt::format_to(std::back_inserter(text), ": {}", detail);
    return text;
}

// Failures that mean the request itself is malformed; every try fails the same way.
bool is_builder_failure(CURLcode code) noexcept {
    return code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_BAD_FUNCTION_ARGUMENT ||
           code == CURLE_NOT_BUILT_IN || code == CURLE_UNKNOWN_OPTION;
}

// How often a transfer that waits for the network looks for the process's stop.
constexpr int kStopPollMs = 100;

// The outcome of one transfer run by run_transfer.
struct TransferEnd {
    CURLcode code = CURLE_OK;
    std::string multi_error;  // the multi interface itself failed
    bool cancelled = false;   // the process is exiting: the transfer was left unfinished
    bool interrupted = false;  // the caller's interrupt flag was raised: the transfer was left unfinished
};

// Runs the transfer of `easy` to its end, looking for the process's stop between steps: a stop
// ends a transfer that is still under way (an answer that has fully arrived is kept), so an
// exiting process waits at most about kStopPollMs for it.
TransferEnd run_transfer(CURL* easy) {
    TransferEnd end;
    std::unique_ptr<CURLM, MultiHandleDeleter> multi(curl_multi_init());
    if (!multi) {
        end.code = CURLE_OUT_OF_MEMORY;
        return end;
    }
    if (const CURLMcode added = curl_multi_add_handle(multi.get(), easy); added != CURLM_OK) {
        end.multi_error = curl_multi_strerror(added);
        return end;
    }
    for (;;) {
        download_shutdown::checkpoint();
        int running = 0;
        if (const CURLMcode step = curl_multi_perform(multi.get(), &running); step != CURLM_OK) {
            end.multi_error = curl_multi_strerror(step);
            break;
        }
        if (running == 0) {
            int left = 0;
            while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) end.code = message->data.result;
            }
            break;
        }
        if (download_shutdown::stop_requested()) {
            end.cancelled = true;
            break;
        }
        if (core::interrupt_requested()) {
            end.interrupted = true;
            break;
        }
        if (const CURLMcode polled = curl_multi_poll(multi.get(), nullptr, 0, kStopPollMs, nullptr);
            polled != CURLM_OK) {
            end.multi_error = curl_multi_strerror(polled);
            break;
        }
    }
    curl_multi_remove_handle(multi.get(), easy);
    return end;
}

}  // namespace

void prepare_crypto_library() noexcept {
    [[maybe_unused]] static const bool prepared = [] {
        // Unless told otherwise at its first set-up, OpenSSL registers a clean-up with atexit that
        // frees its tables and locks while a refresh thread may still be inside a digest or a TLS
        // read. Without it the memory simply goes with the process. When another user in the
        // process set OpenSSL up first, its clean-up stays registered; the exit handler registered
        // after it then runs before it and ends the downloads first.
        (void)OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        download_shutdown::install_exit_handler();
        return true;
    }();
}

std::optional<std::string_view> HttpResponse::header(std::string_view lower_name) const {
    for (const auto& [name, value] : headers) {
        if (name == lower_name) return std::string_view(value);
    }
    return std::nullopt;
}

Result<std::shared_ptr<const HttpClient>, std::string> HttpClient::build(const ClientSettings& settings) {
    try {
        init_curl();
    } catch (const std::exception& error) {
        return Err{fmt::format("failed to initialise libcurl: {}", error.what())};
    }
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0) {
        return Err{std::string("libcurl was built without TLS support")};
    }
    return std::shared_ptr<const HttpClient>(new HttpClient(settings));
}

Result<HttpResponse, TransportError> HttpClient::get(const std::string& url,
                                                     const std::vector<std::string>& header_lines,
                                                     std::uint64_t body_limit, std::size_t excerpt_limit) const {
    // The header list outlives the handle that refers to it.
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    for (const std::string& line : header_lines) {
        curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
        if (appended == nullptr) {
            return Err{TransportError{fmt::format("failed to add a header for url ({})", url), true}};
        }
        (void)headers.release();  // the list's head, now owned through `appended`
        headers.reset(appended);
    }
    std::unique_ptr<CURL, EasyHandleDeleter> handle(curl_easy_init());
    if (!handle) return Err{TransportError{fmt::format("failed to create a request for url ({})", url), true}};

    Transfer transfer{body_limit, excerpt_limit, {}};
    char detail[CURL_ERROR_SIZE] = {};
    CURL* h = handle.get();
    CURLcode code = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) code = curl_easy_setopt(h, option, value);
    };
    set(CURLOPT_ERRORBUFFER, detail);
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_HTTPGET, 1L);
    // Worker threads: libcurl must not use signals for its time-outs.
    set(CURLOPT_NOSIGNAL, 1L);
    // A redirect is the answer the exchange sees; it is never followed.
    set(CURLOPT_FOLLOWLOCATION, 0L);
#if LIBCURL_VERSION_NUM >= 0x075500
    set(CURLOPT_PROTOCOLS_STR, "http,https");
#else
    set(CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.total_timeout.count()));
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
    set(CURLOPT_USERAGENT, kUserAgent.data());
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    if (code != CURLE_OK) {
        return Err{TransportError{fmt::format("failed to configure the request for url ({}): {}", url,
                                              curl_easy_strerror(code)),
                                  true}};
    }

    const TransferEnd end = run_transfer(h);
    if (end.cancelled) {
        return Err{TransportError{fmt::format("request for url ({}) stopped: the process is exiting", url), false,
                                  true}};
    }
    if (end.interrupted) {
        TransportError error{fmt::format("request for url ({}) interrupted", url)};
        error.interrupted = true;
        return Err{std::move(error)};
    }
    if (!end.multi_error.empty()) {
        return Err{TransportError{fmt::format("failed to run the request for url ({}): {}", url, end.multi_error),
                                  false}};
    }
    code = end.code;
    if (transfer.stopped || code == CURLE_OK) {
        if (transfer.headers_done) return std::move(transfer.response);
        return Err{TransportError{describe(code, "the server sent no complete answer", url), false}};
    }
    if (transfer.headers_done) {
        // The answer arrived and its body broke off. Only a 200 body matters; an excerpt of any
        // other answer is read on a best-effort basis.
        if (transfer.response.status == 200) {
            transfer.response.body_error = detail[0] != '\0' ? fmt::format("{}: {}", curl_easy_strerror(code), detail)
                                                             : std::string(curl_easy_strerror(code));
        }
        return std::move(transfer.response);
    }
    return Err{TransportError{describe(code, detail, url), is_builder_failure(code)}};
}

Result<std::shared_ptr<const HttpClient>, std::string> ClientSlot::client() {
    if (filled_.load(std::memory_order_acquire)) return client_;
    std::lock_guard lock(init_);
    if (filled_.load(std::memory_order_relaxed)) return client_;
    auto built = HttpClient::build(settings_);
    if (!built) return Err{std::move(built).error()};
    client_ = std::move(*built);
    filled_.store(true, std::memory_order_release);
    return client_;
}

}  // namespace velunor::data::http_cache
