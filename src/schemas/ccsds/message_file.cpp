/*
 * Moves whole text files between disk and memory through POSIX descriptors, turning failures into
 * FileAccess errors that hold the action, the path and a reason. Reading gathers blocks until end
 * of file and then checks the encoding; writing loops until the text is used up and then closes
 * explicitly. Both refuse a path with an embedded NUL before opening anything.
 */
#include "schemas/ccsds/message_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/io_error.hpp"
#include "core/posix_file.hpp"
#include "core/utf8_text.hpp"

namespace velunor::schemas::ccsds {
namespace {

// The path and the system's reason, so that a missing file reads as such and names itself.
CcsdsError file_failure(std::string_view action, const std::filesystem::path& path, std::string detail) {
    return FileAccess{std::string(action), path.string(), std::move(detail)};
}

CcsdsError os_failure(std::string_view action, const std::filesystem::path& path) {
    return file_failure(action, path, core::IoError::last_os_error().display());
}

// The system takes a path up to its first NUL byte: such a path would name another file.
bool names_another_file(const std::filesystem::path& path) {
    return path.native().find('\0') != std::string::npos;
}

CcsdsError nul_in_path(std::string_view action, const std::filesystem::path& path) {
    return file_failure(action, path, "file name contained an unexpected NUL byte");
}

}  // namespace

Result<std::string, CcsdsError> read_text_file(const std::filesystem::path& path) {
    if (names_another_file(path)) return Err{nul_in_path("read", path)};
    const core::UniqueFd file = core::open_file(path, O_RDONLY | O_CLOEXEC);
    if (!file.valid()) return Err{os_failure("read", path)};
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            // A signal arrived before any byte was transferred; the call is repeated, since
            // nothing was lost.
            if (errno == EINTR) continue;
            return Err{os_failure("read", path)};
        }
        if (count == 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    // Checked on the joined text, because a multi-byte character may straddle two blocks, with one
    // byte ending the first 65536 and the next starting the second.
    if (!core::is_valid_utf8(text)) return Err{file_failure("read", path, "stream did not contain valid UTF-8")};
    return text;
}

Status<CcsdsError> write_text_file(const std::filesystem::path& path, std::string_view text) {
    if (names_another_file(path)) return Err{nul_in_path("write", path)};
    core::UniqueFd file = core::open_file(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (!file.valid()) return Err{os_failure("write", path)};
    while (!text.empty()) {
        const ssize_t count = ::write(file.get(), text.data(), text.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return Err{os_failure("write", path)};
        }
        // One call may accept fewer bytes than offered, so the next turn continues from the first
        // unwritten byte.
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    // Closed here and not left to the destructor, because some file systems report a failed write
    // only at close and a destructor could not return it.
    if (file.reset() != 0) return Err{os_failure("write", path)};
    return Unit{};
}

}  // namespace velunor::schemas::ccsds
