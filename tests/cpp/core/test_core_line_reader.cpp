// The buffered line reader: line ends, lines across reads, UTF-8, file and callback failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include "fresh_process.hpp"
#include "scratch_dir.hpp"
#include "core/line_reader.hpp"

namespace velunor::core {
namespace {
namespace test_core_line_reader {

namespace fs = std::filesystem;

using velunor::testing::ScratchDir;

// Either the file's own failure or the line at which the callback refused.
struct Failure {
    std::optional<FileReadError> file;
    std::string refused_line;
};

struct Outcome {
    std::vector<std::string> lines;
    std::optional<std::optional<std::size_t>> reserved;  // outer: whether reserve was called
    Status<Failure> status = Unit{};
};

// Reads `path`, collecting lines; the callback refuses the line equal to `refuse` when given.
Outcome read(const fs::path& path, std::size_t buffer_bytes, std::optional<std::string> refuse = std::nullopt,
             const LineReadOptions& options = {}) {
    Outcome out;
    out.status = read_lines(
        path, buffer_bytes, [&](std::optional<std::size_t> bytes) { out.reserved = bytes; },
        [&](std::string_view line) -> Status<Failure> {
            out.lines.emplace_back(line);
            if (refuse && line == *refuse) return Err{Failure{std::nullopt, std::string(line)}};
            return Unit{};
        },
        [](FileReadError error) { return Failure{std::move(error), {}}; }, options);
    return out;
}

std::size_t open_descriptor_count() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

TEST(CoreLineReader, LineEndsAndLinesAcrossReads) {
    using Lines = std::vector<std::string>;
    const struct {
        std::string content;
        Lines lines;
    } cases[] = {
        {"alpha\r\nbeta\n\ngamma\r\ndelta", {"alpha", "beta", "", "gamma", "delta"}},
        {"alpha\nbeta\n", {"alpha", "beta"}},  // a final line feed starts no empty line
        {"last\r", {"last"}},
        {"a\rb\r\r\n\r\n", {"a\rb\r", ""}},  // only the carriage return before a line end goes
        {"caf\xc3\xa9 \xf0\x9f\x98\x80\nna\xc3\xafve", {"caf\xc3\xa9 \xf0\x9f\x98\x80", "na\xc3\xafve"}},
        {"", {}},
        {"\n", {""}},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        const fs::path path = dir.write("lines.txt", c.content);
        // Buffers of one byte up split every line, every CRLF pair and every UTF-8 sequence.
        for (std::size_t buffer : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{4096}}) {
            const Outcome out = read(path, buffer);
            ASSERT_TRUE(out.status.ok()) << c.content << " / " << buffer;
            EXPECT_EQ(out.lines, c.lines) << c.content << " / " << buffer;
            EXPECT_EQ(out.reserved, std::optional<std::size_t>(c.content.size()));
        }
    }
}

TEST(CoreLineReader, LoneCarriageReturnsEndLinesWhenAsked) {
    using Lines = std::vector<std::string>;
    const struct {
        std::string content;
        Lines lines;
    } cases[] = {
        {"a\rb\r\r\n\r\n", {"a", "b", "", ""}},  // a carriage return before a line feed ends one line
        {"alpha\r\nbeta\rgamma\ndelta\r", {"alpha", "beta", "gamma", "delta"}},
        {"\r", {""}},
    };
    LineReadOptions options;
    options.carriage_return_ends_line = true;
    ScratchDir dir;
    for (const auto& c : cases) {
        const fs::path path = dir.write("lines.txt", c.content);
        for (std::size_t buffer : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4096}}) {
            const Outcome out = read(path, buffer, std::nullopt, options);
            ASSERT_TRUE(out.status.ok()) << c.content << " / " << buffer;
            EXPECT_EQ(out.lines, c.lines) << c.content << " / " << buffer;
        }
    }
    // The line of an invalid byte counts the lines its carriage returns ended.
    const fs::path path = dir.write("lines.txt", "one\rtwo\r\nthree\rx\xff\r");
    for (const auto& [ends_line, line, lines] :
         {std::tuple{true, 4, Lines{"one", "two", "three"}}, std::tuple{false, 2, Lines{"one\rtwo"}}}) {
        options.carriage_return_ends_line = ends_line;
        const Outcome out = read(path, 2, std::nullopt, options);
        ASSERT_FALSE(out.status.ok());
        const FileReadError& error = out.status.error().file.value();
        EXPECT_EQ(error.kind, FileReadError::Kind::InvalidUtf8);
        EXPECT_EQ(error.line, static_cast<std::uint64_t>(line)) << ends_line;
        EXPECT_EQ(error.offset, 16u) << ends_line;
        EXPECT_EQ(out.lines, lines) << ends_line;
    }
}

