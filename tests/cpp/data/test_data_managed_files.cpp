// The managed-file table, the auto-update switch and the staleness test.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "data/data_directory.hpp"
#include "data/http_cache/http_state.hpp"
#include "data/managed_files.hpp"
#include "scratch_dir.hpp"

namespace velunor::data {
namespace {
namespace test_data_managed_files {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using std::chrono::hours;
using std::chrono::seconds;
using velunor::testing::ScratchDir;

// Gives a file a chosen last-write time, so that the staleness tests need not wait for it to age.
// The ASSERT returns only from this helper: after a failure the calling test goes on with the old
// time.
void set_modified(const fs::path& path, Clock::time_point when) {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    // UTIME_OMIT leaves the access time as it is. The nanosecond count is split into whole seconds
    // and a remainder: 1,500,000,000 becomes 1 s and 500,000,000 ns. This holds for times from
    // 1970 on, since an earlier one would give a negative remainder.
    const timespec times[2] = {{0, UTIME_OMIT}, {since / 1'000'000'000, since % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Drops the fraction, so the result can lie up to a second before `when`: 1.9 s after the epoch
// gives 1.
std::uint64_t unix_seconds(Clock::time_point when) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<seconds>(when.time_since_epoch()).count());
}

TEST(ManagedFiles, LookupIsByExactName) {
    // Compares addresses, so the lookup has to return the table's own entry and not an equal one.
    // Two entries sharing a name would fail here too, because one name can lead to only one
    // address.
    for (const ManagedFile& file : kManagedFiles) EXPECT_EQ(find_managed_file(file.file_name), &file);
    EXPECT_EQ(find_managed_file("SOLFSMY.TXT")->url_env, "VELUNOR_DATA_URL_SOLFSMY");
    for (const char* other : {"solfsmy.txt", "finals.1980 ", "tai-utc.txt", ""}) {
        EXPECT_EQ(find_managed_file(other), nullptr) << other;
    }
    // The load register names the same files in the same order.
    for (std::size_t i = 0; i < kManagedFiles.size(); ++i) EXPECT_EQ(kManagedFileNames[i], kManagedFiles[i].file_name);
}

TEST(ManagedFiles, AutoUpdateIsOffOnlyForTheFourWords) {
    const char* const saved = std::getenv("VELUNOR_DATA_AUTO_UPDATE");
    // Copied into a string because the setenv calls below may invalidate the pointer that getenv
    // returned.
    const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
    // A value turns updates off only if it equals one of the four words after trimming and
    // ignoring case. " Off " is trimmed and matches "off", while "of f" keeps its inner space and
    // leaves updates on, as do blank, unknown and undecodable values.
    const struct {
        std::optional<std::string> value;
        bool enabled;
    } cases[] = {
        {std::nullopt, true}, {"", true},         {"  ", true},       {"1", true},
        {"yes", true},        {"2", true},        {"disabled", true}, {"of f", true},
        {"0", false},         {"no", false},      {"off", false},     {"false", false},
        {" Off ", false},     {"FALSE", false},   {"\tNo\n", false},
        {"\xC2\xA0off\xE2\x80\x83", false},  // no-break space and em space are Unicode white space
        {"\xFF" "off", true},                // not valid UTF-8
    };
    for (const auto& c : cases) {
        if (c.value) {
            ::setenv("VELUNOR_DATA_AUTO_UPDATE", c.value->c_str(), 1);
        } else {
            ::unsetenv("VELUNOR_DATA_AUTO_UPDATE");
        }
        // EXPECT rather than ASSERT: a failing case must not leave the test before the variable is
        // restored below.
        EXPECT_EQ(auto_update_enabled(), c.enabled) << (c.value ? "'" + *c.value + "'" : "unset");
    }
    // An unset variable is restored as unset, not as an empty string.
    if (restore) {
        ::setenv("VELUNOR_DATA_AUTO_UPDATE", restore->c_str(), 1);
    } else {
        ::unsetenv("VELUNOR_DATA_AUTO_UPDATE");
    }
}

// Age alone decides while no state says otherwise.
TEST(ManagedFiles, StalenessByAge) {
    // No state file is written into this directory, so the last-write time is all that is_stale
    // has to go on.
    ScratchDir dir;
    const ManagedFile& finals = *find_managed_file("finals.1980");  // one day
    const fs::path file = dir.write("finals.1980", "content");
    const auto day = seconds(86'400);
    // The limit itself counts as stale. The clock runs on between setting the time and checking
    // it, which can only make a file older: the first case stays at or past the limit, and the
    // third has a full second to spare.
    const struct {
        Clock::duration age;
        bool stale;
    } cases[] = {
        {day, true},                          // exactly max_age old
        {day + hours(24 * 365), true},
        {day - seconds(1), false},            // one second younger
        {seconds(0), false},
        {-hours(1), false},                   // last write in the future
    };
    for (const auto& c : cases) {
        set_modified(file, Clock::now() - c.age);
        EXPECT_EQ(is_stale(file, finals), c.stale) << std::chrono::duration_cast<seconds>(c.age).count();
    }
    EXPECT_TRUE(is_stale(dir.path() / "finals.2000", finals));  // missing
    // Sub-second parts of max_age count: 1.5 s old against 1 s + 600 ms is fresh.
    const ManagedFile odd{1, 600'000'000, "x", "X", true, true};
    // The limit is 1.6 s, which leaves 100 ms for the check to run. Were only the whole second of
    // max_age counted, 1.5 s would exceed it and the file would be stale.
    set_modified(file, Clock::now() - std::chrono::milliseconds(1'500));
    EXPECT_FALSE(is_stale(file, odd));
}

// An old file that a recent request confirmed stays fresh while its stamp is unchanged.
TEST(ManagedFiles, StalenessAfterConfirmation) {
    ScratchDir dir;
    const ManagedFile& finals = *find_managed_file("finals.1980");
    const fs::path file = dir.write("finals.1980", "content");
    // Three days is beyond the one-day limit, so age alone would call the file stale, and a fresh
    // result below can come only from the confirmation.
    const auto old = Clock::now() - hours(24 * 3);
    set_modified(file, old);
    // Has to be read after set_modified, since the stamp holds the last-write time and would
    // otherwise not match the file.
    const http_cache::FileStamp stamp = *http_cache::file_stamp(file);
    const std::uint64_t now = unix_seconds(Clock::now());

    const auto confirmed = [&](std::uint64_t verified_at, std::optional<http_cache::FileStamp> verified_file) {
        http_cache::State state;
        state.url = "https://data.example/finals.1980";
        state.verified_at = verified_at;
        state.verified_file = verified_file;
        return state;
    };
    // Fresh needs both a confirmation less than a day old and a stamp equal to the file's. With
    // `now` read once, the 86,390 s case has ten seconds to spare, while the 86,400 s case is at
    // the limit from the start.
    const struct {
        const char* label;
        http_cache::State state;
        bool stale;
    } cases[] = {
        {"confirmed a minute ago", confirmed(now - 60, stamp), false},
        {"confirmed just under a day ago", confirmed(now - 86'390, stamp), false},
        {"confirmed a day ago", confirmed(now - 86'400, stamp), true},
        {"confirmed in the future", confirmed(now + 3'600, stamp), false},
        {"never confirmed", confirmed(0, stamp), true},
        {"no stamp", confirmed(now - 60, std::nullopt), true},
        {"other length", confirmed(now - 60, http_cache::FileStamp{stamp.modified, stamp.length + 1}), true},
        {"other time", confirmed(now - 60, http_cache::FileStamp{stamp.modified + seconds(1), stamp.length}), true},
    };
    for (const auto& c : cases) {
        // Replaces the state of the case before. If the write failed, the check would judge the
        // wrong state, hence the ASSERT.
        ASSERT_TRUE(http_cache::write_state(file, c.state));
        EXPECT_EQ(is_stale(file, finals), c.stale) << c.label;
    }

    // Touching the confirmed file makes it stale again (a new last-write time, also within the
    // same second), and so does a state file that cannot be read.
    ASSERT_TRUE(http_cache::write_state(file, confirmed(now - 60, stamp)));
    // One nanosecond is enough to break the match, so this step needs a file system that stores
    // times that finely.
    set_modified(file, old + std::chrono::nanoseconds(1));
    EXPECT_TRUE(is_stale(file, finals));
    // Putting the old time back makes the stamp match again without a new confirmation, which also
    // shows that the check above did not alter the state.
    set_modified(file, old);
    EXPECT_FALSE(is_stale(file, finals));
    // Overwrites the state file that sits beside the data file. With no readable confirmation the
    // three-day age decides again.
    dir.write(".finals.1980.http.json", "{");
    EXPECT_TRUE(is_stale(file, finals));
}

}  // namespace test_data_managed_files
}  // namespace
}  // namespace velunor::data
