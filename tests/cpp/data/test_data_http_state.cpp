// The HTTP cache state file: its name, its exact JSON text, the reader's rules and messages, the
// size limit, and the round trip through the file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>

#include "data/download_lock/download_lock.hpp"
#include "data/http_cache/http_state.hpp"
#include "scratch_dir.hpp"

namespace velunor::data::http_cache {
namespace {
namespace test_data_http_state {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using velunor::testing::ScratchDir;

using velunor::testing::read_file;

// Adding seconds and nanoseconds gives a count of nanoseconds, which is then cast to the tick of
// the system clock. A clock with coarser ticks would cut off the fraction, and the tests that
// compare single nanoseconds depend on it being kept. Negative seconds work too: instant(-1,
// 999'999'999) is one nanosecond before 1970.
Clock::time_point instant(std::int64_t seconds, std::int64_t nanoseconds) {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(seconds) +
                                                                         std::chrono::nanoseconds(nanoseconds)));
}

// Every field gets a value other than its default, and the times all differ, so a field that is
// dropped, or swapped with another, shows up in the text and in the round trip.
State full_state() {
    State state;
    state.url = "https://data.example/finals.1980";
    // The quotation marks are part of the HTTP entity tag itself, so they are stored with it and
    // appear escaped in the JSON.
    state.etag = "\"5f3a-61c2\"";
    state.last_modified = "Tue, 14 Jan 2025 08:00:00 GMT";
    state.checksum = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    state.verified_at = 1'736'841'600;
    state.verified_file = FileStamp{instant(1'736'841'599, 123'456'789), 3'446'512};
    state.next_attempt = 1'736'841'800;
    state.retry_after = 1'736'841'700;
    state.failures = 2;
    // Holds a non-ASCII letter, quotation marks and a line break, so the writer has to leave the
    // first as UTF-8 and escape the others.
    state.paused = "HTTP 404: café \"gone\"\n";
    return state;
}

// The lock name is derived from the state file's name, not from the data file's, so it gains a
// second leading dot. The state therefore has a lock of its own, separate from .finals.1980.lock,
// which guards the data file.
TEST(HttpState, StateAndItsLockSitBesideTheManagedFile) {
    EXPECT_EQ(state_path("/data/finals.1980"), fs::path("/data/.finals.1980.http.json"));
    EXPECT_EQ(download_lock::lock_path(state_path("/data/finals.1980")),
              fs::path("/data/..finals.1980.http.json.lock"));
}

// The order of the keys matters beyond looks: the array form that the reader accepts lists its
// values in this same order, without names.
TEST(HttpState, PrettyTextHasKeysInFieldOrder) {
    auto text = state_to_json(full_state());
    ASSERT_TRUE(text);
    // The comparison covers the two-space indent and the end of the text, which has no line break
    // after the closing brace. The modification time is split into whole seconds and the remaining
    // nanoseconds.
    EXPECT_EQ(*text, R"({
  "url": "https://data.example/finals.1980",
  "etag": "\"5f3a-61c2\"",
  "last_modified": "Tue, 14 Jan 2025 08:00:00 GMT",
  "checksum": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
  "verified_at": 1736841600,
  "verified_file": {
    "modified": {
      "secs_since_epoch": 1736841599,
      "nanos_since_epoch": 123456789
    },
    "length": 3446512
  },
  "next_attempt": 1736841800,
  "retry_after": 1736841700,
  "failures": 2,
  "paused": "HTTP 404: café \"gone\"\n"
})");

    // A default state still writes all its keys: absent optional values become null instead of
    // being left out, and the counters and times become 0.
    auto fresh = state_to_json(State{});
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*fresh, R"({
  "url": "",
  "etag": null,
  "last_modified": null,
  "checksum": null,
  "verified_at": 0,
  "verified_file": null,
  "next_attempt": 0,
  "retry_after": 0,
  "failures": 0,
  "paused": null
})");
}

TEST(HttpState, WriteThenReadGivesTheSameState) {
    ScratchDir dir;
    const fs::path file = dir.path() / "finals.1980";
    // A missing state file is not an error. It reads as the default state, so a first run needs no
    // special case.
    auto fresh = read_state(file);  // no state file yet
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*fresh, State{});

    // The largest values must come back exactly. A 64-bit maximum is far beyond 2^53, up to which
    // a double holds every integer, so a reader that went through floating point would fail here.
    // The stamp of one nanosecond after 1970 does the same for the smallest fraction.
    State extremes;
    extremes.verified_at = std::numeric_limits<std::uint64_t>::max();
    extremes.failures = std::numeric_limits<std::uint32_t>::max();
    extremes.verified_file = FileStamp{instant(0, 1), std::numeric_limits<std::uint64_t>::max()};
    // The three states go to the same file in turn, and the shortest comes last. A write that left
    // the tail of a longer text behind would make the next read fail on trailing characters.
    for (const State& state : {full_state(), extremes, State{}}) {
        ASSERT_TRUE(write_state(file, state));
        auto read = read_state(file);
        ASSERT_TRUE(read) << read.error().display();
        EXPECT_EQ(*read, state);
    }
    // The whole listing is compared, so it also shows that writing a state creates neither the
    // data file nor a lock file; taking the lock is a separate step.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{".finals.1980.http.json"});  // no temporary left
}

