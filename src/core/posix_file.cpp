/*
 * Wraps the POSIX open, close and stat calls and takes paths apart by their text alone, without
 * asking the file system. One helper finds a path's last real name and its offset; the file-name,
 * sibling and directory functions build on it, each with its own answer when there is no name.
 * System call failures come back as values: a negative descriptor, close's result, or an error
 * number in the file version.
 */
#include "core/posix_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "core/utf8_text.hpp"

namespace velunor::core {
namespace {

// The last component of a path's text and where it starts: "." components and trailing
// separators are skipped; an empty result means the path ends in no name.
struct LastComponent {
    std::string_view name;
    std::size_t start = 0;  // offset of `name` in the text
    bool present = false;
};

// Scans from the end, dropping separators and "." until a name is left. For "a/b/./" the end moves
// from 6 to 5, "." at 4 is skipped, and "b" is returned with start 2. The name is a view into
// `text`, which must outlive it.
LastComponent last_component(std::string_view text) noexcept {
    std::size_t end = text.size();
    while (end > 0) {
        while (end > 0 && text[end - 1] == '/') --end;
        if (end == 0) break;
        const std::size_t slash = text.rfind('/', end - 1);
        const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        const std::string_view name = text.substr(start, end - start);
        if (name == ".") {
            end = start;
            continue;
        }
        // What ".." refers to depends on the directories and links before it, so the text alone
        // gives no name.
        if (name == "..") return {};
        return {name, start, true};
    }
    return {};
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int UniqueFd::release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

int UniqueFd::reset() noexcept {
    if (fd_ < 0) return 0;
    // Linux frees the descriptor even when close reports EINTR, so it is never retried.
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
}

UniqueFd open_file(const std::filesystem::path& path, int flags, mode_t mode) noexcept {
    int fd;
    do {
        fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::optional<std::string> file_name_text(const std::filesystem::path& path) {
    const LastComponent last = last_component(path.native());
    if (!last.present) return std::nullopt;
    return lossy_utf8(last.name);
}

std::filesystem::path sibling_path(const std::filesystem::path& path, std::string_view name) {
    const std::string& text = path.native();
    const LastComponent last = last_component(text);
    // With no name to replace, as for "/" or "a/..", the new name goes inside the path.
    if (!last.present) return path / std::filesystem::path(std::string(name));
    std::string sibling = text.substr(0, last.start);
    sibling += name;
    return std::filesystem::path(std::move(sibling));
}

std::filesystem::path containing_directory(const std::filesystem::path& path) {
    const std::string& text = path.native();
    const LastComponent last = last_component(text);
    if (!last.present) return path.empty() ? std::filesystem::path(".") : path;
    if (last.start == 0) return std::filesystem::path(".");
    // The separator is kept, so "/file" gives "/" rather than an empty path.
    return std::filesystem::path(text.substr(0, last.start));
}

std::chrono::system_clock::time_point modification_time(const struct stat& info) noexcept {
    using Clock = std::chrono::system_clock;
    using Rep = Clock::duration::rep;
    constexpr Rep kPerSecond = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)).count();
    // One second is held back so that adding the sub-second part below cannot overflow; times
    // beyond the range are clamped to the clock's ends.
    constexpr Rep kMaxSeconds = std::numeric_limits<Rep>::max() / kPerSecond - 1;
    const auto seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    if (seconds > kMaxSeconds) return Clock::time_point::max();
    if (seconds < -kMaxSeconds) return Clock::time_point::min();
    const auto sub_second = std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(info.st_mtim.tv_nsec));
    return Clock::time_point(Clock::duration(seconds * kPerSecond) + sub_second);
}

FileVersion file_version(const std::filesystem::path& path) noexcept {
    struct stat info {};
    FileVersion version;
    if (::stat(path.c_str(), &info) != 0) {
        // Zero has to mean success, so a failed stat always stores a nonzero error.
        version.stat_error = errno != 0 ? errno : EIO;
        return version;
    }
    version.device = info.st_dev;
    version.inode = info.st_ino;
    version.size = info.st_size;
    version.modified_seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    version.modified_nanoseconds = info.st_mtim.tv_nsec;
    // The change time also moves when a file's modification time is set back by hand.
    version.changed_seconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
    version.changed_nanoseconds = info.st_ctim.tv_nsec;
    return version;
}

}  // namespace velunor::core
