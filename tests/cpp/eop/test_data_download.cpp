// Downloads of the managed data files: the rules of one exchange (URL, Retry-After, back-off,
// checksums, header values), the exchange against a real HTTP service (tests/data_server.py), the
// ensure driver, and several processes ensuring one file at once.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "data/data_directory.hpp"
#include "data/download_lock/download_lock.hpp"
#include "eop/ensure.hpp"
#include "eop/conditional_fetch.hpp"
#include "data/http_cache/http_state.hpp"
#include "data/managed_files.hpp"
#include "eop/validation.hpp"
#include "data_service.hpp"
#include "scratch_dir.hpp"

namespace velunor::data {
namespace {
namespace test_data_download {

namespace fs = std::filesystem;
using http_cache::State;
using testing::DataService;
using testing::EnvGuard;
using testing::read_file_text;

// Whole seconds since 1970, rounded down, the unit the State timestamps are compared in. Tests
// read it before and after a call and check that a stored time lies between the two, since the
// clock may tick during the call.
std::uint64_t unix_now() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Dereferences the lookup result without a check, so only names held in the table of managed files
// may be passed.
const ManagedFile& row(std::string_view name) { return *find_managed_file(name); }

// The USNO leap-second table (tests/data/eop/tai-utc.dat, 41 rows), and the same table without
// its last row: two valid versions of one file (the second covers less). Without its first row it
// reaches as far as the whole table and differs from it.
std::string leap_seconds_table() { return read_file_text(std::string(VELUNOR_TEST_DATA_DIR) + "eop/tai-utc.dat"); }
std::string leap_seconds_table_without_last_row() {
    std::string table = leap_seconds_table();
    // The search starts at size() - 2 to step over the newline that ends the file, so it finds the
    // one that ends the row before the last. For "a\nb\n" (4 bytes) it starts at 2, finds index 1
    // and erases from 2, leaving "a\n". The table must therefore end in a newline.
    table.erase(table.rfind('\n', table.size() - 2) + 1);
    return table;
}
std::string leap_seconds_table_without_first_row() {
    std::string table = leap_seconds_table();
    // The count includes the newline itself: for "a\nb\n" it is found at 1, two characters go and
    // "b\n" is left.
    table.erase(0, table.find('\n') + 1);
    return table;
}

// ---- the rules of one exchange -------------------------------------------------------------

TEST(DataDownloadRules, UrlFromTheEnvironment) {
    // No usable variable: no URL at all, never a built-in host.
    const std::optional<std::string> none;
    // std::nullopt means the variable is not set at all, which is a different case from one set to
    // an empty string; the table below covers both.
    struct Case {
        std::optional<std::string> own;   // VELUNOR_DATA_URL_FINALS_1980
        std::optional<std::string> base;  // VELUNOR_DATA_URL_BASE
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, none},
        {std::nullopt, "http://h/v1///", "http://h/v1/finals.1980"},
        {std::nullopt, " \thttp://h/v1/ \n", "http://h/v1/finals.1980"},
        {std::nullopt, "\xC2\xA0http://h/v1\xE3\x80\x80", "http://h/v1/finals.1980"},  // Unicode blanks
        {std::nullopt, "   ", none},
        {std::nullopt, "///", none},
        {std::nullopt, "", none},
        {std::nullopt, "http://h/\xFF", none},  // not UTF-8
        {"  http://x/f.txt  ", "http://h/v1", "http://x/f.txt"},
        {"  http://x/f.txt  ", std::nullopt, "http://x/f.txt"},
        {"", "http://h/v1", "http://h/v1/finals.1980"},
        {" \t ", std::nullopt, none},
        {"http://x/\xFF", "http://h/v1", "http://h/v1/finals.1980"},
    };
    for (const Case& c : cases) {
        EnvGuard env;
        // Both variables are set for each row, the absent ones too, so that no row sees a value
        // left by the row before or by the machine's environment.
        env.set("VELUNOR_DATA_URL_FINALS_1980", c.own);
        env.set("VELUNOR_DATA_URL_BASE", c.base);
        EXPECT_EQ(http_cache::download_url(row("finals.1980")), c.url)
            << (c.own ? *c.own : "-") << " | " << (c.base ? *c.base : "-");
    }
}

// A Retry-After value becomes an absolute instant, and 0 stands for no usable value. That is why
// the header "0" must give now and not 0: it is a valid wait of no length.
TEST(DataDownloadRules, RetryAfterValues) {
    constexpr std::uint64_t now = 1'000'000;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::optional<std::string_view> header;
        std::uint64_t at;
    };
    // A number is a wait added to now, a date is an instant taken as it is. The largest 64-bit
    // number still parses, but adding now = 1,000,000 would wrap round to 999,999, so the sum
    // stays at the maximum. One more no longer fits 64 bits and gives 0. A single plus sign is
    // accepted, a minus sign never.
    const Case cases[] = {
        {std::nullopt, 0},
        {"120", now + 120},
        {" +5 ", now + 5},
        {"0", now},
        {"+", 0},
        {"-", 0},
        {"-5", 0},
        {"++5", 0},
        {"18446744073709551615", max},  // saturates
        {"18446744073709551616", 0},    // beyond 64 bits: not a number, and no date
        // The three HTTP date forms of one instant (RFC 9110 section 5.6.7).
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784'111'777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784'111'777},
        {"Sun Nov  6 08:49:37 1994", 784'111'777},
        {"Mon, 01 Jan 1900 00:00:00 GMT", 0},  // before 1970
        {"soon", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(http_cache::retry_after_at(c.header, now), c.at) << (c.header ? *c.header : "absent");
    }
}

TEST(DataDownloadRules, TransientFailuresBackOffAndTheFifthPauses) {
    constexpr std::uint64_t now = 1'700'000'000;
    constexpr std::uint64_t jitter = 7;
    State state;
    // The delay doubles with each failure in a row. The third one gives 1,700,000,000 + 240 + 7 =
    // 1,700,000,247. A fifth doubling would be 960 s, but there the pause takes over.
    const std::uint64_t delays[] = {60, 120, 240, 480};
    // One State is carried through the whole loop, because its failure count selects the delay.
    // The true argument marks the failure as transient.
    for (std::uint32_t i = 0; i < 4; ++i) {
        http_cache::record_failure(state, "HTTP 503; redirect destination: ", true, now, jitter);
        EXPECT_EQ(state.failures, i + 1);
        EXPECT_EQ(state.next_attempt, now + delays[i] + jitter);
        EXPECT_FALSE(state.paused);
    }
    http_cache::record_failure(state, "HTTP 503; redirect destination: ", true, now, jitter);
    EXPECT_EQ(state.failures, 5u);
    // paused holds the reason and not just a flag, so this comparison also fails if no pause was
    // set.
    EXPECT_EQ(state.paused, "HTTP 503; redirect destination: ");
    // A pause holds requests back for a day, then lets one through.
    EXPECT_EQ(state.next_attempt, now + http_cache::kPauseHold + jitter);
}

TEST(DataDownloadRules, PermanentFailuresPauseAtOnce) {
    constexpr std::uint64_t now = 1'700'000'000;
    State state;
    http_cache::record_failure(state, "HTTP 404; redirect destination: ", false, now, 1);
    // With the transient argument false a single failure is enough to pause; the count of five
    // applies to transient failures only.
    EXPECT_EQ(state.failures, 1u);
    EXPECT_EQ(state.paused, "HTTP 404; redirect destination: ");
    EXPECT_EQ(state.next_attempt, now + http_cache::kPauseHold + 1);

    // A later Retry-After holds longer than the back-off or the pause.
    State cooling;
    // 200,000 s is chosen to exceed both waits it competes with: 60 + 30 s for a first transient
    // failure and a day plus 30 s for a pause. The later instant must win, and the jitter is not
    // added to it.
    cooling.retry_after = now + 200'000;
    http_cache::record_failure(cooling, "HTTP 503; redirect destination: ", true, now, 30);
    EXPECT_EQ(cooling.next_attempt, now + 200'000);
    http_cache::record_failure(cooling, "HTTP 404; redirect destination: ", false, now, 30);
    EXPECT_EQ(cooling.next_attempt, now + 200'000);

    // A failed probe of a paused file pauses again, whatever the failure: the fault is not cured.
    State paused = state;
    // 90,000 s later the day's hold of 86,400 s has passed, so this failure is that of a probe. It
    // is marked transient and is only the second in the count, which would otherwise mean a
    // back-off of 120 s; the pause already in the state makes it a pause again, with the new
    // reason.
    http_cache::record_failure(paused, "operation timed out", true, now + 90'000, 2);
    EXPECT_EQ(paused.failures, 2u);
    EXPECT_EQ(paused.paused, "operation timed out");
    EXPECT_EQ(paused.next_attempt, now + 90'000 + http_cache::kPauseHold + 2);
}

TEST(DataDownloadRules, BackOffCountsSaturate) {
    State state;
    state.failures = std::numeric_limits<std::uint32_t>::max();
    // Only 10 s are left before the largest 64-bit time, and the failure count is already at its
    // own maximum. Plain additions would wrap the count to 0 and the next attempt to a time long
    // past, which would let requests through at once; both must stay at their maximum.
    const std::uint64_t late = std::numeric_limits<std::uint64_t>::max() - 10;
    http_cache::record_failure(state, "x", false, late, 30);
    EXPECT_EQ(state.failures, std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(state.next_attempt, std::numeric_limits<std::uint64_t>::max());
}

TEST(DataDownloadRules, PauseReasonIsCutAfter512Characters) {
    std::string reason;
    // Two-byte characters tell a cut by characters from a cut by bytes. 512 characters are 1024
    // bytes here; a cut after 512 bytes would keep 256 characters, and an odd byte limit would
    // split one.
    for (int i = 0; i < 600; ++i) reason += "\xC3\xA9";  // é, two bytes each
    State state;
    http_cache::record_failure(state, reason, false, 0, 1);
    ASSERT_TRUE(state.paused);
    EXPECT_EQ(*state.paused, reason.substr(0, 2 * 512));
    State ascii;
    // Exactly 512 characters is still within the limit, so nothing is cut.
    http_cache::record_failure(ascii, std::string(512, 'r'), false, 0, 1);
    EXPECT_EQ(ascii.paused, std::string(512, 'r'));
}

TEST(DataDownloadRules, Sha256OfPublishedVectors) {
    // FIPS 180-2, appendix B: the one-block and two-block messages; and the empty message.
    EXPECT_EQ(http_cache::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // This message has 56 bytes. The padding needs at least one byte more and the length field
    // eight, 65 in all, which no longer fits a 64-byte block, so a second block is hashed.
    EXPECT_EQ(http_cache::sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(http_cache::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(DataDownloadRules, LocalChecksumUpTo32MiB) {
    testing::ScratchDir dir;
    EXPECT_EQ(http_cache::file_checksum(dir.write("abc", "abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A file that cannot be read has no checksum, which is not the same as the checksum of an
    // empty file.
    EXPECT_EQ(http_cache::file_checksum(dir.path() / "missing"), std::nullopt);
    const fs::path limit = dir.path() / "limit";
    const fs::path over = dir.path() / "over";
    // resize_file needs a file that exists, so both are created empty first. Growing them then
    // fills them with zeros without the test writing 32 MiB itself.
    std::ofstream(limit).close();
    std::ofstream(over).close();
    fs::resize_file(limit, http_cache::kChecksumInputLimit);  // zeros
    fs::resize_file(over, http_cache::kChecksumInputLimit + 1);
    // The limit is inclusive: a file of exactly that size is hashed in full, and one byte more
    // gives no checksum instead of the checksum of a part.
    EXPECT_EQ(http_cache::file_checksum(limit),
              http_cache::sha256_hex(std::string(http_cache::kChecksumInputLimit, '\0')));
    EXPECT_EQ(http_cache::file_checksum(over), std::nullopt);
}

TEST(DataDownloadRules, HeaderValuesAsText) {
    struct Case {
        std::optional<std::string> value;
        std::optional<std::string> text;
    };
    // Printable ASCII, the blank and the tab are kept as they stand, quotes included. One byte
    // outside that set, such as DEL, a carriage return or part of an é, drops the whole value
    // instead of being cut out of it. An empty value stays an empty text and is not treated as
    // absent. 4096 bytes is the longest value kept.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", ""},
        {"\"abc\"\tW/x ~", "\"abc\"\tW/x ~"},
        {"caf\xC3\xA9", std::nullopt},
        {"a\x7F", std::nullopt},
        {"a\rb", std::nullopt},
        {std::string(4096, 'v'), std::string(4096, 'v')},
        {std::string(4097, 'v'), std::nullopt},
    };
    for (const Case& c : cases) {
        // The view borrows the string inside the case table, which outlives the loop. The failure
        // message shows at most 20 characters, so that a value of 4096 bytes does not flood the
        // log.
        const auto value = c.value ? std::optional<std::string_view>(*c.value) : std::nullopt;
        EXPECT_EQ(http_cache::header_text(value), c.text) << (c.value ? c.value->substr(0, 20) : "absent");
    }
}

TEST(DataDownloadRules, TransientOrPermanent) {
    for (long status : {408, 429, 500, 502, 503, 504}) EXPECT_TRUE(http_cache::is_transient_status(status)) << status;
    // The transient statuses form a list and not a range: 501, 505 and 599 are server errors too,
    // yet they are permanent. 304 is in this group because it counts as a failure when it answers
    // a request without validators.
    for (long status : {301, 302, 304, 400, 401, 403, 404, 410, 501, 505, 599}) {
        EXPECT_FALSE(http_cache::is_transient_status(status)) << status;
    }
    // The first and the last of these three errors carry the same flag, false, and differ in their
    // text alone, so the message has to tell a timeout from a certificate that was refused.
    EXPECT_TRUE(http_cache::is_transient_transport({"Timeout was reached for url (http://h/x)", false}));
    EXPECT_FALSE(http_cache::is_transient_transport({"URL using bad/illegal format for url (x)", true}));
    EXPECT_FALSE(http_cache::is_transient_transport(
        {"SSL peer certificate or SSH remote key was not OK for url (https://h/x): SSL CERTIFICATE problem", false}));
}

// ---- exchanges with the data service -------------------------------------------------------

class DataDownload : public ::testing::Test {
protected:
    void SetUp() override {
        // Gives each test its own data directory and its own service. The environment is the only
        // link between them and the code under test, so this must be done before a test fetches or
        // ensures anything.
        env.set("VELUNOR_ASSET_DIRECTORY", data.path().string());
        env.set("VELUNOR_DATA_URL_BASE", service.base());
        // A variable for one file wins over the base URL, so one left set on the machine would
        // send that file's request somewhere else. They are all unset here; a test that needs one
        // sets it itself.
        for (const ManagedFile& file : kManagedFiles) env.set(std::string(file.url_env), std::nullopt);
        env.set("VELUNOR_DATA_AUTO_UPDATE", std::nullopt);
        // The service is local; a proxy configured for the machine must not see these requests.
        env.set("no_proxy", "127.0.0.1");
        env.set("NO_PROXY", "127.0.0.1");
    }

    fs::path local(std::string_view name) const { return data.path() / name; }
    std::string url(std::string_view name) const { return service.base() + "/" + std::string(name); }

    // Reads the state file anew on each call, so a State kept in a variable is a snapshot from
    // before later fetches. If the read fails the test is marked as failed and goes on with a
    // default State.
    State state(std::string_view name) const {
        auto read = http_cache::read_state(local(name));
        EXPECT_TRUE(read.ok());
        return read.ok() ? *read : State{};
    }
    void write_state(std::string_view name, const State& value) const {
        // ASSERT_TRUE returns from this helper only. The calling test runs on after a failed
        // write, though it is reported as failed.
        ASSERT_TRUE(http_cache::write_state(local(name), value).ok());
    }
    // As if the back-off had run out.
    void end_cooldown(std::string_view name) const {
        // Both times have to go, because the later of the two decides when the next request may be
        // sent. The failure count and the pause reason are kept, so the next failure continues the
        // series instead of starting it again.
        State value = state(name);
        value.next_attempt = 0;
        value.retry_after = 0;
        write_state(name, value);
    }

    // Runs one exchange directly, without the driver's decisions about age, force and claims.
    // Tests use it on a fresh file too, where ensure would send nothing. The state's cooldown and
    // pause still apply.
    Status<DataFileError> fetch(std::string_view name) {
        auto client = slot.client();
        EXPECT_TRUE(client.ok());
        return http_cache::conditional_fetch(**client, row(name), local(name));
    }
    // The reason of a failed fetch.
    std::string fetch_failure(std::string_view name) {
        // Also checks that the error names this file and its URL under the service's base. A test
        // that points the file at another URL can therefore not use it and calls fetch instead.
        // Some tests drop the returned reason and call it just to have a failure recorded.
        auto fetched = fetch(name);
        EXPECT_FALSE(fetched.ok());
        // The checks above do not stop the function, so it has to leave by itself before it reads
        // an error that is not there.
        if (fetched.ok()) return {};
        const auto* failed = fetched.error().get_if<DownloadFailed>();
        EXPECT_NE(failed, nullptr) << fetched.error().display();
        if (failed == nullptr) return {};
        EXPECT_EQ(failed->url, url(name));
        EXPECT_EQ(failed->file, name);
        return failed->reason;
    }

    // The defaults describe the ordinary call: not forced, auto-update on, and a stale file
    // refreshed in the background while the old one is returned.
    Result<fs::path, DataFileError> ensure(std::string_view name, bool force = false,
                                           DataRefreshMode mode = DataRefreshMode::Background,
                                           bool auto_update = true) {
        // auto_update comes before mode here, the reverse of this helper's own parameters.
        return ensure_file(slot, row(name), force, auto_update, mode);
    }

    static fs::file_time_type modified(const fs::path& path) { return fs::last_write_time(path); }
    // Makes a present file look `age` old.
    static void age(const fs::path& path, std::chrono::seconds age) {
        // Uses the file system's own clock, whose epoch may differ from that of system_clock, so
        // the age is right without a conversion.
        fs::last_write_time(path, fs::file_time_type::clock::now() - age);
    }

    // Members are destroyed in reverse order: the client slot goes first, while the environment
    // settings, the data directory and the service are still there.
    DataService service;
    testing::ScratchDir data;
    EnvGuard env;
    ClientSlot slot;
};

TEST_F(DataDownload, FirstDownloadThenRevalidationKeepsTheFile) {
    const std::string table = leap_seconds_table();
    service.put("tai-utc.dat", table);
    const std::uint64_t before = unix_now();
    auto ensured = ensure("tai-utc.dat");
    const std::uint64_t after = unix_now();
    ASSERT_TRUE(ensured.ok()) << ensured.error().display();
    EXPECT_EQ(*ensured, local("tai-utc.dat"));
    EXPECT_EQ(read_file_text(*ensured), table);

    auto requests = service.requests("tai-utc.dat");
    // One request without validators: there is neither a file nor a state yet, so nothing could be
    // revalidated. The service's record shows a header that was not sent as an empty string.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].if_none_match, "");
    EXPECT_EQ(requests[0].if_modified_since, "");
    EXPECT_EQ(requests[0].user_agent, http_cache::kUserAgent);

    const State first = state("tai-utc.dat");
    EXPECT_EQ(first.url, url("tai-utc.dat"));
    EXPECT_EQ(first.checksum, http_cache::sha256_hex(table));
    // The ETag is read further down through the optional, so its absence has to end the test here.
    ASSERT_TRUE(first.etag);
    EXPECT_TRUE(first.last_modified);
    EXPECT_GE(first.verified_at, before);
    EXPECT_LE(first.verified_at, after);
    // The state also remembers which file it was verified for, and the stamp of the file now on
    // disk must equal the recorded one.
    EXPECT_EQ(first.verified_file, http_cache::file_stamp(local("tai-utc.dat")));
    EXPECT_EQ(first.next_attempt, 0u);
    EXPECT_EQ(first.failures, 0u);
    EXPECT_FALSE(first.paused);

    // The stored ETag comes back; the 304 leaves the file, down to its modification time.
    const auto written = modified(local("tai-utc.dat"));
    // ensure would not do here: the file was confirmed a moment ago, so the driver would return it
    // without a request.
    ASSERT_TRUE(fetch("tai-utc.dat").ok());
    requests = service.requests("tai-utc.dat");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].if_none_match, *first.etag);
    EXPECT_EQ(modified(local("tai-utc.dat")), written);
    EXPECT_EQ(read_file_text(local("tai-utc.dat")), table);
    const State second = state("tai-utc.dat");
    EXPECT_EQ(second.checksum, first.checksum);
    EXPECT_EQ(second.etag, first.etag);
    // Not a strict comparison, since both exchanges can fall within the same second.
    EXPECT_GE(second.verified_at, first.verified_at);
}

TEST_F(DataDownload, LastModifiedRevalidatesWithoutAnETag) {
    service.put("tai-utc.dat", leap_seconds_table());
    // With no ETag from the service, revalidation has to rest on Last-Modified alone, which must
    // come back exactly as it was received.
    service.behave("tai-utc.dat", R"({"no_etag": true})");
    ASSERT_TRUE(ensure("tai-utc.dat").ok());
    const State first = state("tai-utc.dat");
    EXPECT_FALSE(first.etag);
    ASSERT_TRUE(first.last_modified);
    const auto written = modified(local("tai-utc.dat"));
    ASSERT_TRUE(fetch("tai-utc.dat").ok());
    const auto requests = service.requests("tai-utc.dat");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].if_none_match, "");
    EXPECT_EQ(requests[1].if_modified_since, *first.last_modified);
    EXPECT_EQ(modified(local("tai-utc.dat")), written);
}

TEST_F(DataDownload, UnchangedBodyIsNotRewrittenAndAChangedOneReplacesTheFile) {
    const std::string table = leap_seconds_table();
    service.put("tai-utc.dat", table);
    // The service now answers 200 with the full body even when the validators match. A 304 can
    // then no longer protect the file, and the client has to see for itself that the content is
    // the same.
    service.behave("tai-utc.dat", R"({"ignore_validators": true})");
    ASSERT_TRUE(ensure("tai-utc.dat").ok());
    // Moves the modification time ten days back, so that a rewrite would show as a clear jump even
    // on a file system with coarse timestamps.
    age(local("tai-utc.dat"), std::chrono::hours(24 * 10));
    const auto old = modified(local("tai-utc.dat"));
    const State first = state("tai-utc.dat");

    ASSERT_TRUE(fetch("tai-utc.dat").ok());  // a 200 with the same body
    EXPECT_EQ(modified(local("tai-utc.dat")), old);
    const State confirmed = state("tai-utc.dat");
    EXPECT_EQ(confirmed.checksum, first.checksum);
    EXPECT_GE(confirmed.verified_at, first.verified_at);
    // The age was changed after the first download, so the recorded stamp has to describe the file
    // as it is now and not as it was first written.
    EXPECT_EQ(confirmed.verified_file, http_cache::file_stamp(local("tai-utc.dat")));

    // Dropping the first row changes the checksum but not the last date, so this version passes
    // the check that a new copy reaches at least as far as the present one.
    const std::string changed = leap_seconds_table_without_first_row();
    service.put("tai-utc.dat", changed);
    ASSERT_TRUE(fetch("tai-utc.dat").ok());
    EXPECT_EQ(read_file_text(local("tai-utc.dat")), changed);
    EXPECT_EQ(state("tai-utc.dat").checksum, http_cache::sha256_hex(changed));

    // A body that ends before the present copy is refused; the present copy stays.
    service.put("tai-utc.dat", leap_seconds_table_without_last_row());
    // Without its last row the table ends at MJD 57204, which is 550 days before the 57754 of the
    // present copy. The body reads as a valid table, so its reach is the sole ground for refusing
    // it.
    const std::string refusal = fetch_failure("tai-utc.dat");
    EXPECT_TRUE(refusal.starts_with("response ends at MJD 57204 (2015-07-01), before the present copy, which runs "
                                    "to MJD 57754 (2017-01-01)"))
        << refusal;
    EXPECT_EQ(read_file_text(local("tai-utc.dat")), changed);
}

TEST_F(DataDownload, ALocallyEditedFileLosesItsValidators) {
    const std::string table = leap_seconds_table();
    service.put("tai-utc.dat", table);
    ASSERT_TRUE(ensure("tai-utc.dat").ok());
    // Only the table is changed and the state file keeps the old checksum and ETag. If the ETag
    // were still sent, the service would answer 304 and the edited content would be taken for the
    // current version.
    data.write("tai-utc.dat", leap_seconds_table_without_last_row());
    ASSERT_TRUE(fetch("tai-utc.dat").ok());
    const auto requests = service.requests("tai-utc.dat");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].if_none_match, "");  // the ETag no longer stands for the local content
    EXPECT_EQ(read_file_text(local("tai-utc.dat")), table);
}

TEST_F(DataDownload, ServiceUnavailableBacksOffThenPauses) {
    service.behave("tai-utc.dat", R"({"status": 503, "body": "busy"})");
    const std::uint64_t delays[] = {60, 120, 240, 480};
    // Four transient failures back off and the fifth pauses. Every failure has to come from a real
    // request, since a refusal during a cooldown never reaches the service.
    for (std::uint32_t i = 0; i < 5; ++i) {
        const std::uint64_t before = unix_now();
        EXPECT_EQ(fetch_failure("tai-utc.dat"), "HTTP 503");
        const std::uint64_t after = unix_now();
        const State now = state("tai-utc.dat");
        EXPECT_EQ(now.failures, i + 1);
        const std::uint64_t delay = i < 4 ? delays[i] : http_cache::kPauseHold;
        // The jitter lies between 1 and 30 s, and the failure was recorded between before and
        // after. For the first failure the next attempt is therefore from before + 61 to after +
        // 90.
        EXPECT_GE(now.next_attempt, before + delay + 1);
        EXPECT_LE(now.next_attempt, after + delay + 30);
        EXPECT_EQ(now.paused.has_value(), i == 4);
        // Without this the next fetch would be refused locally and not counted. It is left out
        // after the fifth failure because the checks below need that pause in force.
        if (i < 4) end_cooldown("tai-utc.dat");
    }
    EXPECT_EQ(state("tai-utc.dat").paused, "HTTP 503");

    // Paused: nothing is sent, and the reason names the end of the pause as a UTC instant.
    const std::string paused = "paused until " + utc_instant_text(http_cache::pause_until(state("tai-utc.dat"))) +
                               ": HTTP 503; inspect " + http_cache::state_path(local("tai-utc.dat")).string();
    EXPECT_EQ(fetch_failure("tai-utc.dat"), paused);
    // Still the five requests of the loop: the refusal was decided from the state file alone.
    EXPECT_EQ(service.requests("tai-utc.dat").size(), 5u);

    // An explicit forced update asks again; the service still fails and the pause holds on.
    auto forced = ensure("tai-utc.dat", true);
    // The service still answers 503 and there is no file to fall back on, so the forced call fails
    // although it was allowed through the pause.
    ASSERT_FALSE(forced.ok());
    EXPECT_EQ(service.requests("tai-utc.dat").size(), 6u);

    // Retrying at once cannot help, and the error says so instead of asking for a retry.
    const State held = state("tai-utc.dat");
    // The end of the pause is taken from the state as it is after the forced attempt, because that
    // failure set the next attempt anew.
    EXPECT_EQ(forced.error().display(),
              "Required data file tai-utc.dat is not available at " + local("tai-utc.dat").string() +
                  ". Its downloads are paused until " + utc_instant_text(http_cache::pause_until(held)) +
                  ": HTTP 503. Retry with force_update=True, or delete " +
                  http_cache::state_path(local("tai-utc.dat")).string() + " to lift the pause.");
}

TEST_F(DataDownload, RetryAfterSetsACooldown) {
    service.behave("tai-utc.dat", R"({"status": 503, "headers": {"Retry-After": "3600"}})");
    const std::uint64_t before = unix_now();
    // The call is made for the failure it records; the returned reason is checked in other tests.
    fetch_failure("tai-utc.dat");
    const std::uint64_t after = unix_now();
    const State cooling = state("tai-utc.dat");
    EXPECT_GE(cooling.retry_after, before + 3600);
    EXPECT_LE(cooling.retry_after, after + 3600);
    // 3600 s is longer than the first back-off of 60 s plus at most 30 s, so the service's own
    // wait decides, and no jitter is added to it.
    EXPECT_EQ(cooling.next_attempt, cooling.retry_after);
    EXPECT_FALSE(cooling.paused);
    EXPECT_EQ(fetch_failure("tai-utc.dat"), "cooldown until " + utc_instant_text(cooling.retry_after));
    EXPECT_EQ(service.requests("tai-utc.dat").size(), 1u);

    // The missing file is reported without a pause, with the refusal: a retry after the cooldown
    // can help. A forced update does not override the service's Retry-After either.
    auto ensured = ensure("tai-utc.dat", true);
    ASSERT_FALSE(ensured.ok());
    EXPECT_EQ(ensured.error().display(), "Required data file tai-utc.dat is not available at " +
                                             local("tai-utc.dat").string() + ": the download from " +
                                             url("tai-utc.dat") + " failed: cooldown until " +
                                             utc_instant_text(cooling.retry_after) + ". Retry later, or place "
                                             "tai-utc.dat in " + data.path().string() + ".");
    // The forced call sent nothing. This differs from a pause, which a forced update does break.
    EXPECT_EQ(service.requests("tai-utc.dat").size(), 1u);
}

TEST_F(DataDownload, RedirectIsNotFollowed) {
    // The destination is on the same service and really holds a valid table. A client that
    // followed the redirect would succeed and leave a request in the record, so the checks below
    // would notice.
    const std::string destination = service.origin() + "/moved/tai-utc.txt";
    service.put("tai-utc.txt", leap_seconds_table());
    service.behave("tai-utc.dat",
                   R"({"status": 301, "headers": {"Location": ")" + destination + R"("}, "body": "moved"})");
    EXPECT_EQ(fetch_failure("tai-utc.dat"), "HTTP 301; redirect destination: " + destination);
    EXPECT_EQ(service.requests("tai-utc.dat").size(), 1u);
    EXPECT_TRUE(service.requests("tai-utc.txt").empty());
    // A 301 is permanent, so one answer pauses the file. The reason keeps the destination, which
    // tells the user where the file went.
    EXPECT_EQ(state("tai-utc.dat").paused, "HTTP 301; redirect destination: " + destination);
    EXPECT_FALSE(fs::exists(local("tai-utc.dat")));
}

TEST_F(DataDownload, NotModifiedWithoutAValidatorIsAFailure) {
    // Neither a file nor a state exists, so no validator is sent and "not modified" refers to
    // nothing the client has. Taking it as success would confirm a file that is not there.
    service.behave("tai-utc.dat", R"({"status": 304})");
    EXPECT_EQ(fetch_failure("tai-utc.dat"), "HTTP 304");
    EXPECT_EQ(state("tai-utc.dat").paused, "HTTP 304");
}

TEST_F(DataDownload, BodiesAbove32MiBAreRefused) {
    struct Case {
        std::uint64_t size;
        bool chunked;  // without Content-Length, so the limit is found while reading
    };
    const Case cases[] = {
        {http_cache::kBodyLimit, false},
        {http_cache::kBodyLimit + 1, false},
        {http_cache::kBodyLimit, true},
        {http_cache::kBodyLimit + 1, true},
    };
    for (const Case& c : cases) {
        // Each of these bodies is rejected and pauses the file. Without a clean state the second
        // case would be refused as paused and never reach the service.
        fs::remove(http_cache::state_path(local("tai-utc.dat")));
        const std::string body(c.size, 'A');
        service.put("tai-utc.dat", body);
        service.behave("tai-utc.dat", c.chunked ? R"({"chunked": true})" : "{}");
        const std::string reason = fetch_failure("tai-utc.dat");
        // The limit is inclusive, as for checksums: a body of exactly kBodyLimit bytes is read in
        // full, and one more byte is refused for its size, whether the length was announced or
        // found while reading.
        if (c.size > http_cache::kBodyLimit) {
            EXPECT_EQ(reason, "response exceeds size limit") << c.chunked;
        } else {
            // Within the limit the body reaches validation, which rejects it for its content.
            EXPECT_EQ(reason, validate_download("tai-utc.dat", body)) << c.chunked;
        }
        // Both refusals are permanent, because asking again would bring the same body.
        EXPECT_TRUE(state("tai-utc.dat").paused);
        EXPECT_FALSE(fs::exists(local("tai-utc.dat")));
    }
}

TEST_F(DataDownload, RejectedBodyNeverReplacesAGoodFile) {
    const std::string table = leap_seconds_table();
    service.put("tai-utc.dat", table);
    ASSERT_TRUE(ensure("tai-utc.dat").ok());
    const std::string page = "<html><body>maintenance</body></html>\n";
    service.put("tai-utc.dat", page);
    // The expected reason comes from the validator itself, so this test checks that the reason
    // arrives in the state, whatever its wording is.
    const auto rejection = validate_download("tai-utc.dat", page);
    ASSERT_TRUE(rejection);

    auto forced = ensure("tai-utc.dat", true);
    // A forced update that fails still succeeds as an ensure while a file is present. The failure
    // shows only in the state, which pauses but keeps the checksum of the good table.
    ASSERT_TRUE(forced.ok());  // the present file stays in use
    EXPECT_EQ(read_file_text(local("tai-utc.dat")), table);
    const State rejected = state("tai-utc.dat");
    EXPECT_EQ(rejected.paused, *rejection);
    EXPECT_EQ(rejected.checksum, http_cache::sha256_hex(table));
}

// A table that reads but carries an impossible value (a leap second of 963 s) is refused by its
// line before the rename, like an error page.
TEST_F(DataDownload, ATableOutsideItsPhysicalBoundsNeverReplacesAGoodFile) {
    const std::string table = leap_seconds_table();
    service.put("tai-utc.dat", table);
    ASSERT_TRUE(ensure("tai-utc.dat").ok());
    std::string damaged = table;
    // The last row is the one to damage: its value steps up from 36 s in the row before, so 999 s
    // gives a step of 963 s.
    const std::size_t at = damaged.rfind("TAI-UTC=  37.0");
    ASSERT_NE(at, std::string::npos);
    // Both texts are 14 characters long, so no column moves and the row still reads. Only the
    // check of the value can refuse it.
    damaged.replace(at, 14, "TAI-UTC= 999.0");
    service.put("tai-utc.dat", damaged);
    EXPECT_EQ(validate_download("tai-utc.dat", damaged),
              "line 41: TAI-UTC steps from 36 s to 999 s, where each leap second adds exactly 1 s");

    ASSERT_TRUE(ensure("tai-utc.dat", true).ok());  // the present file stays in use
    EXPECT_EQ(read_file_text(local("tai-utc.dat")), table);
    EXPECT_EQ(state("tai-utc.dat").checksum, http_cache::sha256_hex(table));
}

TEST_F(DataDownload, TruncatedBodyIsATransientFailure) {
    const std::string table = leap_seconds_table();
    service.put("tai-utc.dat", table);
    service.behave("tai-utc.dat", R"({"truncate_to": 1000})");
    const std::string reason = fetch_failure("tai-utc.dat");
    EXPECT_TRUE(reason.starts_with("incomplete response body: ")) << reason;
    const State failed = state("tai-utc.dat");
    // A body cut short says nothing against the file itself, so it counts as one transient failure
    // and is not a pause.
    EXPECT_EQ(failed.failures, 1u);
    EXPECT_FALSE(failed.paused);
    EXPECT_FALSE(fs::exists(local("tai-utc.dat")));
}

TEST_F(DataDownload, StalledExchangesTimeOut) {
    // Limits of one second keep the test short. The service stalls for 10 s and later delays for 5
    // s, both well beyond them, so the timeout ends each exchange and not the service.
    ClientSlot quick(http_cache::ClientSettings{std::chrono::milliseconds(1000), std::chrono::milliseconds(1000)});
    auto client = quick.client();
    ASSERT_TRUE(client.ok());
    service.put("tai-utc.dat", leap_seconds_table());

    // The body stops halfway.
    service.behave("tai-utc.dat", R"({"stall_after": 1500, "stall_seconds": 10})");
    auto stalled = http_cache::conditional_fetch(**client, row("tai-utc.dat"), local("tai-utc.dat"));
    ASSERT_FALSE(stalled.ok());
    const auto* body = stalled.error().get_if<DownloadFailed>();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->reason.starts_with("incomplete response body: ")) << body->reason;
    EXPECT_EQ(state("tai-utc.dat").failures, 1u);
    // Lifts the back-off of the first failure so that the second request is really sent. The count
    // stays at 1, which is why 2 is expected at the end.
    end_cooldown("tai-utc.dat");

    // No answer at all: a transport failure, transient, naming the URL.
    service.behave("tai-utc.dat", R"({"delay": 5})");
    auto silent = http_cache::conditional_fetch(**client, row("tai-utc.dat"), local("tai-utc.dat"));
    ASSERT_FALSE(silent.ok());
    const auto* transport = silent.error().get_if<DownloadFailed>();
    ASSERT_NE(transport, nullptr);
    EXPECT_NE(transport->reason.find(url("tai-utc.dat")), std::string::npos) << transport->reason;
    const State failed = state("tai-utc.dat");
    EXPECT_EQ(failed.failures, 2u);
    EXPECT_FALSE(failed.paused);
}

TEST_F(DataDownload, RefusedConnectionIsATransientFailure) {
    // A port that nothing listens on: bound, then closed.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still 0, so the system picks a free one. getsockname then reads
    // back which one it was, and after the close nothing answers there.
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    const std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/v1";
    env.set("VELUNOR_DATA_URL_BASE", closed);

    // fetch_failure would compare the error's URL with that of the running service, so the error
    // is taken apart by hand here.
    auto fetched = fetch("tai-utc.dat");
    ASSERT_FALSE(fetched.ok());
    const auto* failed = fetched.error().get_if<DownloadFailed>();
    ASSERT_NE(failed, nullptr);
    EXPECT_NE(failed->reason.find(closed + "/tai-utc.dat"), std::string::npos) << failed->reason;
    const State after = state("tai-utc.dat");
    EXPECT_EQ(after.failures, 1u);
    EXPECT_FALSE(after.paused);
}

TEST(DataDownloadTls, AnUntrustedCertificateIsAPermanentFailure) {
    DataService service(true);
    testing::ScratchDir data;
    EnvGuard env;
    // This test has no fixture to prepare the environment, so it sets the file's own variable and
    // the proxy exceptions itself. The service is started with true and presents a certificate the
    // client does not trust.
    env.set("VELUNOR_DATA_URL_TAI_UTC", service.base() + "/tai-utc.dat");
    env.set("no_proxy", "127.0.0.1");
    env.set("NO_PROXY", "127.0.0.1");
    service.put("tai-utc.dat", leap_seconds_table());
    ClientSlot slot;
    auto client = slot.client();
    ASSERT_TRUE(client.ok());
    const fs::path leap = data.path() / "tai-utc.dat";
    auto fetched = http_cache::conditional_fetch(**client, row("tai-utc.dat"), leap);
    ASSERT_FALSE(fetched.ok());
    const auto* failed = fetched.error().get_if<DownloadFailed>();
    ASSERT_NE(failed, nullptr);
    // The service is reached but not trusted: nothing is downloaded, and retrying cannot help.
    EXPECT_FALSE(fs::exists(leap));
    auto state = http_cache::read_state(leap);
    ASSERT_TRUE(state.ok());
    EXPECT_EQ(state->paused, failed->reason);
    EXPECT_NE(failed->reason.find("certificate"), std::string::npos) << failed->reason;
    // The handshake fails before an HTTP request is sent, so the service has nothing to record.
    EXPECT_TRUE(service.requests("tai-utc.dat").empty());
}

TEST_F(DataDownload, AnUnusableUrlPausesAtOnce) {
    // The first URL is well formed but has a scheme that is not HTTP; the second opens a bracket
    // for an IPv6 address and never closes it.
    for (const std::string unusable : {"ftp://127.0.0.1/tai-utc.dat", "http://[::1/tai-utc.dat"}) {
        // The first URL leaves the file paused with one failure. Starting from no state makes the
        // count of 1 below hold for both passes.
        fs::remove(http_cache::state_path(local("tai-utc.dat")));
        env.set("VELUNOR_DATA_URL_TAI_UTC", unusable);
        auto fetched = fetch("tai-utc.dat");
        ASSERT_FALSE(fetched.ok());
        const auto* failed = fetched.error().get_if<DownloadFailed>();
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->url, unusable);
        const State refused = state("tai-utc.dat");
        EXPECT_EQ(refused.failures, 1u);
        EXPECT_EQ(refused.paused, failed->reason);  // the request cannot even be formed
    }
}

TEST_F(DataDownload, APauseEndsWithAProbeAfterItsHold) {
    service.behave("tai-utc.dat", R"({"status": 404, "body": "no such file"})");
    fetch_failure("tai-utc.dat");
    ASSERT_TRUE(state("tai-utc.dat").paused);

    // The file appears on the service; while the pause holds nothing is asked.
    service.behave("tai-utc.dat", "{}");
    service.put("tai-utc.dat", leap_seconds_table());
    EXPECT_TRUE(fetch_failure("tai-utc.dat").starts_with("paused until "));
    EXPECT_EQ(service.requests("tai-utc.dat").size(), 1u);

    // Once the hold is over one request probes the service; its success lifts the pause.
    State held = state("tai-utc.dat");
    // Moves the end of the hold into the past and leaves the pause reason in place, so the next
    // request is a probe of a paused file.
    held.next_attempt = unix_now() - 1;
    write_state("tai-utc.dat", held);
    ASSERT_TRUE(fetch("tai-utc.dat").ok());
    const State lifted = state("tai-utc.dat");
    EXPECT_FALSE(lifted.paused);
    EXPECT_EQ(lifted.failures, 0u);
    EXPECT_EQ(read_file_text(local("tai-utc.dat")), leap_seconds_table());

    // A probe that fails again pauses for another hold.
    held.next_attempt = 0;
    // held is the snapshot from before the successful probe, so writing it back restores the pause
    // and its one failure. The 500 that follows would alone mean a back-off of 120 s; with the
    // pause still in the state it brings a full hold again.
    write_state("tai-utc.dat", held);
    service.behave("tai-utc.dat", R"({"status": 500})");
    const std::uint64_t before = unix_now();
    fetch_failure("tai-utc.dat");
    const State again = state("tai-utc.dat");
    EXPECT_EQ(again.paused, "HTTP 500");
    EXPECT_GE(again.next_attempt, before + http_cache::kPauseHold + 1);
}

TEST_F(DataDownload, ANewUrlLiftsThePause) {
    service.behave("tai-utc.dat", R"({"status": 404})");
    fetch_failure("tai-utc.dat");
    ASSERT_TRUE(state("tai-utc.dat").paused);

    // The user points the file at a URL that works.
    service.put("leap-seconds.txt", leap_seconds_table());
    // The hold has not run out and the update is not forced. The changed URL is what allows the
    // request, since the old failure says nothing about the new address.
    env.set("VELUNOR_DATA_URL_TAI_UTC", service.base() + "/leap-seconds.txt");
    auto ensured = ensure("tai-utc.dat");
    ASSERT_TRUE(ensured.ok()) << ensured.error().display();
    EXPECT_EQ(read_file_text(local("tai-utc.dat")), leap_seconds_table());
    const State lifted = state("tai-utc.dat");
    EXPECT_FALSE(lifted.paused);
    // The state now records the new URL, so later failures and validators belong to that address.
    EXPECT_EQ(lifted.url, service.base() + "/leap-seconds.txt");
    EXPECT_EQ(service.requests("leap-seconds.txt").size(), 1u);
}

// ---- the ensure driver -----------------------------------------------------------------------

TEST_F(DataDownload, PresentFilesAreUsedWithoutAsking) {
    service.put("tai-utc.dat", leap_seconds_table());
    // The service offers other content than the local files, so a download that should not happen
    // would show in the file as well as in the request record.
    service.put("sun.441", "new");
    const fs::path leap = data.write("tai-utc.dat", "old table\n");
    const fs::path sun = data.write("sun.441", "old ephemeris\n");
    age(leap, std::chrono::hours(24 * 365));
    age(sun, std::chrono::hours(24 * 365));

    // Auto-update off: any age is fine.
    auto kept = ensure("tai-utc.dat", false, DataRefreshMode::Blocking, false);
    // Blocking mode is used on purpose: a refresh, if there were one, would be finished by now and
    // not still under way in the background.
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(read_file_text(leap), "old table\n");
    // The ephemerides are never refreshed, only downloaded when missing or forced.
    auto ephemeris = ensure("sun.441", false, DataRefreshMode::Blocking, true);
    ASSERT_TRUE(ephemeris.ok());
    EXPECT_EQ(read_file_text(sun), "old ephemeris\n");
    EXPECT_TRUE(service.requests("tai-utc.dat").empty());
    EXPECT_TRUE(service.requests("sun.441").empty());
}

TEST_F(DataDownload, LegacyLeapSecondFileIsAdopted) {
    service.put("tai-utc.dat", leap_seconds_table());
    data.write("tai-utc.txt", "legacy table\n");
    // Even a forced update is satisfied by adopting the old file. The checks below show that it is
    // copied and not moved, and that nothing is asked of the service.
    auto ensured = ensure("tai-utc.dat", true);
    ASSERT_TRUE(ensured.ok());
    EXPECT_EQ(read_file_text(local("tai-utc.dat")), "legacy table\n");
    EXPECT_TRUE(fs::exists(local("tai-utc.txt")));
    EXPECT_TRUE(service.requests("tai-utc.dat").empty());
}

TEST_F(DataDownload, FailedDownloadsKeepAPresentFileOrReportTheMissingOne) {
    service.behave("tai-utc.dat", R"({"status": 500})");
    auto missing = ensure("tai-utc.dat");
    ASSERT_FALSE(missing.ok());
    // The missing file is named with the download that failed and why.
    EXPECT_EQ(missing.error().display().rfind("Required data file tai-utc.dat is not available at " +
                                                  local("tai-utc.dat").string() + ": the download from ",
                                              0),
              0u)
        << missing.error().display();
    EXPECT_NE(missing.error().display().find(" failed: HTTP 500. Retry later, or place tai-utc.dat in "),
              std::string::npos)
        << missing.error().display();

    // Ends the back-off left by the first failure, so the forced call sends a request of its own
    // and the count below reaches 2.
    end_cooldown("tai-utc.dat");
    data.write("tai-utc.dat", "old table\n");
    auto forced = ensure("tai-utc.dat", true);
    // "old table" is not a valid table, yet it is kept: content is checked when a download
    // arrives, and a download that fails leaves what is there.
    ASSERT_TRUE(forced.ok());
    EXPECT_EQ(read_file_text(local("tai-utc.dat")), "old table\n");
    EXPECT_EQ(service.requests("tai-utc.dat").size(), 2u);
}

// With no URL variable set nothing is requested and nothing written: a missing file fails at once,
// a present one (stale, or under a forced update) stays in use, and an exchange asked for directly
// refuses before it takes the state lock.
TEST_F(DataDownload, NoConfiguredUrlFetchesNothing) {
    env.set("VELUNOR_DATA_URL_BASE", std::nullopt);
    service.put("tai-utc.dat", leap_seconds_table());
    for (const bool force : {false, true}) {
        auto missing = ensure("tai-utc.dat", force, DataRefreshMode::Blocking);
        ASSERT_FALSE(missing.ok());
        // With no URL there is nothing to retry, so the message names the variables to set and the
        // place for the file instead. It is the same for a forced call.
        EXPECT_EQ(missing.error().display(),
                  "Required data file tai-utc.dat is missing from the data directory " + data.path().string() +
                      " and no download URL is configured: set VELUNOR_DATA_URL_BASE or VELUNOR_DATA_URL_TAI_UTC, "
                      "or place tai-utc.dat in " + data.path().string() + ".");
    }
    auto direct = fetch("tai-utc.dat");
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(direct.error(), DataFileError(DownloadFailed{"", "no download URL configured", "tai-utc.dat"}));
    // The two calls to ensure and the direct exchange left no file behind, not even a lock or a
    // state.
    EXPECT_TRUE(fs::is_empty(data.path()));

    const fs::path leap = data.write("tai-utc.dat", "old table\n");
    // Eight days is past the maximum age of 604,800 s, which is seven days, so the file counts as
    // stale and a refresh would be due.
    age(leap, std::chrono::hours(24 * 8));
    for (const DataRefreshMode mode : {DataRefreshMode::Blocking, DataRefreshMode::Background}) {
        for (const bool force : {false, true}) {
            auto kept = ensure("tai-utc.dat", force, mode);
            ASSERT_TRUE(kept.ok()) << kept.error().display();
            EXPECT_EQ(*kept, leap);
        }
    }
    EXPECT_EQ(read_file_text(leap), "old table\n");
    // Counts the directory entries: the table itself is the only one after all four calls.
    EXPECT_EQ(std::distance(fs::directory_iterator(data.path()), fs::directory_iterator()), 1);  // no lock, no state
    EXPECT_TRUE(service.requests("tai-utc.dat").empty());
}

TEST_F(DataDownload, MissingDirectoryIsCreated) {
    const fs::path nested = data.path() / "a" / "b";
    env.set("VELUNOR_ASSET_DIRECTORY", nested.string() + "/");
    service.put("tai-utc.dat", leap_seconds_table());
    auto ensured = ensure("tai-utc.dat");
    ASSERT_TRUE(ensured.ok()) << ensured.error().display();
    EXPECT_EQ(read_file_text(nested / "tai-utc.dat"), leap_seconds_table());

    // Below a regular file no directory can be made.
    env.set("VELUNOR_ASSET_DIRECTORY", (nested / "tai-utc.dat" / "d").string());
    // The parent in this path is the table downloaded above, a regular file, so creating the
    // directory must fail. That is an Io error and not a failed download.
    auto blocked = ensure("tai-utc.dat");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().kind(), DataFileErrorKind::Io);
}

TEST_F(DataDownload, BlockingRefreshReplacesAStaleFileBeforeReturning) {
    const fs::path leap = data.write("tai-utc.dat", leap_seconds_table_without_last_row());
    // The file is a day past the limit of seven, and it lacks the last row, so the served table
    // reaches further and may replace it.
    age(leap, std::chrono::hours(24 * 8));
    service.put("tai-utc.dat", leap_seconds_table());
    auto ensured = ensure("tai-utc.dat", false, DataRefreshMode::Blocking);
    ASSERT_TRUE(ensured.ok());
    EXPECT_EQ(read_file_text(leap), leap_seconds_table());
    // Confirmed just now: fresh again, so the next call asks nothing.
    ASSERT_TRUE(ensure("tai-utc.dat", false, DataRefreshMode::Blocking).ok());
    // One request for two calls: the first refresh made the file fresh again, and the second call
    // found nothing to do.
    EXPECT_EQ(service.requests("tai-utc.dat").size(), 1u);
}

TEST_F(DataDownload, BackgroundRefreshReturnsTheStaleFileAndReplacesItLater) {
    const std::string stale = leap_seconds_table_without_last_row();
    const fs::path leap = data.write("tai-utc.dat", stale);
    age(leap, std::chrono::hours(24 * 8));
    service.put("tai-utc.dat", leap_seconds_table());
    // The delay keeps the worker waiting while the test reads the file, so the stale content can
    // still be seen after ensure has returned.
    service.behave("tai-utc.dat", R"({"delay": 1})");
    auto ensured = ensure("tai-utc.dat");
    ASSERT_TRUE(ensured.ok());
    EXPECT_EQ(read_file_text(leap), stale);
    EXPECT_TRUE(testing::eventually([&] { return read_file_text(leap) == leap_seconds_table(); }));
    // The worker lets go of its claim when it is done.
    EXPECT_TRUE(testing::eventually([&] {
        // The claim can be acquired only once the worker has let go of it. The result is a
        // temporary, so a claim that the poll wins is dropped again at once.
        return download_lock::claim(leap, std::nullopt).status == download_lock::ClaimStatus::Acquired;
    }));
}

TEST_F(DataDownload, RefreshGateSkipsWhatAnotherHolderHandles) {
    const fs::path leap = data.write("tai-utc.dat", leap_seconds_table());
    age(leap, std::chrono::hours(24 * 8));
    {
        // The claim lives until the end of this block. It is held by the same thread that asks
        // next, so the gate has to answer Skip without waiting for it; it also shows that a claim
        // excludes others within one process.
        auto held = download_lock::claim(leap, std::nullopt);
        ASSERT_EQ(held.status, download_lock::ClaimStatus::Acquired);
        auto gate = download_lock::wait_for_claim(leap, row("tai-utc.dat"), std::nullopt);
        EXPECT_EQ(gate.decision, download_lock::RefreshGate::Decision::Skip);
    }
    auto stale = download_lock::wait_for_claim(leap, row("tai-utc.dat"), std::nullopt);
    EXPECT_EQ(stale.decision, download_lock::RefreshGate::Decision::Proceed);
    EXPECT_TRUE(stale.claim);
    // Drops the claim that came with Proceed. If it were kept, the next gate would meet the test's
    // own claim and not the fresh file.
    stale = {};

    // Refreshed by someone else meanwhile: skip, and the claim is let go.
    fs::last_write_time(leap, fs::file_time_type::clock::now());
    auto fresh = download_lock::wait_for_claim(leap, row("tai-utc.dat"), download_lock::kClaimWait);
    EXPECT_EQ(fresh.decision, download_lock::RefreshGate::Decision::Skip);
    // Skip must not keep a claim, even though the gate had to take one to look at the file again.
    // A fresh claim succeeds only if it was released.
    EXPECT_EQ(download_lock::claim(leap, std::nullopt).status, download_lock::ClaimStatus::Acquired);
}

TEST_F(DataDownload, ThreadsEnsuringOneMissingFileDownloadItOnce) {
    service.put("tai-utc.dat", leap_seconds_table());
    // Keeps the first download under way for a second, long enough for the other threads to arrive
    // while it runs.
    service.behave("tai-utc.dat", R"({"delay": 1})");
    std::vector<std::optional<Result<fs::path, DataFileError>>> results(3);
    std::vector<std::thread> threads;
    // The vector has its full size from the start, so the references stay valid, and each thread
    // writes to its own element. The results are read only after the joins below.
    for (auto& result : results) threads.emplace_back([&] { result = ensure("tai-utc.dat"); });
    for (std::thread& thread : threads) thread.join();
    for (const auto& result : results) {
        ASSERT_TRUE(result && result->ok());
        EXPECT_EQ(**result, local("tai-utc.dat"));
    }
    EXPECT_EQ(service.requests("tai-utc.dat").size(), 1u);
    EXPECT_EQ(read_file_text(local("tai-utc.dat")), leap_seconds_table());
}

// ---- across processes --------------------------------------------------------------------

class DataDownloadProcesses : public DataDownload {
protected:
    // Runs the helper to its end; returns its standard output and error.
    std::pair<std::string, std::string> run(const std::vector<std::string>& options) {
        // The output goes to files in a directory apart from the data directory, so tests that
        // list the data directory see only what the downloads left there.
        testing::ChildProcess child(command(options), logs.path() / "out", logs.path() / "err");
        child.wait();
        return {child.out(), child.err()};
    }
    std::vector<std::string> command(const std::vector<std::string>& options) const {
        // Built beside the test binary, whose folder is the working directory.
        std::vector<std::string> argv{"./velunor_ensure_helper"};
        argv.insert(argv.end(), options.begin(), options.end());
        return argv;
    }
    // The line carries the checksum of the content, so comparing it proves which version the
    // helper found and not just that its call succeeded.
    std::string ok_line(std::string_view name, std::string_view content) const {
        return "OK " + local(name).string() + " " + http_cache::sha256_hex(content) + "\n";
    }

    testing::ScratchDir logs;
};

TEST_F(DataDownloadProcesses, LogRecordsOfTheDriver) {
    service.put("tai-utc.dat", leap_seconds_table());
    auto [out, err] = run({"tai-utc.dat"});
    EXPECT_EQ(out, ok_line("tai-utc.dat", leap_seconds_table()));
    EXPECT_NE(err.find("INFO velunor::data::http_cache: fetching reference data tai-utc.dat\n"), std::string::npos)
        << err;

    // Present and auto-update off: used whatever its age.
    age(local("tai-utc.dat"), std::chrono::seconds(1000));
    // The setting is read without regard to case or to the blanks around it. The helper sees the
    // value because a child process inherits the environment.
    env.set("VELUNOR_DATA_AUTO_UPDATE", " Off ");
    std::tie(out, err) = run({"tai-utc.dat"});
    // The file is made 1000 s old just before the helper starts, so the age it reports may already
    // be 1001 s.
    EXPECT_TRUE(std::regex_search(err, std::regex("INFO velunor::data: using cached tai-utc\\.dat "
                                                  "\\(age=100[01]s, max=604800s\\)\n")))
        << err;
    env.set("VELUNOR_DATA_AUTO_UPDATE", std::nullopt);

    // A changed file whose table this process has loaded.
    service.put("tai-utc.dat", leap_seconds_table_without_first_row());
    // "loaded" makes the helper hold the old table in memory before the update. The warning
    // matters only then, since replacing the file does not change what a process has already read.
    std::tie(out, err) = run({"tai-utc.dat", "force", "loaded"});
    EXPECT_NE(err.find("WARN velunor::data: data file tai-utc.dat refreshed on disk; call "
                       "velunor.data.load_data_files() to load the updated copy\n"),
              std::string::npos)
        << err;

    // Stale, refreshed before returning, and the refresh fails.
    age(local("tai-utc.dat"), std::chrono::hours(24 * 8));
    service.behave("tai-utc.dat", R"({"status": 404, "body": "gone"})");
    std::tie(out, err) = run({"tai-utc.dat", "blocking"});
    // The blocking refresh failed with 404, so the helper still succeeds with the copy that was on
    // disk.
    EXPECT_EQ(out, ok_line("tai-utc.dat", leap_seconds_table_without_first_row()));
    const std::string failure = "Failed to download tai-utc.dat from " + url("tai-utc.dat") + ": HTTP 404.";
    // Each record is searched for by itself, so neither their order nor other lines in the log
    // matter.
    for (const std::string& record : {
             std::string("INFO velunor::data: tai-utc.dat is stale (max_age=604800s); refreshing before returning\n"),
             std::string("WARN velunor::data::http_cache: reference data tai-utc.dat: HTTP 404, body gone\n"),
             "WARN velunor::data: blocking refresh of tai-utc.dat failed; keeping the stale copy: " + failure + "\n",
         }) {
        EXPECT_NE(err.find(record), std::string::npos) << record << "\nin\n" << err;
    }

    // Stale, refreshed in the background, and the refresh finds the pause.
    std::tie(out, err) = run({"tai-utc.dat", "linger=2000"});
    // The text is built from the state as read after the run. A refusal during a pause does not
    // move its end, so the instant is the one the helper printed.
    const std::string paused = "Failed to download tai-utc.dat from " + url("tai-utc.dat") + ": paused until " +
                               utc_instant_text(http_cache::pause_until(state("tai-utc.dat"))) + ": HTTP 404; inspect " +
                               http_cache::state_path(local("tai-utc.dat")).string() + ".";
    for (const std::string& record : {
             std::string("INFO velunor::data: tai-utc.dat is stale (max_age=604800s); fetching refresh in "
                         "background\n"),
             "WARN velunor::data: background refresh of tai-utc.dat failed: " + paused + "\n",
         }) {
        EXPECT_NE(err.find(record), std::string::npos) << record << "\nin\n" << err;
    }
}

TEST_F(DataDownloadProcesses, AHeldClaimSkipsARefreshButNotAForcedUpdate) {
    const std::string stale = leap_seconds_table_without_last_row();
    data.write("tai-utc.dat", stale);
    age(local("tai-utc.dat"), std::chrono::hours(24 * 8));
    service.put("tai-utc.dat", leap_seconds_table());
    // Held by the test process until the end of the test, so both helper runs meet it as the claim
    // of another process.
    auto held = download_lock::claim(local("tai-utc.dat"), std::nullopt);
    ASSERT_EQ(held.status, download_lock::ClaimStatus::Acquired);

    auto [out, err] = run({"tai-utc.dat"});
    EXPECT_EQ(out, ok_line("tai-utc.dat", stale));
    EXPECT_NE(err.find("DEBUG velunor::data: tai-utc.dat is already being downloaded by another process; skipping "
                       "this refresh\n"),
              std::string::npos)
        << err;
    // The stale file was good enough to return, so the first run neither waited for the claim nor
    // asked the service.
    EXPECT_TRUE(service.requests("tai-utc.dat").empty());

    // A forced update goes past the claim and relies on the state lock alone, which nobody holds
    // here, so it downloads the full table.
    std::tie(out, err) = run({"tai-utc.dat", "force"});
    EXPECT_EQ(out, ok_line("tai-utc.dat", leap_seconds_table()));
    EXPECT_NE(err.find("INFO velunor::data: tai-utc.dat is being downloaded by another process, but a forced "
                       "update redownloads it regardless; checking the HTTP-state lock\n"),
              std::string::npos)
        << err;
}

TEST_F(DataDownloadProcesses, ProcessesEnsuringOneMissingFileDownloadItOnce) {
    const std::string table = leap_seconds_table();
    service.put("tai-utc.dat", table);
    // The first download stays open for 1.5 s, so that the other three processes start while it is
    // running and have to wait for it.
    service.behave("tai-utc.dat", R"({"delay": 1.5})");
    std::vector<std::unique_ptr<testing::ChildProcess>> children;
    for (int i = 0; i < 4; ++i) {
        const std::string tag = std::to_string(i);
        children.push_back(std::make_unique<testing::ChildProcess>(
            command({"tai-utc.dat"}), logs.path() / ("out" + tag), logs.path() / ("err" + tag)));
    }
    int skipped = 0;
    for (auto& child : children) {
        child->wait();
        // Every process reads the whole, valid file once its call has returned.
        EXPECT_EQ(child->out(), ok_line("tai-utc.dat", table)) << child->err();
        if (child->err().find("tai-utc.dat was refreshed by another process; skipping this download") !=
            std::string::npos) {
            ++skipped;
        }
    }
    EXPECT_EQ(service.requests("tai-utc.dat").size(), 1u);
    // One process downloads and the other three wait, then find the file refreshed. Together with
    // the single request above this accounts for all four.
    EXPECT_EQ(skipped, 3);
}

TEST_F(DataDownloadProcesses, AWriterKilledMidDownloadLeavesThePreviousFile) {
    const std::string previous = leap_seconds_table_without_last_row();
    const std::string next = leap_seconds_table();
    data.write("tai-utc.dat", previous);
    service.put("tai-utc.dat", next);
    service.behave("tai-utc.dat", R"({"stall_after": 1500, "stall_seconds": 30})");
    {
        // The file is present, but force makes the helper download in the foreground, so the kill
        // hits a process that is in the middle of writing.
        testing::ChildProcess writer(command({"tai-utc.dat", "force"}), logs.path() / "out", logs.path() / "err");
        // The kill has to wait until the service has seen the request; earlier it could hit the
        // helper before the exchange began.
        ASSERT_TRUE(testing::eventually([&] { return service.requests("tai-utc.dat").size() == 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // half the body is on its way
        writer.kill();
        writer.wait();
    }
    EXPECT_EQ(read_file_text(local("tai-utc.dat")), previous);
    for (const auto& entry : fs::directory_iterator(data.path())) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }

    // The dead writer's locks died with it; its lease holds the file back for 200 s from ensures
    // that are not forced.
    const State leased = state("tai-utc.dat");
    EXPECT_GT(leased.next_attempt, unix_now());
    // The lease is refused as a cooldown and not as a pause: the writer died without recording a
    // failure, so only the next attempt is set.
    EXPECT_EQ(fetch_failure("tai-utc.dat"), "cooldown until " + utc_instant_text(leased.next_attempt));
    EXPECT_EQ(service.requests("tai-utc.dat").size(), 1u);

    // An explicit forced update does not wait for the lease: it completes the download.
    service.behave("tai-utc.dat", "{}");
    auto [out, err] = run({"tai-utc.dat", "force"});
    EXPECT_EQ(out, ok_line("tai-utc.dat", next)) << err;
    EXPECT_EQ(read_file_text(local("tai-utc.dat")), next);
}

// A process that exits while its background refresh waits for the service. The host's own exit
// handler keeps the process alive after the libraries' clean-up has run, so a refresh thread still
// at work then would use a torn-down OpenSSL; the refresh must be stopped before, whichever of the
// host and the library set OpenSSL up first.
TEST_F(DataDownloadProcesses, AnExitDuringABackgroundRefreshStopsItFirst) {
    const std::string stale = leap_seconds_table_without_last_row();
    const std::string served = leap_seconds_table();
    service.put("tai-utc.dat", served);
    // The delay leaves the refresh waiting for its answer when the helper begins to exit. The slow
    // exit of 1000 ms lasts longer, so a thread that was not stopped would still be at work during
    // it.
    service.behave("tai-utc.dat", R"({"delay": 0.3})");
    for (const std::vector<std::string>& host :
         {std::vector<std::string>{"slow-exit=1000"}, std::vector<std::string>{"slow-exit=1000", "openssl-first"}}) {
        // The last option names the pass: "slow-exit=1000" for the first and "openssl-first" for
        // the second.
        SCOPED_TRACE(host.back());
        data.write("tai-utc.dat", stale);
        age(local("tai-utc.dat"), std::chrono::hours(24 * 8));
        // The first pass may have replaced the file or left a state. Both are put back, so the
        // second pass has a refresh due again.
        fs::remove(http_cache::state_path(local("tai-utc.dat")));
        std::vector<std::string> options{"tai-utc.dat"};
        options.insert(options.end(), host.begin(), host.end());
        testing::ChildProcess child(command(options), logs.path() / "out", logs.path() / "err");
        const int status = child.wait();
        // An exit status exists only if the process ended by itself. A crash in the refresh thread
        // would show here as a signal, and the message names it.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << child.err();
        EXPECT_EQ(WEXITSTATUS(status), 0) << child.err();
        EXPECT_EQ(child.out(), ok_line("tai-utc.dat", stale));

        // One whole version of the file, no temporary left, and no failure charged to the service.
        const std::string now = read_file_text(local("tai-utc.dat"));
        // Whether the refresh finishes before it is stopped depends on timing, so both versions
        // are allowed. A mixture or a part of one is not.
        EXPECT_TRUE(now == stale || now == served) << now.size() << " bytes";
        for (const auto& entry : fs::directory_iterator(data.path())) {
            EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
        }
        // Depending on when the refresh was stopped there may be no state at all. If there is one,
        // being stopped by the exit must not count as a failure of the service.
        if (fs::exists(http_cache::state_path(local("tai-utc.dat")))) {
            const State after = state("tai-utc.dat");
            EXPECT_EQ(after.failures, 0u);
            EXPECT_FALSE(after.paused);
        }
    }
}

}  // namespace test_data_download
}  // namespace
}  // namespace velunor::data
