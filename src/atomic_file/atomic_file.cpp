#include "atomic_file/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

#include "core/log.hpp"
#include "core/posix_file.hpp"
#include "core/utf8_text.hpp"
#include "core/uuid.hpp"

namespace velunor::atomic_file {
namespace {

constexpr std::string_view kLogTarget = "velunor::atomic_file";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr auto kOrphanAge = std::chrono::seconds(3600);

std::atomic<std::uint64_t> g_temp_sequence{0};

// The target's last component as the temporaries name it.
std::string target_name(const std::filesystem::path& target) {
    return core::file_name_text(target).value_or("velunor");
}

void remove_quietly(const std::filesystem::path& path) noexcept { (void)::unlink(path.c_str()); }

// Writes the whole buffer; a write interrupted before it transferred anything is repeated.
Status<core::IoError> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return Err(core::IoError::last_os_error());
        }
        if (count == 0) return Err(core::IoError::other("failed to write whole buffer"));
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return Unit{};
}

enum class Durability : std::uint8_t { Plain, Durable };

Status<core::IoError> replace(const std::filesystem::path& target, std::string_view bytes, Durability durability) {
    remove_orphaned_temps(target);
    const std::filesystem::path tmp = temp_path(target);

    const bool durable = durability == Durability::Durable;
    // The plain writer may reuse a name; the durable one insists on a file of its own.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (durable ? O_EXCL : O_TRUNC);
    core::UniqueFd file = core::open_file(tmp, flags, 0666);
    // Nothing is deleted when the open fails: either nothing was created, or (for the exclusive
    // create) the file of that name belongs to another writer.
    if (!file.valid()) return Err(core::IoError::last_os_error());

    const auto fail = [&](core::IoError error) -> Status<core::IoError> {
        file.reset();
        remove_quietly(tmp);
        return Err(std::move(error));
    };
    if (auto written = write_all(file.get(), bytes); !written) return fail(std::move(written).error());
    if (durable && ::fsync(file.get()) != 0) return fail(core::IoError::last_os_error());
    // A network file system may report a failed delayed write only here; EINTR still closed the
    // descriptor and lost nothing.
    if (file.reset() != 0 && errno != EINTR) return fail(core::IoError::last_os_error());

    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const core::IoError error = core::IoError::last_os_error();
        remove_quietly(tmp);
        return Err(error);
    }

    if (durable) {
        // The rename itself lives in the directory: flushing the directory makes the new name
        // survive a power loss too. The target is already replaced and visible at this point, so a
        // file system that cannot flush directories does not turn the write into a failure.
        const core::UniqueFd directory =
            core::open_file(core::containing_directory(target), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory.valid()) (void)::fsync(directory.get());
    }
    return Unit{};
}

}  // namespace

std::filesystem::path temp_path(const std::filesystem::path& target) {
    const std::uint64_t sequence = g_temp_sequence.fetch_add(1, std::memory_order_relaxed);
    std::string name = ".";
    name += target_name(target);
    name += '.';
    name += std::to_string(::getpid());
    name += '.';
    name += std::to_string(sequence);
    name += '.';
    name += core::random_uuid();
    name += kTempSuffix;
    return core::sibling_path(target, name);
}

void remove_orphaned_temps(const std::filesystem::path& target) {
    const std::string prefix = "." + target_name(target) + ".";
    const std::filesystem::path directory = core::containing_directory(target);

    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return;
    const int directory_fd = ::dirfd(listing);
    const auto now = std::chrono::system_clock::now();
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name.size() < prefix.size() || !name.starts_with(prefix) || !name.ends_with(kTempSuffix)) continue;
        if (!core::is_valid_utf8(name)) continue;
        struct stat info {};
        if (::fstatat(directory_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const auto modified = core::modification_time(info);
        if (modified > now || now - modified < kOrphanAge) continue;
        if (::unlinkat(directory_fd, entry->d_name, 0) != 0) continue;
        VELUNOR_LOG(log::Level::Info, kLogTarget, "removed orphaned temp file {}",
                    core::path_text(directory / std::filesystem::path(std::string(name))));
    }
    ::closedir(listing);
}

Status<core::IoError> write(const std::filesystem::path& target, std::string_view bytes) {
    return replace(target, bytes, Durability::Plain);
}

Status<core::IoError> write_durable(const std::filesystem::path& target, std::string_view bytes) {
    return replace(target, bytes, Durability::Durable);
}

}  // namespace velunor::atomic_file
