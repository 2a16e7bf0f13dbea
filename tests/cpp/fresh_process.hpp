// Checks that need a process of their own: the log records an operation emits (the process logger
// can be installed only once, and another suite may have installed its own already) and state that
// counts from process start. EXPECT_IN_FRESH_PROCESS runs `check` in a new copy of the test binary
// that runs only the current test; the check returns "" when it holds, else what went wrong, which
// the failure report then shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.hpp"

namespace velunor::testing {

// Ends the fresh process: status 0 when `failure` is empty, else 1 after printing it.
[[noreturn]] inline void exit_with(const std::string& failure) {
    if (!failure.empty()) std::fputs(failure.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(failure.empty() ? 0 : 1);
}

// Keeps every record as "LEVEL target: message", except the Wayland client library's messages
// that the GPU probe forwards: whether they appear depends on the machine's display set-up.
class LogRecorder final : public log::Logger {
public:
    bool enabled(log::Level, std::string_view) const override { return true; }
    void log(const log::Record& record) const override {
        if (record.target == "velunor::gpu::wayland") return;
        static constexpr const char* kNames[] = {"", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
        const std::lock_guard lock(mutex_);
        records_.push_back(std::string(kNames[static_cast<int>(record.level)]) + " " + std::string(record.target) +
                           ": " + std::string(record.message));
    }
    void flush() const override {}

    [[nodiscard]] std::vector<std::string> records() const {
        const std::lock_guard lock(mutex_);
        return records_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::vector<std::string> records_;
};

// Installs a recorder as the process logger with every level enabled; for fresh processes only.
inline const LogRecorder& install_log_recorder() {
    static LogRecorder recorder;
    if (log::install_process_logger(&recorder) != log::InstallResult::Installed) {
        exit_with("another logger was installed before the recorder");
    }
    log::set_max_level(log::MaxLevel::Trace);
    return recorder;
}

// "" when the records are exactly `expected`, else both lists.
inline std::string compare_records(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
    if (actual == expected) return "";
    std::string text = "log records differ\nexpected:\n";
    for (const std::string& line : expected) text += "  " + line + "\n";
    text += "actual:\n";
    for (const std::string& line : actual) text += "  " + line + "\n";
    return text;
}

}  // namespace velunor::testing

#define EXPECT_IN_FRESH_PROCESS(check)                                                                  \
    do {                                                                                                \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                 \
        EXPECT_EXIT(::velunor::testing::exit_with((check)()), ::testing::ExitedWithCode(0), "");        \
    } while (0)
