// Atomic replacement of files, the temporary names it uses and the sweep of orphaned temporaries.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "atomic_file/atomic_file.hpp"
#include "fresh_process.hpp"
#include "scratch_dir.hpp"

namespace velunor::atomic_file {
namespace {
namespace test_data_atomic_file {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using velunor::testing::ScratchDir;

// Checks atomic replacement against real files in scratch directories, so the results come from
// directory listings and file contents, not mocks. Name generation is tested on paths alone. The
// sweep tests plant aged files under names built from kUuid, then run the sweep through write or
// directly. Tests of behaviour common to both writers loop over kWriters, and names_in is their
// usual check that no temporary is left behind.
constexpr const char* kUuid = "3f2b8c1e-9d4a-4e7b-a1c6-52d0e9f7b384";
// The tail every temporary name ends with: pid, sequence number, version-4 UUID, suffix.
const std::string kTempTail = R"(\.[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.tmp$)";

// Lists one level only. Dot files are included, so a leftover temporary shows up, and the set
// makes the comparison independent of directory order.
std::set<std::string> names_in(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
    return names;
}

using velunor::testing::read_file;

// The ASSERT needs a void function and returns only from this helper, so the calling test carries
// on after a failure.
void set_modified(const fs::path& path, Clock::time_point when) {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    // The first entry is the access time, left alone by UTIME_OMIT; the second is the modification
    // time as whole seconds and remaining nanoseconds. For example, 1'500'000'000 ns becomes {1,
    // 500'000'000}. Times before 1970 would give a negative remainder, which is not a valid
    // nanosecond field.
    const timespec times[2] = {{0, UTIME_OMIT}, {since / 1'000'000'000, since % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

using Writer = Status<core::IoError> (*)(const fs::path&, std::string_view);
const std::pair<const char*, Writer> kWriters[] = {{"write", &write}, {"write_durable", &write_durable}};

// The process-wide counter starts at 0 and is shared by every target.
TEST(AtomicFile, TempNamesCountFromZeroInAFreshProcess) {
    // Other tests in this process also take sequence numbers, so the exact values 0 and 1 can be
    // expected only in a process of its own. The lambda collects mismatches as text and returns an
    // empty string when both names fit.
    EXPECT_IN_FRESH_PROCESS([] {
        const std::string pid = std::to_string(::getpid());
        // The order of these two calls matters: the first must get number 0 and the second number
        // 1, although their directories differ.
        const std::string first = temp_path("/data/finals.1980").string();
        const std::string second = temp_path("cache/sun.441").string();
        std::string failure;
        if (!std::regex_search(first, std::regex(R"(^/data/\.finals\.1980\.)" + pid + R"(\.0)" + kTempTail))) {
            failure += "first: " + first + "\n";
        }
        if (!std::regex_search(second, std::regex(R"(^cache/\.sun\.441\.)" + pid + R"(\.1)" + kTempTail))) {
            failure += "second: " + second + "\n";
        }
        return failure;
    });
}

TEST(AtomicFile, TempNamesSitBesideTheTarget) {
    const struct {
        fs::path target;
        std::string prefix;  // the expected name up to the pid, as a pattern
    } cases[] = {
        {"d/finals.1980", R"(^d/\.finals\.1980\.)"},
        {"finals.1980", R"(^\.finals\.1980\.)"},
        {"d/sub/", R"(^d/\.sub\.)"},               // a trailing separator names the same file
        {"/", R"(^/\.velunor\.)"},                 // no last component
        {"d/\xFFx", "^d/\\.\xEF\xBF\xBDx\\."},  // invalid UTF-8 becomes U+FFFD
    };
    const std::string pid = std::to_string(::getpid());
    for (const auto& c : cases) {
        const std::string name = temp_path(c.target).string();
        // The sequence number is matched loosely because its value depends on which tests ran
        // earlier in this process.
        EXPECT_TRUE(std::regex_search(name, std::regex(c.prefix + pid + R"(\.[0-9]+)" + kTempTail))) << name;
    }
    EXPECT_NE(temp_path("d/x"), temp_path("d/x"));
}

TEST(AtomicFile, SweepRemovesOnlyHourOldTemporariesOfTheTarget) {
    ScratchDir dir;
    const fs::path target = dir.path() / "finals.1980";
    // Read once, before the files are made. Time only adds to their ages, so the entry of exactly
    // 3600 seconds is not under an hour when the sweep looks at it.
    const auto now = Clock::now();
    using std::chrono::hours;
    using std::chrono::minutes;
    using std::chrono::seconds;
    // The entries that must survive cover a recent file, a future time, another target, a wrong
    // suffix, a missing leading dot, a longer target name without the middle fields, and
    // undecodable bytes.
    const struct {
        std::string name;
        Clock::duration age;  // negative: in the future
        bool removed;
    } cases[] = {
        {std::string(".finals.1980.7.3.") + kUuid + ".tmp", hours(2), true},
        {std::string(".finals.1980.7.4.") + kUuid + ".tmp", seconds(3600), true},  // exactly an hour
        {std::string(".finals.1980.7.5.") + kUuid + ".tmp", minutes(10), false},
        {std::string(".finals.1980.7.6.") + kUuid + ".tmp", -hours(1), false},
        {std::string(".finals.2000.7.3.") + kUuid + ".tmp", hours(2), false},  // another target's
        {std::string(".finals.1980.7.7.") + kUuid + ".txt", hours(2), false},
        {std::string("finals.1980.7.8.") + kUuid + ".tmp", hours(2), false},
        {".finals.19800.tmp", hours(2), false},
        {".finals.1980.\xFF.tmp", hours(2), false},  // not valid UTF-8
    };
    std::set<std::string> kept = {"finals.1980"};
    for (const auto& c : cases) {
        // A negative age lands in the future: now - (-1 h) is now + 1 h.
        set_modified(dir.write(c.name, "left over"), now - c.age);
        if (!c.removed) kept.insert(c.name);
    }
    // The sweep is not called directly here; the removals have to come from write itself.
    ASSERT_TRUE(write(target, "new"));
    EXPECT_EQ(names_in(dir.path()), kept);
    EXPECT_EQ(read_file(target), "new");
}

TEST(AtomicFile, SweepLogsEachRemovalAndIgnoresAMissingDirectory) {
    EXPECT_IN_FRESH_PROCESS([] {
        const auto& recorder = velunor::testing::install_log_recorder();
        ScratchDir dir;
        const std::string name = std::string(".finals.1980.7.3.") + kUuid + ".tmp";
        set_modified(dir.write(name, ""), Clock::now() - std::chrono::hours(2));
        // Only one record is expected below, so this call must neither fail nor log.
        remove_orphaned_temps(dir.path() / "missing" / "finals.1980");
        remove_orphaned_temps(dir.path() / "finals.1980");
        return velunor::testing::compare_records(
            recorder.records(),
            {"INFO velunor::atomic_file: removed orphaned temp file " + (dir.path() / name).string()});
    });
}

TEST(AtomicFile, ReplacementLeavesOneFileAndNoTemporary) {
    for (const auto& [label, writer] : kWriters) {
        ScratchDir dir;
        const fs::path target = dir.path() / "finals.1980";
        // The first pass creates the file. The second replaces 11 bytes with 3, which would leave
        // a tail if the old file were overwritten without truncation. The third checks that empty
        // content still gives a file.
        for (const std::string content : {"old content", "new", ""}) {
            ASSERT_TRUE(writer(target, content)) << label;
            EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"finals.1980"}) << label;
            EXPECT_EQ(read_file(target), content) << label;
        }
    }
}

TEST(AtomicFile, WriteIntoMissingDirectoryFailsWithNotFound) {
    for (const auto& [label, writer] : kWriters) {
        ScratchDir dir;
        auto status = writer(dir.path() / "missing" / "finals.1980", "x");
        ASSERT_FALSE(status) << label;
        EXPECT_EQ(status.error().kind(), core::IoError::Kind::Os);
        EXPECT_EQ(status.error().code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(status.error().display(), "No such file or directory");
        // Neither the missing directory nor a temporary may have been created.
        EXPECT_TRUE(fs::is_empty(dir.path())) << label;
    }
}

// A failed rename (the target is a directory) keeps the target and removes the temporary.
TEST(AtomicFile, FailedRenameRemovesTheTemporary) {
    for (const auto& [label, writer] : kWriters) {
        ScratchDir dir;
        const fs::path target = dir.path() / "finals.1980";
        fs::create_directory(target);
        // Gives the directory content, so that its survival can be checked as well as its name.
        dir.write("finals.1980/inside", "kept");
        auto status = writer(target, "x");
        ASSERT_FALSE(status) << label;
        EXPECT_EQ(status.error().code(), std::errc::is_a_directory) << label;
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"finals.1980"}) << label;
        EXPECT_EQ(read_file(target / "inside"), "kept") << label;
    }
}

// Writers race on one target while a reader keeps opening it: every read sees one complete
// version, and the last rename leaves exactly one file.
TEST(AtomicFile, ConcurrentWritersNeverExposeAPartialFile) {
    ScratchDir dir;
    const fs::path target = dir.path() / "finals.1980";
    constexpr std::size_t kSize = 256 * 1024;
    // The target must exist before the reader starts, or its first reads would count as bad.
    ASSERT_TRUE(write(target, std::string(kSize, '0')));
    std::atomic<bool> done{false};
    std::atomic<int> bad_reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            const std::string text = read_file(target);
            // The size test comes first because front() on an empty string is undefined. The
            // second test catches a mixture of two versions, since each version repeats a single
            // character.
            if (text.size() != kSize || text.find_first_not_of(text.front()) != std::string::npos) ++bad_reads;
        }
    });
    std::vector<std::thread> writers;
    for (const auto& [label, writer] : kWriters) {
        for (char fill : {'a', 'b'}) {
            // The writer and fill are copied because the loop variables end before the threads do;
            // the target is captured by reference and outlives them through the joins below. Two
            // writers with two fills make four threads.
            writers.emplace_back([&, writer = writer, fill] {
                // A failed ASSERT ends only this thread's lambda, so the joins still run.
                for (int i = 0; i < 20; ++i) ASSERT_TRUE(writer(target, std::string(kSize, fill)));
            });
        }
    }
    for (auto& thread : writers) thread.join();
    // Set only after the writers have finished, so the reader overlaps all 80 replacements.
    // Joining the reader next makes the final count complete.
    done.store(true);
    reader.join();
    EXPECT_EQ(bad_reads.load(), 0);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"finals.1980"});
}

}  // namespace test_data_atomic_file
}  // namespace
}  // namespace velunor::atomic_file