// The seconds are stored as an unsigned count from 1970, so an earlier time has no form in the
// file and is refused as invalid data.
TEST(HttpState, ModifiedBefore1970IsNotWritten) {
    ScratchDir dir;
    const fs::path file = dir.path() / "finals.1980";
    ASSERT_TRUE(write_state(file, State{}));
    // Kept to show that the refused write leaves the earlier state byte for byte as it was.
    const std::string before = read_file(state_path(file));
    State state;
    state.verified_file = FileStamp{instant(-1, 999'999'999), 10};  // 1 ns before the epoch
    auto status = write_state(file, state);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().kind(), core::IoError::Kind::InvalidData);
    EXPECT_EQ(read_file(state_path(file)), before);
}

TEST(HttpState, FileLargerThanTheLimitIsNotRead) {
    ScratchDir dir;
    const fs::path file = dir.path() / "finals.1980";
    // Only the required keys are present. The five optional ones may be missing altogether, which
    // reads the same as null.
    const std::string minimal = R"({"url":"","verified_at":0,"next_attempt":0,"retry_after":0,"failures":0})";
    // Padded with trailing white space to exactly the limit, then one byte more.
    dir.write(".finals.1980.http.json", minimal + std::string(65'536 - minimal.size(), ' '));
    // The limit is inclusive: 65536 bytes are read, 65537 are not. The padding is white space that
    // the parser accepts, so the size is the only thing that can make the second file fail.
    auto at_limit = read_state(file);
    ASSERT_TRUE(at_limit) << at_limit.error().display();
    EXPECT_EQ(*at_limit, State{});

    dir.write(".finals.1980.http.json", minimal + std::string(65'537 - minimal.size(), ' '));
    auto over = read_state(file);
    ASSERT_FALSE(over);
    // Size has a different kind from malformed content, which is InvalidData or UnexpectedEof.
    EXPECT_EQ(over.error().kind(), core::IoError::Kind::Other);
    EXPECT_EQ(over.error().display(), "HTTP state exceeds size limit");
}

// All the texts describe one and the same state, so each is compared with a single expected value.
// The stamp text is used inside both the object and the array form, which shows that the two forms
// can be mixed at different levels.
TEST(HttpState, ReaderAcceptsObjectAndArrayForms) {
    State expected;
    expected.url = "u";
    expected.verified_at = 5;
    expected.verified_file = FileStamp{instant(7, 8), 9};
    expected.failures = 3;
    const std::string stamp = R"({"modified":{"secs_since_epoch":7,"nanos_since_epoch":8},"length":9})";
    const std::string cases[] = {
        R"({"url":"u","verified_at":5,"verified_file":)" + stamp + R"(,"next_attempt":0,"retry_after":0,"failures":3})",
        // Keys in any order, optional keys null, white space around the value.
        " \n{\"failures\":3,\"paused\":null,\"etag\":null,\"next_attempt\":0,\"verified_file\":" + stamp +
            ",\"retry_after\":0,\"verified_at\":5,\"url\":\"u\"}\n ",
        // Extra keys inside verified_file and modified are ignored.
        R"({"url":"u","verified_at":5,"verified_file":{"length":9,"inode":4,"modified":)"
        R"({"nanos_since_epoch":8,"x":[1],"secs_since_epoch":7}},"next_attempt":0,"retry_after":0,"failures":3})",
        // The array form, also nested.
        R"(["u",null,null,null,5,[[7,8],9],0,0,3,null])",
        R"(["u",null,null,null,5,)" + stamp + R"(,0,0,3,null])",
    };
    for (const std::string& text : cases) {
        auto state = state_from_json(text);
        ASSERT_TRUE(state) << text << "\n" << state.error().display();
        EXPECT_EQ(*state, expected) << text;
    }
}

TEST(HttpState, ReaderRefusesMalformedStates) {
    // These fragments hold the parts that are valid, so each case below adds just the piece that
    // is wrong. The opening text stops before the failures key and leaves its brace open: closing
    // it at once gives the missing field case, and ending after a comma gives the early end of
    // input.
    const std::string base = R"("verified_at":0,"next_attempt":0,"retry_after":0)";
    const std::string head = R"({"url":"",)" + base;  // everything but failures
    using Kind = core::IoError::Kind;
    // Text that stops too early is UnexpectedEof, and the other faults are InvalidData. Unknown
    // keys are refused at the top level, though they are ignored inside verified_file, and a
    // repeated key is refused even if both values are null. Ranges follow the field: 4294967296 is
    // one more than a 32-bit count can hold, while 18446744073709551615 seconds fit the 64-bit
    // integer but not the clock.
    const struct {
        std::string text;
        Kind kind;
        std::string message;  // the display text up to its position
    } cases[] = {
        {head + R"(,"failures":0,"extra":1})", Kind::InvalidData,
         "unknown field `extra`, expected one of `url`, `etag`, `last_modified`, `checksum`, `verified_at`, "
         "`verified_file`, `next_attempt`, `retry_after`, `failures`, `paused`"},
        {head + "}", Kind::InvalidData, "missing field `failures`"},
        {R"({"failures":0,)" + base + "}", Kind::InvalidData, "missing field `url`"},
        {head + R"(,"failures":0,"url":"x"})", Kind::InvalidData, "duplicate field `url`"},
        {head + R"(,"failures":0,"etag":null,"etag":null})", Kind::InvalidData, "duplicate field `etag`"},
        {head + R"(,"failures":4294967296})", Kind::InvalidData, "invalid value: integer `4294967296`, expected u32"},
        {R"({"url":"","verified_at":-1,"next_attempt":0,"retry_after":0,"failures":0})", Kind::InvalidData,
         "invalid value: integer `-1`, expected u64"},
        {head + R"(,"failures":1.0})", Kind::InvalidData, "invalid type: floating point `1.0`, expected u64"},
        {R"({"url":null,)" + base + R"(,"failures":0})", Kind::InvalidData, "invalid type: null, expected a string"},
        {head + R"(,"failures":0,"verified_file":{"modified":{"secs_since_epoch":1,"nanos_since_epoch":2}}})",
         Kind::InvalidData, "missing field `length`"},
        {head + R"(,"failures":0,"verified_file":{"length":1,"modified":{"secs_since_epoch":1}}})", Kind::InvalidData,
         "missing field `nanos_since_epoch`"},
        {head + R"(,"failures":0,"verified_file":{"length":1,"length":1}})", Kind::InvalidData,
         "duplicate field `length`"},
        {head + R"(,"failures":0,"verified_file":{"length":1,"modified":)"
                R"({"secs_since_epoch":18446744073709551615,"nanos_since_epoch":0}}})",
         Kind::InvalidData, "file modification time out of range"},
        {R"(["",null,null,null,0,null,0,0,0])", Kind::InvalidData,
         "invalid length 9, expected struct State with 10 elements"},
        {R"(["",null,null,null,0,null,0,0,0,null,1])", Kind::InvalidData, "trailing characters"},
        {R"("state")", Kind::InvalidData, R"(invalid type: string "state", expected struct State)"},
        {head + R"(,"failures":0} x)", Kind::InvalidData, "trailing characters"},
        {R"({"url":"https://data.exam)", Kind::UnexpectedEof, "EOF while parsing a string"},
        {head + ",", Kind::UnexpectedEof, "EOF while parsing a value"},
        {"", Kind::UnexpectedEof, "EOF while parsing a value"},
    };
    for (const auto& c : cases) {
        auto state = state_from_json(c.text);
        ASSERT_FALSE(state) << c.text;
        EXPECT_EQ(state.error().kind(), c.kind) << c.text;
        const std::string& display = state.error().display();
        // The text is cut before its position, so the cases need not fix a column. If the position
        // were absent, find() would give npos and the whole text would be compared, so this check
        // alone would not notice; the next one does.
        EXPECT_EQ(display.substr(0, display.find(" at line ")), c.message) << c.text;
        EXPECT_NE(display.find(" at line 1 column "), std::string::npos) << display;
    }
}

// Nanoseconds of a second or more carry into the seconds.
TEST(HttpState, NanosecondsCarryIntoSeconds) {
    // 2500000000 nanoseconds are 2 whole seconds and 500000000 left over, so 10 seconds become 12.
    auto state = state_from_json(
        R"({"url":"","verified_at":0,"next_attempt":0,"retry_after":0,"failures":0,)"
        R"("verified_file":{"modified":{"secs_since_epoch":10,"nanos_since_epoch":2500000000},"length":0}})");
    ASSERT_TRUE(state) << state.error().display();
    ASSERT_TRUE(state->verified_file);
    EXPECT_EQ(state->verified_file->modified, instant(12, 500'000'000));
}

// A directory in place of the file cannot be read as one, whatever the user's rights. Only a
// missing file counts as a fresh state; other failures reach the caller with their system code.
TEST(HttpState, UnreadableStateFileIsAnError) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.path() / ".finals.1980.http.json");
    auto state = read_state(dir.path() / "finals.1980");
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().code(), std::errc::is_a_directory);
}

TEST(HttpState, FileStampIsTheLastWriteTimeAndLength) {
    ScratchDir dir;
    const fs::path file = dir.write("finals.1980", "12345");
    // The first entry is the access time, which UTIME_OMIT leaves alone, and the second is the
    // modification time. Setting it explicitly makes the expected stamp exact, down to the
    // nanosecond.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 987'654'321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(file_stamp(file), (FileStamp{instant(1'600'000'000, 987'654'321), 5}));
    // A file that is not there gives no stamp rather than an error.
    EXPECT_EQ(file_stamp(dir.path() / "missing"), std::nullopt);
}

}  // namespace test_data_http_state
}  // namespace
}  // namespace velunor::data::http_cache
