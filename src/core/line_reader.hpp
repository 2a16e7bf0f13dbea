// Reads a text file line by line through a fixed buffer: the one reader behind every line-based
// data file (Earth-orientation tables, and the file readers that follow them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "core/function_ref.hpp"
#include "core/result.hpp"

namespace velunor::core {

// Why a file could not be read as lines of UTF-8 text.
struct FileReadError {
    enum class Kind : std::uint8_t { Open, Read, InvalidUtf8, NotRegularFile, TooLarge };
    Kind kind = Kind::Open;
    std::error_code os_error;  // the system's error for Open and Read
    std::string detail;        // NotRegularFile: what the path is instead ("a FIFO", "a directory", ...)
    std::uint64_t limit = 0;   // TooLarge: the size limit in bytes
    std::uint64_t line = 0;    // InvalidUtf8: the line (1-based) holding the first invalid byte
    std::uint64_t offset = 0;  // InvalidUtf8: that byte's offset in the file

    // The system's message, "stream did not contain valid UTF-8", "not a regular file but {detail}"
    // or "larger than the limit of {limit} bytes".
    [[nodiscard]] std::string message() const;
};

// How a file is read. The defaults read whatever the path opens (a pipe or a device included);
// the reference files of the data directory are read with kDataFileReading.
struct LineReadOptions {
    // Refuse anything but a regular file (a symbolic link to one is fine). The file is opened
    // without blocking, so a FIFO without a writer is refused instead of waited on.
    bool regular_file_only = false;
    // Refuse a file larger than this many bytes, by its size and by what is actually read.
    std::optional<std::uint64_t> max_bytes;
    // Drop a UTF-8 byte-order mark at the start of the first line.
    bool skip_byte_order_mark = false;
    // End a line at a lone carriage return too (files written with classic Mac OS line ends), in
    // the lines handed over and in the line numbers of errors; a carriage return just before a
    // line feed still belongs to that line end.
    bool carriage_return_ends_line = false;
};

// The reference data files: regular files of at most 256 MiB (the largest published file is a few
// MiB), a leading byte-order mark ignored.
inline constexpr LineReadOptions kDataFileReading{true, std::uint64_t{256} << 20, true};

namespace detail {

// The non-template reader: `on_line` returns false to stop reading, which still counts as a success.
[[nodiscard]] Status<FileReadError> read_lines(const std::filesystem::path& path, std::size_t buffer_bytes,
                                               FunctionRef<void(std::optional<std::size_t>)> reserve,
                                               FunctionRef<bool(std::string_view)> on_line,
                                               const LineReadOptions& options = {});

}  // namespace detail

// Reads `path` through a buffer of `buffer_bytes`, handing each line to `on_line` without its line
// feed and a carriage return just before it (or without its lone carriage return, when `options`
// asks for that line end too); a last line without a line feed is still a line.
// `reserve` is called once before the first line with the file's size in bytes, or none when the
// file is not a regular file. `on_line` returns Status<E>: its first error stops the read and is
// returned as is. A line that is not valid UTF-8, a failure to open or read the file, or a file
// that `options` refuses, is returned as `to_error(FileReadError)`.
template <class Reserve, class OnLine, class ToError>
auto read_lines(const std::filesystem::path& path, std::size_t buffer_bytes, Reserve&& reserve, OnLine&& on_line,
                ToError&& to_error, const LineReadOptions& options = {})
    -> std::invoke_result_t<OnLine&, std::string_view> {
    using LineStatus = std::invoke_result_t<OnLine&, std::string_view>;
    std::optional<typename LineStatus::error_type> stopped;
    const auto line = [&](std::string_view text) {
        LineStatus status = on_line(text);
        if (status) return true;
        stopped.emplace(std::move(status).error());
        return false;
    };
    Status<FileReadError> read = detail::read_lines(path, buffer_bytes, reserve, line, options);
    if (!read) return Err{to_error(std::move(read).error())};
    if (stopped) return Err{std::move(*stopped)};
    return Unit{};
}

}  // namespace velunor::core
