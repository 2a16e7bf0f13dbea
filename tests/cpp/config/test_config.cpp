// configs.toml: the value rules, the whole-file failures and their warnings, the file path, the
// single-number reader, and the once-per-process loading with its notices.
#include <gtest/gtest.h>

#include <tbb/info.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/config.hpp"
#include "config/gpu_thresholds.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "scratch_dir.hpp"

namespace velunor::config {
namespace {
namespace test_config {

namespace fs = std::filesystem;
using estimation::AssociationConfig;
using velunor::testing::ScratchDir;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A [gpu] table and an [association] table that are valid on their own.
constexpr const char* kGpuTable = "[gpu]\nsgp4_work_items = 100\nxp_work_items = 200\n";
// Each key holds its own position, 1 to 12, so two keys read into each other's fields would break
// the comparison with `one_to_twelve`. The text is thirteen lines long, header included, and a
// line number expected further down counts on that. `low_fdoa` has to stay the last key: one
// rejected document is made by cutting the text off at that name.
constexpr const char* kAssociationTable =
    "[association]\n"
    "high_range = 1\nmedium_range = 2\nlow_range = 3\n"
    "high_range_rate = 4\nmedium_range_rate = 5\nlow_range_rate = 6\n"
    "high_angle_rate = 7\nmedium_angle_rate = 8\nlow_angle_rate = 9\n"
    "high_fdoa = 10\nmedium_fdoa = 11\nlow_fdoa = 12\n";

// Joins the parts into one document and ends each with a newline unless it has one already. Bare
// lines can thus be mixed with the table constants, which end in a newline, without blank lines
// appearing and shifting line numbers. An empty part becomes a blank line.
std::string lines(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) {
        text += part;
        if (!part.ends_with('\n')) text += '\n';
    }
    return text;
}

TEST(Config, AcceptedDocuments) {
    // Filled by position, so the order of the members has to match the order of the keys in
    // `kAssociationTable` and of the elements in the array form.
    const AssociationConfig one_to_twelve{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const struct {
        std::string text;
        Config expected;
    } cases[] = {
        // No keys: a present record with nothing set.
        {"", Config{}},
        {"# measured later\n\n   # nothing yet\n", Config{}},
        // 0 is a value, distinct from unset.
        {"max_thread_count = 8\nxp_cache_budget_bytes = 0\n",
         Config{.max_thread_count = 8, .xp_cache_budget_bytes = 0}},
        {"xp_cache_budget_bytes = 2_000_000_000\n", Config{.xp_cache_budget_bytes = 2'000'000'000}},
        {lines({"[gpu]", "generated = \"2026-01-02T03:04:05Z\"", "gpu_name = \"llvmpipe\"", "gpu_backend = \"Vulkan\"",
                "benchmarked_thread_count = 0", "sgp4_work_items = 20000", "xp_work_items = 0",
                "integrator_work_items = 1500"}),
         Config{.gpu = GPUThresholds{.generated = "2026-01-02T03:04:05Z",
                                     .gpu_name = "llvmpipe",
                                     .gpu_backend = "Vulkan",
                                     .benchmarked_thread_count = 0,
                                     .sgp4_work_items = 20000,
                                     .xp_work_items = 0,
                                     .integrator_work_items = 1500}}},
        // integrator_work_items defaults to 4000; the texts and the thread count stay unset.
        {"gpu = { sgp4_work_items = 1, xp_work_items = 2 }\n",
         Config{.gpu = GPUThresholds{.sgp4_work_items = 1, .xp_work_items = 2, .integrator_work_items = 4000}}},
        {"gpu.sgp4_work_items = 1\ngpu.xp_work_items = 2\n",
         Config{.gpu = GPUThresholds{.sgp4_work_items = 1, .xp_work_items = 2}}},
        // By position: six elements leave integrator_work_items at 4000, past the seventh are ignored.
        {"gpu = [\"g\", \"n\", \"b\", 4, 10, 20]\n",
         Config{.gpu = GPUThresholds{.generated = "g",
                                     .gpu_name = "n",
                                     .gpu_backend = "b",
                                     .benchmarked_thread_count = 4,
                                     .sgp4_work_items = 10,
                                     .xp_work_items = 20,
                                     .integrator_work_items = 4000}}},
        {"gpu = [\"g\", \"n\", \"b\", 4, 10, 20, 30, \"ignored\", [1.5]]\n",
         Config{.gpu = GPUThresholds{.generated = "g",
                                     .gpu_name = "n",
                                     .gpu_backend = "b",
                                     .benchmarked_thread_count = 4,
                                     .sgp4_work_items = 10,
                                     .xp_work_items = 20,
                                     .integrator_work_items = 30}}},
        // Integers become floats of equal value.
        {kAssociationTable, Config{.association = one_to_twelve}},
        {"association = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, \"ignored\"]\n", Config{.association = one_to_twelve}},
        // No nesting, sign or finiteness check.
        {"association = [500.0, 50, 5, -1e-3, 0.0, inf, -inf, 1e-8, 1e-7, 1e-6, 0.5, 5]\n",
         Config{.association = AssociationConfig{500, 50, 5, -1e-3, 0, kInf, -kInf, 1e-8, 1e-7, 1e-6, 0.5, 5}}},
        // Keys no record names are ignored whatever they hold, at every level.
        {lines({"threads = \"many\"", "max_thread_count = 2", "[other.deep]", "x = 2026-01-02", "[[history]]",
                "run = 1", "[[history]]", "run = 2", kGpuTable, "comment = true", "[gpu.extra]", "y = [[1], 'a']",
                "[[gpu.runs]]", "z = 1", kAssociationTable, "high_azimuth = \"wide\""}),
         Config{.max_thread_count = 2,
                .gpu = GPUThresholds{.sgp4_work_items = 100, .xp_work_items = 200},
                .association = one_to_twelve}},
    };
    // Each expected record is compared whole, so a field that should have stayed unset fails the
    // row just as a wrong value does.
    for (const auto& c : cases) {
        const Result<Config, ConfigReadError> read = parse_config_text(c.text);
        // The streamed operands are evaluated only when the assertion fails, so `error()` is not
        // called on a successful result. ASSERT rather than EXPECT, because the next line
        // dereferences the result.
        ASSERT_TRUE(read.ok()) << c.text << "\n" << read.error().display();
        EXPECT_TRUE(*read == c.expected) << c.text;
    }
    // NaN passes too (and compares unequal, so it is checked apart).
    const Result<Config, ConfigReadError> nan =
        parse_config_text("association = [nan, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]\n");
    // Stops here on failure, since the next line reads through the result and then through the
    // optional `association`.
    ASSERT_TRUE(nan.ok());
    // NaN is unequal even to itself, so a row in the table above could not match whatever was
    // parsed.
    EXPECT_TRUE(std::isnan(nan->association->high_range));
}

// One bad value rejects the whole document, the correct keys of the same file with it.
TEST(Config, RejectedDocuments) {
    // Columns count from 1 and point at the value: `max_thread_count` has 16 characters and ` = `
    // three more, so its value starts at column 20. A missing key has no value to point at, so the
    // position is that of the table header. An integer below zero is an invalid value, while a
    // string, a boolean or any float, even 4.0, is an invalid type. Keys inside a table are named
    // with a dot, array elements with an index from 0, so `gpu[3]` is the fourth element.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {lines({"max_thread_count = -1", "xp_cache_budget_bytes = 5", kGpuTable, kAssociationTable}),
         "invalid value for `max_thread_count` at line 1, column 20: found -1, expected a non-negative integer"},
        {"max_thread_count = \"8\"\n",
         "invalid type for `max_thread_count` at line 1, column 20: found a string, expected a non-negative integer"},
        {"max_thread_count = 4.0\n",
         "invalid type for `max_thread_count` at line 1, column 20: found a float, expected a non-negative integer"},
        {"xp_cache_budget_bytes = 2.0e9\n",
         "invalid type for `xp_cache_budget_bytes` at line 1, column 25: found a float, expected a non-negative "
         "integer"},
        {"xp_cache_budget_bytes = true\n",
         "invalid type for `xp_cache_budget_bytes` at line 1, column 25: found a boolean, expected a non-negative "
         "integer"},
        // The first fault in document order is the one reported.
        {"xp_cache_budget_bytes = -2\nmax_thread_count = \"x\"\n",
         "invalid value for `xp_cache_budget_bytes` at line 1, column 25: found -2, expected a non-negative integer"},
        {"[gpu]\nsgp4_work_items = 1\n", "missing field `xp_work_items` in `gpu` at line 1, column 1"},
        {"gpu = { sgp4_work_items = -1, xp_work_items = 0 }\n",
         "invalid value for `gpu.sgp4_work_items` at line 1, column 27: found -1, expected a non-negative integer"},
        {"[gpu]\ngenerated = 2026-01-02T03:04:05Z\nsgp4_work_items = 1\nxp_work_items = 2\n",
         "invalid type for `gpu.generated` at line 2, column 13: found a date-time, expected a string"},
        {"gpu = \"fast\"\n",
         "invalid type for `gpu` at line 1, column 7: found a string, expected a table or an array"},
        {"gpu = 3\n", "invalid type for `gpu` at line 1, column 7: found an integer, expected a table or an array"},
        {"[[gpu]]\nsgp4_work_items = 1\nxp_work_items = 2\n",
         "invalid type for `gpu` at line 1, column 1: found an array of tables, expected a table or an array"},
        {"gpu = [\"g\", \"n\", \"b\", 4, 10]\n",
         "invalid length for `gpu` at line 1, column 7: found an array of 5 elements, expected at least 6"},
        {"gpu = [\"g\", \"n\", \"b\", \"4\", 10, 20]\n",
         "invalid type for `gpu[3]` at line 1, column 23: found a string, expected a non-negative integer"},
        {std::string(kAssociationTable).substr(0, std::string(kAssociationTable).find("low_fdoa")),
         "missing field `low_fdoa` in `association` at line 1, column 1"},
        {"association = { high_range = \"5\" }\n",
         "invalid type for `association.high_range` at line 1, column 30: found a string, expected a float or an "
         "integer"},
        {"association = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]\n",
         "invalid length for `association` at line 1, column 15: found an array of 11 elements, expected at least "
         "12"},
        {"association = true\n",
         "invalid type for `association` at line 1, column 15: found a boolean, expected a table or an array"},
    };
    for (const auto& c : cases) {
        const Result<Config, ConfigReadError> read = parse_config_text(c.text);
        ASSERT_FALSE(read.ok()) << c.text;
        // The whole message is compared, so changing its wording, the quoting of names or the
        // position breaks these rows.
        EXPECT_EQ(read.error().display(), c.message) << c.text;
    }
}

// Faults the TOML reader itself finds (wording is the reader's own); the position points at them.
TEST(Config, TomlReaderFaults) {
    const struct {
        std::string text;
        std::uint32_t line;
    } cases[] = {
        {"max_thread_count = 1\nmax_thread_count = 2\n", 2},  // a key defined twice
        {kGpuTable + std::string("[gpu]\n"), 4},             // a table defined twice
        {"max_thread_count = \n", 1},
        {"\n\nmax_thread_count = 99999999999999999999\n", 3},  // beyond 64-bit integers
        {"[gpu\n", 1},
    };
    for (const auto& c : cases) {
        const Result<Config, ConfigReadError> read = parse_config_text(c.text);
        ASSERT_FALSE(read.ok()) << c.text;
        // `get_if` gives null when the error is of another kind, for instance a value rule, so the
        // pointer is checked before it is read. This also shows that the number beyond 64 bits is
        // refused while the text is read, not by the range rule for `max_thread_count`.
        const TomlSyntax* syntax = read.error().get_if<TomlSyntax>();
        ASSERT_NE(syntax, nullptr) << read.error().display();
        EXPECT_EQ(syntax->line, c.line) << c.text;
        // Only the presence of a description is checked, so new wording from the reader does not
        // break the test.
        EXPECT_FALSE(syntax->description.empty());
    }
}

TEST(Config, FileFaultsAndWarnings) {
    const ScratchDir dir;
    const std::string root = dir.path().string();

    // A missing file, a missing parent directory and an empty path all count as having no file,
    // which is not an error.
    for (const fs::path& missing : {dir.path() / "absent.toml", dir.path() / "no" / "configs.toml", fs::path()}) {
        const auto read = read_config_file(missing);
        ASSERT_TRUE(read.ok()) << missing;
        // The result has three outcomes: an error, success with an empty optional when there is no
        // file, and success with a record. Testing `ok()` alone would not tell the last two apart.
        EXPECT_FALSE(read->has_value()) << missing;
    }

    // In the first row the bad byte sits inside a comment, so the encoding is checked over the
    // whole file and not just in the values. In the last row the byte-order mark is not counted:
    // the value is still reported at column 20, as it would be without the mark.
    const struct {
        std::string name;
        std::string content;
        std::string warning;  // "{dir}" stands for the scratch directory
    } failures[] = {
        {"invalid.toml", "max_thread_count = 1 # \xff\n",
         "Failed to read config at {dir}/invalid.toml: stream did not contain valid UTF-8"},
        // A partial byte-order mark is not UTF-8.
        {"partial_mark.toml", "\xEF\xBBmax_thread_count = 1\n",
         "Failed to read config at {dir}/partial_mark.toml: stream did not contain valid UTF-8"},
        {"negative.toml", "\xEF\xBB\xBFmax_thread_count = -1\n",
         "Failed to parse config at {dir}/negative.toml: invalid value for `max_thread_count` at line 1, column 20: "
         "found -1, expected a non-negative integer"},
    };
    // Replaces the first `{dir}`, five characters, in its own copy of the text. The text has to
    // contain the marker: without it `find` gives `npos`, and `replace` throws
    // `std::out_of_range`.
    const auto expand = [&](std::string text) { return text.replace(text.find("{dir}"), 5, root); };
    for (const auto& f : failures) {
        const auto read = read_config_file(dir.write(f.name, f.content));
        ASSERT_FALSE(read.ok()) << f.name;
        EXPECT_EQ(read.error().display(), expand(f.warning));
    }

    // Something exists at this path but cannot be read as a file, so it is reported as a read
    // failure and not treated as absent.
    fs::create_directory(dir.path() / "configs.toml");
    const auto directory = read_config_file(dir.path() / "configs.toml");
    ASSERT_FALSE(directory.ok());
    EXPECT_EQ(directory.error().display(), expand("Failed to read config at {dir}/configs.toml: Is a directory"));

    const auto syntax = read_config_file(dir.write("twice.toml", "a = 1\na = 2\n"));
    ASSERT_FALSE(syntax.ok());
    EXPECT_EQ(syntax.error().kind(), ConfigFileErrorKind::ParseFailed);
    // The rest of the message comes from the TOML reader, so only the part before it is compared.
    // The kind is checked separately, on the line above.
    EXPECT_TRUE(syntax.error().display().starts_with(expand("Failed to parse config at {dir}/twice.toml: ")));

    // A whole byte-order mark is skipped.
    for (const auto& [content, expected] : {std::pair<std::string, Config>{"\xEF\xBB\xBF", Config{}},
                                            {"\xEF\xBB\xBFmax_thread_count = 3\n", Config{.max_thread_count = 3}}}) {
        // Both rounds write the same file name, and the second replaces the first. A file holding
        // nothing but the mark still counts as present, with an empty record.
        const auto read = read_config_file(dir.write("marked.toml", content));
        ASSERT_TRUE(read.ok()) << read.error().display();
        ASSERT_TRUE(read->has_value());
        // The first star reaches the optional inside the result, the second the record inside the
        // optional.
        EXPECT_TRUE(**read == expected);
    }
}

// Saves VELUNOR_CONFIGS and VELUNOR_ASSET_DIRECTORY and restores them afterwards.
class PathVariables {
public:
    // Copies the text, because the pointer from `getenv` may stop being valid once the variable is
    // changed. A variable that is not set leaves its slot empty, which keeps it distinct from one
    // set to an empty string.
    PathVariables() {
        for (std::size_t i = 0; i < 2; ++i) {
            if (const char* value = std::getenv(kNames[i])) saved_[i] = value;
        }
    }
    // An empty slot makes `set` remove the variable, so one that was unset before is unset again
    // rather than left as an empty string.
    ~PathVariables() {
        for (std::size_t i = 0; i < 2; ++i) set(kNames[i], saved_[i]);
    }
    // `nullopt` removes the variable, and an empty string sets it to empty. The path rules tell
    // these two apart, so they must not be merged. This changes the environment of the whole
    // process and should not run while other threads read it.
    static void set(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

private:
    // `saved_` is indexed in parallel with this list, so a further name needs a longer `saved_`
    // and higher bounds in both loops.
    static constexpr const char* kNames[2] = {"VELUNOR_CONFIGS", "VELUNOR_ASSET_DIRECTORY"};
    std::optional<std::string> saved_[2];
};

TEST(Config, FilePath) {
    // Has to be constructed before the first `set` below, or it would save the test's own values.
    // Its destructor puts the old ones back when the test ends.
    const PathVariables restore;
    // `VELUNOR_CONFIGS` wins whenever it is set, even to an empty string. Only when it is unset
    // does the path become `configs.toml` in the asset directory, with or without a trailing slash
    // there. Paths compare element by element, so `relative/../c.toml` would not equal a shortened
    // `c.toml`.
    const struct {
        std::optional<std::string> configs, asset_directory;
        fs::path expected;
    } cases[] = {
        {"/etc/velunor/tuned.toml", "/data", "/etc/velunor/tuned.toml"},
        {"relative/../c.toml", "/data", "relative/../c.toml"},  // taken unchanged
        {"", "/data", ""},                                      // set but empty: the data directory is not consulted
        {std::nullopt, "/data", "/data/configs.toml"},
        {std::nullopt, "/data/", "/data/configs.toml"},
    };
    for (const auto& c : cases) {
        PathVariables::set("VELUNOR_CONFIGS", c.configs);
        PathVariables::set("VELUNOR_ASSET_DIRECTORY", c.asset_directory);
        EXPECT_EQ(config_file_path(), c.expected);
    }
}

TEST(Config, ReadU64File) {
    const ScratchDir dir;
    // White space around the number is dropped and one leading plus is allowed, but a minus is
    // refused even before zero. The largest value taken is 18446744073709551615, or 2^64 - 1; the
    // next number gives `nullopt` and does not wrap to 0. Some literals are split in two because a
    // hex escape takes every hex digit that follows: unsplit, `\xA07` would be one escape instead
    // of a byte and the digit 7.
    const struct {
        std::string content;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {"1024\n", 1024},
        {"+1024", 1024},
        {" \t42\r\n\n", 42},
        {"\xC2\xA0" "7\xE2\x80\x83", 7},  // no-break space and em space are white space too
        {"0", 0},
        {"18446744073709551615\n", 18446744073709551615ull},
        {"18446744073709551616\n", std::nullopt},  // does not fit in 64 bits
        {"max\n", std::nullopt},
        {"-1\n", std::nullopt},
        {"-0", std::nullopt},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"1 2", std::nullopt},
        {"0x10", std::nullopt},
        {"12.0", std::nullopt},
        {"\xff" "12", std::nullopt},  // not UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_u64_file(dir.write("memory.max", c.content)), c.expected) << c.content;
    }
    // An absent file and a directory give the same `nullopt` as malformed text, so a caller cannot
    // tell from the result why there is no number.
    EXPECT_EQ(read_u64_file(dir.path() / "absent"), std::nullopt);
    EXPECT_EQ(read_u64_file(dir.path()), std::nullopt);
}

// ---- once per process ------------------------------------------------------------------------
//
// The configuration and the notices are loaded or spent once per process, and the process logger
// is installed once, so these scenarios run in a fresh process each: a death-test child in the
// "threadsafe" style re-executes this binary for the one test. The child writes a transcript of
// what it observed, log records included, to its standard error, and the parent compares it.

// Collects log records and observations in the order they happen; the scratch directory's path
// is written "{dir}".
class Transcript final : public log::Logger {
public:
    // Admits every level, which leaves the filtering to `set_max_level`. The scenarios depend on
    // that to decide which notices show up.
    bool enabled(log::Level, std::string_view) const override { return true; }
    // Warnings are marked `WARN`, and every other level becomes `other`, so a DEBUG record shows
    // up in the expected texts as `other`.
    void log(const log::Record& record) const override {
        std::string line(record.level == log::Level::Warn ? "WARN " : "other ");
        line += record.target;
        line += ": ";
        line += record.message;
        add(std::move(line));
    }
    void flush() const override {}

    // Called both by the scenario and, through `log`, by whichever thread emits a record. It is
    // const like the logger's own methods, hence the mutable members.
    void add(std::string line) const {
        // An empty search text is found at every position, so without this check the loop below
        // would insert `{dir}` forever.
        if (!dir_.empty()) {
            for (std::size_t at = line.find(dir_); at != std::string::npos; at = line.find(dir_, at)) {
                line.replace(at, dir_.size(), "{dir}");
            }
        }
        // Taken only for the append: the replacement above works on this call's own string. Line
        // and newline are added under one lock, so lines from different threads do not mix.
        std::lock_guard lock(mutex_);
        text_ += line + "\n";
    }
    // `dir_` is read in `add` without the lock, so it has to be set before other threads can log.
    // `run_in_fresh_process` does this before it starts the scenario.
    void set_dir(const fs::path& dir) { dir_ = dir.string(); }
    // Returns a copy made under the lock, so the caller's text does not change if another thread
    // adds a line later.
    [[nodiscard]] std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    std::string dir_;
    mutable std::mutex mutex_;
    mutable std::string text_;
};

// One threshold is enough to tell the record of `kGpuTable`, which gives `sgp4 100`, from a null
// pointer, which gives `none`.
std::string describe(const GPUThresholds* thresholds) {
    return thresholds ? "gpu_thresholds: sgp4 " + std::to_string(thresholds->sgp4_work_items) : "gpu_thresholds: none";
}

// Runs one scenario and ends the process with its transcript on standard error. It never returns,
// so nothing after it in the child can load the configuration again or add to the output.
template <class Scenario>
[[noreturn]] void run_in_fresh_process(Scenario scenario) {
    // Static, because the logger is installed by address and has to stay alive for as long as
    // anything in the process may log.
    static Transcript transcript;
    log::install_process_logger(&transcript);
    // The level each scenario starts from; those that need another one set it themselves as their
    // first step.
    log::set_max_level(log::MaxLevel::Warn);
    ::unsetenv("VELUNOR_CONFIGS");
    {
        // The inner block ends the directory's lifetime before `_Exit`, which runs no destructors.
        // The variable for the asset directory is set before the scenario starts, because the
        // first query fixes the path for good. `VELUNOR_CONFIGS` is removed above, since an
        // inherited value would win over this directory.
        const ScratchDir dir;
        transcript.set_dir(dir.path());
        ::setenv("VELUNOR_ASSET_DIRECTORY", dir.path().c_str(), 1);
        scenario(dir, transcript);
    }
    const std::string text = transcript.text();
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    // Skips static destructors and exit handlers, so nothing can be logged or printed after the
    // transcript. The code 0 is the one `EXPECT_TRANSCRIPT` asks for; a crash in the scenario ends
    // differently and fails the test.
    std::_Exit(0);
}

// The child runs the test body from its start until it reaches this statement, so anything placed
// before the macro runs in the parent too. Calls that load the configuration therefore belong
// inside the scenario. The explicit `Matcher` built from a string demands equality with the whole
// output; a plain string would be taken as a regular expression, and an extra log line could go
// unnoticed.
#define EXPECT_TRANSCRIPT(scenario, expected)                                       \
    do {                                                                            \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                             \
        EXPECT_EXIT(run_in_fresh_process(scenario), ::testing::ExitedWithCode(0),   \
                    ::testing::Matcher<const std::string&>(std::string(expected))); \
    } while (0)

constexpr const char* kNotFound = "; using the built-in thresholds (a `gpu` table in that file sets them).\n";
// Starts with the parenthesis that closes the one opened before the benchmarked count in the
// expected text. Like `kNotFound` it ends in a newline, the one `Transcript::add` puts after each
// record.
constexpr const char* kMismatch = "). GPU thresholds may be inaccurate: measure them again with this thread count.\n";

// The notice is a DEBUG record (the built-in thresholds are the normal case): it names the file
// and no command that does not exist.
TEST(ConfigOnce, NoFileGivesOneNotFoundNotice) {
    const auto scenario = [](const ScratchDir&, const Transcript& t) {
        log::set_max_level(log::MaxLevel::Debug);
        // The query runs before `add` is entered, so a notice it logs stands above the line
        // describing its result. The second, identical query shows that the notice is not
        // repeated.
        t.add(describe(gpu_thresholds()));
        t.add(describe(gpu_thresholds()));
        t.add(get_config() == nullptr ? "config: absent" : "config: present");
        // With no file there is still an association configuration to use, the default one,
        // whereas `get_config` gives null.
        t.add(association_config() == AssociationConfig{} ? "association: defaults" : "association: configured");
    };
    EXPECT_TRANSCRIPT(scenario, std::string("other velunor::config: GPU threshold config not found at "
                                            "{dir}/configs.toml") +
                                    kNotFound +
                                    "gpu_thresholds: none\n"
                                    "gpu_thresholds: none\n"
                                    "config: absent\n"
                                    "association: defaults\n");
}

// A table without xp_work_items drops the whole file: its association table and budget go too.
TEST(ConfigOnce, RejectedFileIsDroppedWithOneWarning) {
    const auto scenario = [](const ScratchDir& dir, const Transcript& t) {
        const std::string text = std::string("xp_cache_budget_bytes = 5\n") + kAssociationTable +
                                 "[gpu]\nsgp4_work_items = 100\n";
        ::setenv("VELUNOR_CONFIGS", dir.write("tuned.toml", text).c_str(), 1);
        // The first query does the loading, so the warning comes first in the transcript. The two
        // queries after it find the file already rejected and add no second warning.
        t.add(get_config() == nullptr ? "config: absent" : "config: present");
        t.add(association_config() == AssociationConfig{} ? "association: defaults" : "association: configured");
        t.add(describe(gpu_thresholds()));
    };
    EXPECT_TRANSCRIPT(scenario, std::string("WARN velunor::config: Failed to parse config at {dir}/tuned.toml: "
                                            "missing field `xp_work_items` in `gpu` at line 15, column 1\n"
                                            "config: absent\n"
                                            "association: defaults\n"
                                            "gpu_thresholds: none\n"));
}

// A count that never matches (0) gives one notice; the first query started the pool at its
// default size, so sizing it afterwards fails.
TEST(ConfigOnce, ThreadCountMismatchGivesOneNotice) {
    const auto scenario = [](const ScratchDir& dir, const Transcript& t) {
        // Written before the first query, because the file is not looked at again after that.
        dir.write("configs.toml", std::string(kGpuTable) + "benchmarked_thread_count = 0\n");
        t.add(describe(gpu_thresholds()));
        t.add(describe(gpu_thresholds()));
        // Any size would do here: the call is refused because the pool is already running, not
        // because of the number.
        const Status<core::PoolError> sized = core::init_thread_pool(2);
        t.add(sized ? "pool sized" : core::display(sized.error()));
    };
    // The expected count is worked out in the parent, which runs on the same machine as the child,
    // so the text fits any number of cores.
    EXPECT_TRANSCRIPT(scenario, "WARN velunor::config: Current thread count (" +
                                    std::to_string(tbb::info::default_concurrency()) +
                                    ") differs from benchmarked thread count (0" + kMismatch +
                                    "gpu_thresholds: sgp4 100\n"
                                    "gpu_thresholds: sgp4 100\n"
                                    "The global thread pool has already been initialized.\n");
}

// The pool's size matches, both for a caller outside the pool and for its workers.
TEST(ConfigOnce, MatchingThreadCountGivesNoNotice) {
    const auto scenario = [](const ScratchDir& dir, const Transcript& t) {
        // Comes before the first query, which would otherwise start the pool at its default size
        // and make this call fail. The lines added on failure here and below are not in the
        // expected text, so each one fails the test.
        if (!core::init_thread_pool(3)) t.add("pool not sized");
        dir.write("configs.toml", std::string(kGpuTable) + "benchmarked_thread_count = 3\n");
        t.add(describe(gpu_thresholds()));
        std::vector<const GPUThresholds*> seen(16, nullptr);
        // Each index writes its own slot, so the workers need no lock. The slots are read once
        // `parallel_for` has finished.
        core::parallel_for(seen.size(), [&](std::size_t i) { seen[i] = gpu_thresholds(); });
        for (const GPUThresholds* s : seen) {
            // Compares addresses, not contents: every worker has to get the one shared record, not
            // an equal copy.
            if (s != seen.front()) t.add("a worker saw another record");
        }
        t.add("workers: " + describe(seen.front()));
    };
    EXPECT_TRANSCRIPT(scenario, "gpu_thresholds: sgp4 100\nworkers: gpu_thresholds: sgp4 100\n");
}

// A notice due while WARN is not admitted is spent all the same.
TEST(ConfigOnce, NoticeSpentWhileWarnDisabled) {
    const auto scenario = [](const ScratchDir&, const Transcript& t) {
        log::set_max_level(log::MaxLevel::Error);
        t.add(describe(gpu_thresholds()));
        log::set_max_level(log::MaxLevel::Warn);
        t.add(describe(gpu_thresholds()));
    };
    EXPECT_TRANSCRIPT(scenario, "gpu_thresholds: none\ngpu_thresholds: none\n");
}

// Concurrent first callers wait for one load and share its result; neither an edit of the file
// nor a change of the path is seen afterwards.
TEST(ConfigOnce, LoadedOnceAndKept) {
    const auto scenario = [](const ScratchDir& dir, const Transcript& t) {
        const fs::path path = dir.write("configs.toml", "max_thread_count = 1\n");
        std::vector<const Config*> seen(8, nullptr);
        std::vector<std::thread> callers;
        // `i` is captured by value because the loop goes on changing it while the threads run.
        // Each thread writes a different slot of a vector that no longer grows.
        for (std::size_t i = 0; i < seen.size(); ++i) callers.emplace_back([&seen, i] { seen[i] = get_config(); });
        // All threads are joined before `seen` is read and before the environment is changed
        // below.
        for (std::thread& caller : callers) caller.join();
        for (const Config* s : seen) {
            if (s != seen.front()) t.add("a caller saw another record");
        }
        // 99 stands for an unset count. It differs from both 1 and 2, the values written to the
        // file, so the transcript shows which case occurred.
        t.add("max_thread_count " + std::to_string(seen.front()->max_thread_count.value_or(99)));
        // From here the file says 2 and the path names a file that was never written. A second
        // load would give another value or no record at all.
        dir.write("configs.toml", "max_thread_count = 2\n");
        ::setenv("VELUNOR_CONFIGS", (dir.path() / "other.toml").c_str(), 1);
        const Config* later = get_config();
        // The same address means the first record was kept, not replaced by a fresh one.
        t.add(later == seen.front() ? "same record" : "another record");
    };
    EXPECT_TRANSCRIPT(scenario, "max_thread_count 1\nsame record\n");
}

TEST(ConfigOnce, UnreadableFileWarnsOnceUnderConcurrentCallers) {
    const auto scenario = [](const ScratchDir& dir, const Transcript& t) {
        fs::create_directory(dir.path() / "configs.toml");
        std::vector<std::thread> callers;
        // The results are dropped because only the number of warnings matters here. The single
        // record may come from any of the eight threads.
        for (int i = 0; i < 8; ++i) callers.emplace_back([] { (void)get_config(); });
        for (std::thread& caller : callers) caller.join();
        // A ninth call, after the failure: the failed load is kept as well, so it gives null
        // without trying again or warning again.
        t.add(get_config() == nullptr ? "config: absent" : "config: present");
    };
    EXPECT_TRANSCRIPT(scenario,
                      "WARN velunor::config: Failed to read config at {dir}/configs.toml: Is a directory\n"
                      "config: absent\n");
}

}  // namespace test_config
}  // namespace
}  // namespace velunor::config
#undef EXPECT_TRANSCRIPT
