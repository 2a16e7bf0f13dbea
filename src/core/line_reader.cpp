#include "core/line_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

FileReadError os_failure(FileReadError::Kind kind) {
    return FileReadError{kind, std::error_code(errno, std::system_category())};
}

}  // namespace

std::string FileReadError::message() const {
    if (kind == Kind::InvalidUtf8) return "stream did not contain valid UTF-8";
    return os_error.message();
}

namespace detail {

Status<FileReadError> read_lines(const std::filesystem::path& path, std::size_t buffer_bytes,
                                 FunctionRef<void(std::optional<std::size_t>)> reserve,
                                 FunctionRef<bool(std::string_view)> on_line) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    FileHandle file(fd);
    if (file.get() < 0) return Err{os_failure(FileReadError::Kind::Open)};
    struct stat info {};
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode)) {
        reserve(static_cast<std::size_t>(info.st_size));
    } else {
        reserve(std::nullopt);
    }

    // A zero-byte buffer would read as an empty file.
    std::vector<char> buffer(std::max<std::size_t>(buffer_bytes, 1));
    std::string pending;  // a line split across reads
    bool stopped = false;
    const auto deliver = [&](std::string_view line) -> Status<FileReadError> {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!is_valid_utf8(line)) return Err{FileReadError{FileReadError::Kind::InvalidUtf8, {}}};
        stopped = !on_line(line);
        return Unit{};
    };
    while (!stopped) {
        const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return Err{os_failure(FileReadError::Kind::Read)};
        }
        if (count == 0) break;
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
