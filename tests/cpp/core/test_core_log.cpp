#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/deferred_records.hpp"
#include "core/log.hpp"
#include "fresh_process.hpp"

namespace velunor::log {
namespace {
namespace test_core_log {

// The facade filters by the maximum level before a record is formatted.
TEST(CoreLog, MaximumLevelGatesRecords) {
    struct Case {
        Level level;
        MaxLevel max;
        bool passes;
    };
    const Case cases[] = {
        {Level::Error, MaxLevel::Off, false},  {Level::Error, MaxLevel::Error, true},
        {Level::Warn, MaxLevel::Error, false}, {Level::Info, MaxLevel::Info, true},
        {Level::Debug, MaxLevel::Info, false}, {Level::Trace, MaxLevel::Trace, true},
    };
    for (const Case& c : cases) EXPECT_EQ(passes(c.level, c.max), c.passes);
}

TEST(CoreLog, LevelNamesAreUpperCase) {
    EXPECT_STREQ(max_level_name(MaxLevel::Off), "OFF");
    EXPECT_STREQ(max_level_name(MaxLevel::Warn), "WARN");
    EXPECT_STREQ(max_level_name(MaxLevel::Trace), "TRACE");
}

TEST(CoreLog, ParsesLowerCaseLevelNames) {
    const std::pair<const char*, MaxLevel> names[] = {
        {"off", MaxLevel::Off},   {"error", MaxLevel::Error}, {"warn", MaxLevel::Warn},
        {"info", MaxLevel::Info}, {"debug", MaxLevel::Debug}, {"trace", MaxLevel::Trace},
    };
    for (const auto& [name, level] : names) {
        EXPECT_EQ(parse_max_level(name), level) << name;
        // The display name is the same name in upper case.
        std::string lowered = max_level_name(level);
        for (char& c : lowered) c = static_cast<char>(c - 'A' + 'a');
        EXPECT_EQ(lowered, name);
    }
    for (const char* other : {"", "INFO", "Info", "warning", "info ", "none", "of"}) {
        EXPECT_EQ(parse_max_level(other), std::nullopt) << other;
    }
}

// Installed for the rest of the process, so later suites log into it from worker threads: the
// logger contract says any thread may call it, hence the lock.
class Recorder final : public Logger {
public:
    bool enabled(Level, std::string_view) const override { return true; }
    void log(const Record& r) const override {
        const std::lock_guard lock(mutex);
        records.push_back(std::string(r.target) + ":" + std::string(r.message));
    }
    void flush() const override {}
    std::vector<std::string> snapshot() const {
        const std::lock_guard lock(mutex);
        return records;
    }

private:
    mutable std::mutex mutex;
    mutable std::vector<std::string> records;
};

TEST(CoreLog, OnlyTheFirstInstalledLoggerReceivesRecords) {
    static Recorder first, second;
    EXPECT_EQ(install_process_logger(&first), InstallResult::Installed);
    EXPECT_EQ(install_process_logger(&second), InstallResult::AlreadyInstalled);
    set_max_level(MaxLevel::Info);
    int formatted = 0;
    auto counted = [&] { return ++formatted; };
    VELUNOR_LOG(Level::Info, "velunor::data", "loaded {} rows", 3);
    VELUNOR_LOG(Level::Debug, "velunor::data", "skipped {}", counted());
    EXPECT_EQ(formatted, 0);  // a dropped record is never formatted
    const auto first_records = first.snapshot();
    ASSERT_EQ(first_records.size(), 1u);
    EXPECT_EQ(first_records[0], "velunor::data:loaded 3 rows");
    EXPECT_TRUE(second.snapshot().empty());
}

// A thread's records wait for its outermost DeferredRecords scope to close, then leave in the
// order they were emitted; another thread's records are not held back.
std::string deferred_records_leave_when_the_outermost_scope_closes() {
    const auto& recorder = testing::install_log_recorder();
    {
        DeferredRecords outer;
        VELUNOR_LOG(Level::Info, "velunor::eop", "first of {}", 2);
        {
            DeferredRecords inner;
            VELUNOR_LOG(Level::Warn, "velunor::data", "second");
        }
        std::thread([] { VELUNOR_LOG(Level::Error, "velunor::bodies", "from another thread"); }).join();
        if (auto held = testing::compare_records(recorder.records(), {"ERROR velunor::bodies: from another thread"});
            !held.empty()) {
            return "inside the scopes: " + held;
        }
    }
    return testing::compare_records(recorder.records(), {"ERROR velunor::bodies: from another thread",
                                                         "INFO velunor::eop: first of 2", "WARN velunor::data: second"});
}

TEST(CoreLog, DeferredRecordsLeaveWhenTheOutermostScopeCloses) {
    EXPECT_IN_FRESH_PROCESS(deferred_records_leave_when_the_outermost_scope_closes);
}

// A capture holds its thread's records until they are taken and emitted, from any thread and in
// their order; records it did not hand over leave when it closes, and it leaves a thread's records
// held by an enclosing DeferredRecords scope to that scope.
std::string captured_records_leave_where_they_are_emitted() {
    const auto& recorder = testing::install_log_recorder();
    HeldRecords held;
    std::thread([&] {
        RecordCapture capture;
        VELUNOR_LOG(Level::Info, "velunor::uct", "span {}", 1);
        VELUNOR_LOG(Level::Warn, "velunor::uct", "span {}", 2);
        held = capture.take();
        VELUNOR_LOG(Level::Info, "velunor::uct", "not taken");
    }).join();
    if (auto early = testing::compare_records(recorder.records(), {"INFO velunor::uct: not taken"}); !early.empty()) {
        return "before the emit: " + early;
    }
    held.emit();
    held.emit();  // emits nothing: the records left with the first call
    {
        DeferredRecords outer;
        VELUNOR_LOG(Level::Info, "velunor::eop", "outer first");
        {
            RecordCapture capture;
            VELUNOR_LOG(Level::Info, "velunor::uct", "captured");
            held = capture.take();
        }
        VELUNOR_LOG(Level::Info, "velunor::eop", "outer second");
        held.emit();
        if (recorder.records().size() != 3) return "a record left inside the DeferredRecords scope";
    }
    return testing::compare_records(recorder.records(),
                                    {"INFO velunor::uct: not taken", "INFO velunor::uct: span 1",
                                     "WARN velunor::uct: span 2", "INFO velunor::eop: outer first",
                                     "INFO velunor::eop: outer second", "INFO velunor::uct: captured"});
}

TEST(CoreLog, CapturedRecordsLeaveWhereTheyAreEmitted) {
    EXPECT_IN_FRESH_PROCESS(captured_records_leave_where_they_are_emitted);
}

// A record that the installed logger does not want is neither formatted nor handed to it, even
// when the maximum level admits it.
std::string records_the_logger_refuses_are_not_formatted() {
    // Wants WARN and above from every target, and DEBUG from "velunor::od".
    class Choosy final : public Logger {
    public:
        bool enabled(Level level, std::string_view target) const override {
            return passes(level, target == "velunor::od" ? MaxLevel::Debug : MaxLevel::Warn);
        }
        void log(const Record& record) const override {
            const std::lock_guard lock(mutex_);
            kept_.push_back(std::string(record.target) + ": " + std::string(record.message));
        }
        void flush() const override {}
        std::vector<std::string> kept() const {
            const std::lock_guard lock(mutex_);
            return kept_;
        }

    private:
        mutable std::mutex mutex_;
        mutable std::vector<std::string> kept_;
    };
    static Choosy logger;
    if (install_process_logger(&logger) != InstallResult::Installed) return "another logger was installed first";
    set_max_level(MaxLevel::Trace);
    int formatted = 0;
    auto counted = [&] { return ++formatted; };
    VELUNOR_LOG(Level::Info, "velunor::data", "summary {}", counted());
    VELUNOR_LOG(Level::Warn, "velunor::data", "warning {}", counted());
    VELUNOR_LOG(Level::Debug, "velunor::od", "iteration {}", counted());
    VELUNOR_LOG(Level::Trace, "velunor::od", "step {}", counted());
    if (formatted != 2) return "formatted " + std::to_string(formatted) + " records, not 2";
    if (enabled(Level::Info, "velunor::data") || !enabled(Level::Debug, "velunor::od")) return "enabled() differs";
    return testing::compare_records(logger.kept(), {"velunor::data: warning 1", "velunor::od: iteration 2"});
}

TEST(CoreLog, RecordsTheLoggerRefusesAreNotFormatted) {
    EXPECT_IN_FRESH_PROCESS(records_the_logger_refuses_are_not_formatted);
}

}  // namespace test_core_log
}  // namespace
}  // namespace velunor::log
