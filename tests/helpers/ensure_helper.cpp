// A process that ensures one managed file, for the tests of downloads across processes and of the
// driver's log records:
//
//     velunor_ensure_helper FILE [force] [blocking] [loaded] [linger=MS] [openssl-first] [slow-exit=MS]
//
// The data directory and the URLs come from the environment, as for any user. Every log record
// goes to standard error as "LEVEL target: message"; the outcome goes to standard output as
// "OK <path> <SHA-256 of the file as read after the call>" or "ERR <display text>". `loaded` first
// marks FILE's table as loaded in this process; `linger` waits before exiting (for a background
// refresh to finish). Two options play a host program around the library: `openssl-first` sets
// OpenSSL up before the library does, with OpenSSL's own clean-up at exit; `slow-exit` registers,
// before anything else, an exit handler that sleeps MS, so that the process lives on that long
// after the exit handlers registered later (the libraries' clean-up) have run.
#include <openssl/crypto.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/log.hpp"
#include "data/data_directory.hpp"
#include "eop/ensure.hpp"
#include "eop/conditional_fetch.hpp"

namespace {

using namespace velunor;

long g_slow_exit_ms = 0;
void sleep_at_exit() { std::this_thread::sleep_for(std::chrono::milliseconds(g_slow_exit_ms)); }

class StderrLogger final : public log::Logger {
public:
    bool enabled(log::Level, std::string_view) const override { return true; }
    void log(const log::Record& record) const override {
        static constexpr const char* kNames[] = {"", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
        std::lock_guard lock(mutex_);
        std::fprintf(stderr, "%s %.*s: %.*s\n", kNames[static_cast<int>(record.level)],
                     static_cast<int>(record.target.size()), record.target.data(),
                     static_cast<int>(record.message.size()), record.message.data());
        std::fflush(stderr);
    }
    void flush() const override { std::fflush(stderr); }

private:
    mutable std::mutex mutex_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [force] [blocking] [loaded] [linger=MS] [openssl-first] [slow-exit=MS]\n",
                     argv[0]);
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option.starts_with("slow-exit=")) {
            g_slow_exit_ms = std::stol(std::string(option.substr(10)));
            std::atexit(&sleep_at_exit);
        }
    }
    for (int i = 2; i < argc; ++i) {
        if (std::string_view(argv[i]) == "openssl-first") OPENSSL_init_crypto(0, nullptr);
    }
    static StderrLogger logger;
    log::install_process_logger(&logger);
    log::set_max_level(log::MaxLevel::Debug);

    const data::ManagedFile* file = data::find_managed_file(argv[1]);
    if (file == nullptr) {
        std::fprintf(stderr, "not a managed file: %s\n", argv[1]);
        return 2;
    }
    bool force = false;
    auto mode = data::DataRefreshMode::Background;
    long linger_ms = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "force") force = true;
        if (option == "blocking") mode = data::DataRefreshMode::Blocking;
        if (option == "loaded") data::record_table_loaded(file->file_name, std::chrono::system_clock::now());
        if (option.starts_with("linger=")) linger_ms = std::stol(std::string(option.substr(7)));
    }

    data::ClientSlot slot;
    auto result = data::ensure_file(slot, *file, force, data::auto_update_enabled(), mode);
    if (result) {
        // What this process reads at the path once the call has returned.
        const auto checksum = data::http_cache::file_checksum(*result);
        std::printf("OK %s %s\n", result->c_str(), checksum ? checksum->c_str() : "unreadable");
    } else {
        std::printf("ERR %s\n", result.error().display().c_str());
    }
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(linger_ms));
    return 0;
}
