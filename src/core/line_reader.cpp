#include "core/line_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "core/utf8_text.hpp"

namespace velunor::core {
namespace {

// Owns a file descriptor for the duration of one read.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    [[nodiscard]] int get() const noexcept { return fd_; }

private:
    int fd_;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

FileReadError os_failure(FileReadError::Kind kind) {
    return FileReadError{kind, std::error_code(errno, std::system_category()), {}, 0};
}

// What a path that is not a regular file names instead.
std::string file_type_text(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

FileReadError too_large(std::uint64_t limit) { return FileReadError{FileReadError::Kind::TooLarge, {}, {}, limit}; }

}  // namespace

std::string FileReadError::message() const {
    switch (kind) {
        case Kind::InvalidUtf8: return "stream did not contain valid UTF-8";
        case Kind::NotRegularFile: return "not a regular file but " + detail;
        case Kind::TooLarge: return "larger than the limit of " + std::to_string(limit) + " bytes";
        case Kind::Open:
        case Kind::Read: break;
    }
    return os_error.message();
}

namespace detail {

Status<FileReadError> read_lines(const std::filesystem::path& path, std::size_t buffer_bytes,
                                 FunctionRef<void(std::optional<std::size_t>)> reserve,
                                 FunctionRef<bool(std::string_view)> on_line, const LineReadOptions& options) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer; the file type is learnt only after
    // the open, so a reader that must not wait opens every path without blocking.
    const int flags = O_RDONLY | O_CLOEXEC | (options.regular_file_only ? O_NONBLOCK | O_NOCTTY : 0);
    int fd;
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    FileHandle file(fd);
    if (file.get() < 0) return Err{os_failure(FileReadError::Kind::Open)};
    struct stat info {};
    const bool known = ::fstat(file.get(), &info) == 0;
    const bool regular = known && S_ISREG(info.st_mode);
    if (options.regular_file_only) {
        if (!known) return Err{os_failure(FileReadError::Kind::Open)};
        if (!regular) {
            return Err{FileReadError{FileReadError::Kind::NotRegularFile, {}, file_type_text(info.st_mode), 0}};
        }
        // Reads of a regular file never block; the flag only mattered for the open.
        const int status = ::fcntl(file.get(), F_GETFL);
        if (status >= 0) static_cast<void>(::fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK));
    }
    if (options.max_bytes && regular && static_cast<std::uint64_t>(info.st_size) > *options.max_bytes) {
        return Err{too_large(*options.max_bytes)};
    }
    reserve(regular ? std::optional<std::size_t>(static_cast<std::size_t>(info.st_size)) : std::nullopt);

    // A zero-byte buffer would read as an empty file.
    std::vector<char> buffer(std::max<std::size_t>(buffer_bytes, 1));
    std::string pending;  // a line split across reads
    bool stopped = false;
    bool first_line = true;
    std::uint64_t total_bytes = 0;
    std::uint64_t line_number = 0;
    std::uint64_t line_offset = 0;  // where the line being delivered starts in the file
    // Takes the text up to one line feed: one line, or several when lone carriage returns end lines.
    const auto deliver = [&](std::string_view text) -> Status<FileReadError> {
        std::uint64_t at = line_offset;  // where the line being handed over starts in the file
        line_offset += text.size() + 1;  // the text and its line feed
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (first_line && options.skip_byte_order_mark && text.starts_with(kByteOrderMark)) {
            text.remove_prefix(kByteOrderMark.size());
            at += kByteOrderMark.size();
        }
        first_line = false;
        while (true) {
            const std::size_t end =
                options.carriage_return_ends_line ? text.find('\r') : std::string_view::npos;
            const std::string_view line = text.substr(0, end);
            ++line_number;
            if (const std::optional<std::size_t> bad = first_invalid_utf8(line)) {
                return Err{FileReadError{FileReadError::Kind::InvalidUtf8, {}, {}, 0, line_number, at + *bad}};
            }
            stopped = !on_line(line);
            if (stopped || end == std::string_view::npos) return Unit{};
            at += end + 1;
            text.remove_prefix(end + 1);
        }
    };
    while (!stopped) {
        const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return Err{os_failure(FileReadError::Kind::Read)};
        }
        if (count == 0) break;
        // A file that grows while it is read is held to the same limit as its size.
        total_bytes += static_cast<std::uint64_t>(count);
        if (options.max_bytes && total_bytes > *options.max_bytes) return Err{too_large(*options.max_bytes)};
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(count));
        while (!stopped) {
            const std::size_t end = chunk.find('\n');
            if (end == std::string_view::npos) {
                pending.append(chunk);
                break;
            }
            Status<FileReadError> status = Unit{};
            if (pending.empty()) {
                status = deliver(chunk.substr(0, end));
            } else {
                pending.append(chunk.substr(0, end));
                status = deliver(pending);
                pending.clear();
            }
            if (!status) return status;
            chunk.remove_prefix(end + 1);
        }
    }
    if (!stopped && !pending.empty()) return deliver(pending);
    return Unit{};
}

}  // namespace detail
}  // namespace velunor::core
