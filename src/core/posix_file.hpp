// The small POSIX layer under the managed-data-file code: an owned file descriptor, path texts
// and the names of files that live beside another file (temporaries, locks, cache state), and
// file times as wall-clock instants.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velunor::core {

// Owns an open file descriptor and closes it on destruction (-1 owns nothing).
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    [[nodiscard]] int get() const noexcept { return fd_; }
    [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }
    // Gives up ownership without closing.
    [[nodiscard]] int release() noexcept;
    // Closes the descriptor; returns 0 or -1 with errno set, like close(2).
    int reset() noexcept;

private:
    int fd_ = -1;
};

// open(2), retried while a signal interrupts it.
[[nodiscard]] UniqueFd open_file(const std::filesystem::path& path, int flags, mode_t mode = 0) noexcept;

// The path as text, with every invalid UTF-8 sequence replaced by U+FFFD.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

// The path's last component as text (invalid sequences replaced by U+FFFD); none when the path
// ends in no name: empty, a root, "." or "..". Redundant separators and "." components are
// ignored, so "data/finals.1980/" and "data/finals.1980/." both end in "finals.1980".
[[nodiscard]] std::optional<std::string> file_name_text(const std::filesystem::path& path);

// The path with its last component replaced by `name`; a path that ends in no name gets `name`
// appended instead.
[[nodiscard]] std::filesystem::path sibling_path(const std::filesystem::path& path, std::string_view name);

// The directory that holds the path's last component ("." for a bare name); the path itself
// when it ends in no name.
[[nodiscard]] std::filesystem::path containing_directory(const std::filesystem::path& path);

// The last-write time of a stat result, to the nanosecond; times beyond the clock's range
// saturate at its ends.
[[nodiscard]] std::chrono::system_clock::time_point modification_time(const struct stat& info) noexcept;

// What a path names at one moment, as far as a reader that remembers a failed read needs to know:
// nothing (with the reason), or a file with its identity, size and change times. Two versions are
// equal when nothing about the file changed in between; replacing the file, writing to it,
// creating or removing it all give a different version.
struct FileVersion {
    int stat_error = 0;  // errno of a failed stat (ENOENT when nothing is there); 0 when the rest is set
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_seconds = 0;
    long modified_nanoseconds = 0;
    std::int64_t changed_seconds = 0;  // status change: also moves when the last-write time is set back
    long changed_nanoseconds = 0;

    bool operator==(const FileVersion&) const = default;
};

// stat(2) of the path, following symbolic links.
[[nodiscard]] FileVersion file_version(const std::filesystem::path& path) noexcept;

}  // namespace velunor::core
