// Runs a check in a fresh process of the test binary, where process-wide state that a test cannot
// reset (the installed log sink, the load-once table cells) is still untouched.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/log.hpp"

namespace velunor::testing {

// `check` returns an empty text when it holds, else what went wrong (printed by the child). A
// death test in the "threadsafe" style re-executes the binary for this one test, so the child
// starts from a clean process rather than a fork of this one.
template <class Check>
void expect_in_fresh_process(Check&& check) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string failure = check();
            if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
            std::fflush(stderr);
            std::_Exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

// Keeps every log record as "LEVEL target: message". Install it only in a fresh process.
class LogRecorder final : public log::Logger {
public:
    bool enabled(log::Level, std::string_view) const override { return true; }
    void log(const log::Record& record) const override {
        records.push_back(std::string(level_name(record.level)) + " " + std::string(record.target) + ": " +
                          std::string(record.message));
    }
    void flush() const override {}

    mutable std::vector<std::string> records;

private:
    static std::string_view level_name(log::Level level) {
        return log::max_level_name(static_cast<log::MaxLevel>(level));
    }
};

// The records against the expected ones, as a failure text for expect_in_fresh_process.
inline std::string compare_records(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
    if (actual == expected) return {};
    std::string text = "log records differ.\nactual:\n";
    for (const auto& record : actual) text += "  " + record + "\n";
    text += "expected:\n";
    for (const auto& record : expected) text += "  " + record + "\n";
    return text;
}

}  // namespace velunor::testing