TEST(CoreLineReader, RefusesInvalidUtf8) {
    const char* refused[] = {
        "\xff",          "\xc3",          "a\xc3z",            "\xc0\x80",  // stray, truncated, overlong
        "\xe0\x80\x80",  "\xed\xa0\x80",  "\xf4\x90\x80\x80",  "\xf0\x8f\xbf\xbf",
    };
    ScratchDir dir;
    for (const char* bad : refused) {
        const fs::path path = dir.write("lines.txt", std::string("first\n") + bad + "\nafter\n");
        for (std::size_t buffer : {std::size_t{1}, std::size_t{4096}}) {
            const Outcome out = read(path, buffer);
            ASSERT_FALSE(out.status.ok()) << bad;
            ASSERT_TRUE(out.status.error().file.has_value());
            EXPECT_EQ(out.status.error().file->kind, FileReadError::Kind::InvalidUtf8);
            EXPECT_EQ(out.status.error().file->message(), "stream did not contain valid UTF-8");
            EXPECT_EQ(out.lines, std::vector<std::string>{"first"}) << bad;
        }
    }
    // The largest scalar value and the last one before the surrogates are accepted.
    const Outcome edges = read(dir.write("lines.txt", "\xf4\x8f\xbf\xbf\n\xed\x9f\xbf"), 2);
    ASSERT_TRUE(edges.status.ok());
    EXPECT_EQ(edges.lines, (std::vector<std::string>{"\xf4\x8f\xbf\xbf", "\xed\x9f\xbf"}));
}

TEST(CoreLineReader, FileFailuresCarryTheSystemError) {
    ScratchDir dir;
    const Outcome missing = read(dir.path() / "absent.txt", 64);
    ASSERT_FALSE(missing.status.ok());
    const FileReadError& open = missing.status.error().file.value();
    EXPECT_EQ(open.kind, FileReadError::Kind::Open);
    EXPECT_EQ(open.os_error, std::errc::no_such_file_or_directory);
    EXPECT_EQ(open.message(), "No such file or directory");
    EXPECT_FALSE(missing.reserved.has_value());

    // A directory opens but cannot be read; its size is no line count hint.
    const Outcome directory = read(dir.path(), 64);
    ASSERT_FALSE(directory.status.ok());
    EXPECT_EQ(directory.status.error().file.value().kind, FileReadError::Kind::Read);
    EXPECT_EQ(directory.status.error().file->os_error, std::errc::is_a_directory);
    ASSERT_TRUE(directory.reserved.has_value());
    EXPECT_FALSE(directory.reserved->has_value());
}

TEST(CoreLineReader, CallbackErrorStopsTheRead) {
    ScratchDir dir;
    const fs::path path = dir.write("lines.txt", "one\ntwo\nthree\nfour");
    const std::size_t descriptors = open_descriptor_count();
    for (std::size_t buffer : {std::size_t{1}, std::size_t{4096}}) {
        const Outcome out = read(path, buffer, "two");
        ASSERT_FALSE(out.status.ok());
        EXPECT_FALSE(out.status.error().file.has_value());
        EXPECT_EQ(out.status.error().refused_line, "two");
        EXPECT_EQ(out.lines, (std::vector<std::string>{"one", "two"}));
        // The last line, delivered after the end of the file, stops the same way.
        EXPECT_EQ(read(path, buffer, "four").status.error().refused_line, "four");
    }
    EXPECT_EQ(open_descriptor_count(), descriptors);  // every path closes its file
}

