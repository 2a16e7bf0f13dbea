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
    enum class Kind : std::uint8_t { Open, Read, InvalidUtf8 };
    Kind kind = Kind::Open;
    std::error_code os_error;  // the system's error for Open and Read

    // The system's message, or "stream did not contain valid UTF-8".
    [[nodiscard]] std::string message() const;
};

namespace detail {

// The non-template reader: `on_line` returns false to stop reading, which still counts as a success.
[[nodiscard]] Status<FileReadError> read_lines(const std::filesystem::path& path, std::size_t buffer_bytes,
                                               FunctionRef<void(std::optional<std::size_t>)> reserve,
                                               FunctionRef<bool(std::string_view)> on_line);

}  // namespace detail

// Reads `path` through a buffer of `buffer_bytes`, handing each line to `on_line` without its line
// feed and a carriage return just before it; a last line without a line feed is still a line.
// `reserve` is called once before the first line with the file's size in bytes, or none when the
// file is not a regular file. `on_line` returns Status<E>: its first error stops the read and is
// returned as is. A line that is not valid UTF-8, or a failure to open or read the file, is
// returned as `to_error(FileReadError)`.
template <class Reserve, class OnLine, class ToError>
auto read_lines(const std::filesystem::path& path, std::size_t buffer_bytes, Reserve&& reserve, OnLine&& on_line,
                ToError&& to_error) -> std::invoke_result_t<OnLine&, std::string_view> {
    using LineStatus = std::invoke_result_t<OnLine&, std::string_view>;
    std::optional<typename LineStatus::error_type> stopped;
    const auto line = [&](std::string_view text) {
        LineStatus status = on_line(text);
        if (status) return true;
        stopped.emplace(std::move(status).error());
        return false;
    };
    Status<FileReadError> read = detail::read_lines(path, buffer_bytes, reserve, line);
    if (!read) return Err{to_error(std::move(read).error())};
    if (stopped) return Err{std::move(*stopped)};
    return Unit{};
}

}  // namespace velunor::core
