#include "eop/eop_tables.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/data_directory.hpp"

namespace velunor::eop {
namespace {

constexpr std::size_t kFinalsBufferBytes = std::size_t{1} << 20;
constexpr std::size_t kLeapSecondBufferBytes = 8 * 1024;

bool is_valid_utf8(std::string_view text) noexcept {
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < text.size()) {
        const unsigned char b = byte(i);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xbf;
        if (b >= 0xc2 && b <= 0xdf) {
            length = 2;
        } else if (b >= 0xe0 && b <= 0xef) {
            length = 3;
            if (b == 0xe0) low = 0xa0;       // no overlong forms
            if (b == 0xed) high = 0x9f;      // no surrogates
        } else if (b >= 0xf0 && b <= 0xf4) {
            length = 4;
            if (b == 0xf0) low = 0x90;
            if (b == 0xf4) high = 0x8f;      // nothing above U+10FFFF
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        if (byte(i + 1) < low || byte(i + 1) > high) return false;
        for (std::size_t k = 2; k < length; ++k) {
            if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return false;
        }
        i += length;
    }
    return true;
}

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

// Reads `path` line by line through a buffer of `buffer_bytes`, handing each line (without its
// line feed and a carriage return before it) to `on_line`, which returns Status<EopError>.
// `reserve` receives the file size in bytes, or none when it cannot be learned.
template <class Reserve, class OnLine>
Status<EopError> read_lines(const std::filesystem::path& path, std::string_view file_name, std::size_t buffer_bytes,
                            Reserve&& reserve, OnLine&& on_line) {
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return Err{EopError::data_file_unavailable(file_name, path, std::error_code(errno, std::system_category()))};
    }
    struct stat info {};
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode)) {
        reserve(std::optional<std::size_t>(static_cast<std::size_t>(info.st_size)));
    } else {
        reserve(std::optional<std::size_t>{});
    }

    std::vector<char> buffer(buffer_bytes);
    std::string pending;  // a line split across two reads
    const auto deliver = [&](std::string_view line) -> Status<EopError> {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!is_valid_utf8(line)) {
            return Err{EopError::data_file_unavailable(file_name, path, "stream did not contain valid UTF-8")};
        }
        return on_line(line);
    };
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return Err{
                EopError::data_file_unavailable(file_name, path, std::error_code(errno, std::system_category()))};
        }
        if (count == 0) break;
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(count));
        for (;;) {
            const std::size_t end = chunk.find('\n');
            if (end == std::string_view::npos) {
                pending.append(chunk);
                break;
            }
            Status<EopError> status = Unit{};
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
    if (!pending.empty()) return deliver(pending);
    return Unit{};
}

std::size_t finals_reserve(std::optional<std::size_t> file_bytes) {
    return file_bytes ? std::max<std::size_t>(1024, *file_bytes / 185) : 4096;
}

template <class Table, class Read>
Result<const Table*, EopError> load_once(TableCell<Table>& cell, std::string_view file_name, Read&& read) {
    return cell.get_or_load([&] { return read(data_file_path(file_name), file_name); },
                            [&] { data::record_table_loaded(file_name, std::chrono::system_clock::now()); });
}

// The process-wide cells are created on first use and deliberately never destroyed: threads that
// are still running while the process exits (background refreshes, worker pools) may read a table
// after static destructors have run.
template <class Table>
TableCell<Table>& process_cell() {
    static TableCell<Table>* const cell = std::make_unique<TableCell<Table>>().release();
    return *cell;
}

}  // namespace

std::filesystem::path data_file_path(std::string_view file_name) {
    std::filesystem::path directory;
    if (const char* value = std::getenv("VELUNOR_ASSET_DIRECTORY")) {
        directory = value;
    } else if (const char* value = std::getenv("VELUNOR_DATA_DIR")) {
        directory = value;
    } else {
        directory = data::resolve_data_dir();
    }
    return directory / std::filesystem::path(file_name);
}

Result<Finals1980, EopError> read_finals_1980_file(const std::filesystem::path& path, std::string_view file_name) {
    std::optional<finals_1980::TableBuilder> builder;
    const auto reserve = [&](std::optional<std::size_t> bytes) { builder.emplace(finals_reserve(bytes)); };
    const auto add = [&](std::string_view line) { return builder->add_line(line); };
    if (auto status = read_lines(path, file_name, kFinalsBufferBytes, reserve, add); !status) {
        return Err{std::move(status).error()};
    }
    return std::move(*builder).finish();
}

Result<Finals2000, EopError> read_finals_2000_file(const std::filesystem::path& path, std::string_view file_name) {
    std::optional<finals_2000::TableBuilder> builder;
    const auto reserve = [&](std::optional<std::size_t> bytes) { builder.emplace(finals_reserve(bytes)); };
    const auto add = [&](std::string_view line) { return builder->add_line(line); };
    if (auto status = read_lines(path, file_name, kFinalsBufferBytes, reserve, add); !status) {
        return Err{std::move(status).error()};
    }
    return std::move(*builder).finish();
}

Result<LeapSecondTable, EopError> read_leap_second_file(const std::filesystem::path& path,
                                                        std::string_view file_name) {
    leap_seconds::TableBuilder builder;
    const auto reserve = [](std::optional<std::size_t>) {};  // the table grows as rows arrive
    const auto add = [&](std::string_view line) -> Status<EopError> {
        builder.add_line(line);
        return Unit{};
    };
    if (auto status = read_lines(path, file_name, kLeapSecondBufferBytes, reserve, add); !status) {
        return Err{std::move(status).error()};
    }
    return std::move(builder).finish();
}

Result<const Finals1980*, EopError> finals_1980_table() {
    return load_once(process_cell<Finals1980>(), kFinals1980FileName,
                     [](const std::filesystem::path& path, std::string_view name) {
                         return read_finals_1980_file(path, name);
                     });
}

Result<const Finals2000*, EopError> finals_2000_table() {
    return load_once(process_cell<Finals2000>(), kFinals2000FileName,
                     [](const std::filesystem::path& path, std::string_view name) {
                         return read_finals_2000_file(path, name);
                     });
}

Result<const LeapSecondTable*, EopError> leap_second_table() {
    return load_once(process_cell<LeapSecondTable>(), kLeapSecondsFileName,
                     [](const std::filesystem::path& path, std::string_view name) {
                         return read_leap_second_file(path, name);
                     });
}

const LeapSecondTable* loaded_leap_second_table() noexcept { return process_cell<LeapSecondTable>().peek(); }

}  // namespace velunor::eop