TEST(CoreLineReader, DataFileReadingSkipsAByteOrderMark) {
    const std::string mark = "\xEF\xBB\xBF";
    ScratchDir dir;
    const fs::path path = dir.write("lines.txt", mark + "alpha\r\n" + mark + "beta\n");
    for (std::size_t buffer : {std::size_t{1}, std::size_t{2}, std::size_t{4096}}) {
        // Only at the start of the file; a reader without the option keeps it.
        EXPECT_EQ(read(path, buffer, std::nullopt, kDataFileReading).lines,
                  (std::vector<std::string>{"alpha", mark + "beta"}));
        EXPECT_EQ(read(path, buffer).lines, (std::vector<std::string>{mark + "alpha", mark + "beta"}));
    }
}

// What the data-file reading refuses: a FIFO (the open must not wait for a writer), a device (a
// link to /dev/zero would be read until memory runs out), a directory, and a file over the size
// limit. The checks run in a process of their own whose alarm and data limit end a reader that
// blocks or keeps reading. AddressSanitizer reserves its shadow memory as data and cannot start
// under the limit; there the alarm alone ends a reader that keeps reading.
std::string special_files_are_refused() {
    ::alarm(30);
#ifndef __SANITIZE_ADDRESS__
    const rlimit data{rlim_t{2} << 30, rlim_t{2} << 30};
    ::setrlimit(RLIMIT_DATA, &data);
#endif
    ScratchDir dir;
    const fs::path fifo = dir.path() / "fifo";
    if (::mkfifo(fifo.c_str(), 0600) != 0) return "mkfifo failed";
    fs::create_symlink("/dev/zero", dir.path() / "zero");
    // A sparse file one byte over the limit: its size alone refuses it.
    const fs::path large = dir.write("large.txt", "");
    fs::resize_file(large, *kDataFileReading.max_bytes + 1);
    const fs::path small = dir.write("small.txt", "a\nb");
    fs::create_symlink(small, dir.path() / "link");

    const struct {
        fs::path path;
        FileReadError::Kind kind;
        const char* message;
    } cases[] = {
        {fifo, FileReadError::Kind::NotRegularFile, "not a regular file but a FIFO"},
        {dir.path() / "zero", FileReadError::Kind::NotRegularFile, "not a regular file but a character device"},
        {dir.path(), FileReadError::Kind::NotRegularFile, "not a regular file but a directory"},
        {large, FileReadError::Kind::TooLarge, "larger than the limit of 268435456 bytes"},
    };
    std::string failures;
    for (const auto& c : cases) {
        const Outcome out = read(c.path, 4096, std::nullopt, kDataFileReading);
        if (out.status.ok() || !out.status.error().file) {
            failures += c.path.string() + ": not refused\n";
            continue;
        }
        const FileReadError& error = *out.status.error().file;
        if (error.kind != c.kind || error.message() != c.message) {
            failures += c.path.string() + ": " + error.message() + "\n";
        }
        if (!out.lines.empty() || out.reserved.has_value()) failures += c.path.string() + ": read before refusing\n";
    }
    // A link to a regular file is read through.
    const Outcome linked = read(dir.path() / "link", 4096, std::nullopt, kDataFileReading);
    if (!linked.status.ok() || linked.lines != std::vector<std::string>{"a", "b"}) failures += "link not followed\n";
    return failures;
}

TEST(CoreLineReader, DataFileReadingRefusesSpecialAndOversizedFiles) {
    EXPECT_IN_FRESH_PROCESS(special_files_are_refused);
}

}  // namespace test_core_line_reader
}  // namespace
}  // namespace velunor::core
