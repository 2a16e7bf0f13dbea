#include "data/download_lock/download_lock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "core/host_lock.hpp"
#include "core/interrupt.hpp"
#include "core/io_error.hpp"
#include "core/log.hpp"
#include "core/posix_file.hpp"
#include "data/download_shutdown.hpp"

namespace velunor::data::download_lock {
namespace {

constexpr std::string_view kLogTarget = "velunor::data::download_lock";
constexpr auto kPollInterval = std::chrono::milliseconds(100);

// Open-file-description locks: the lock belongs to the open handle, so every claim conflicts
// with every other handle, whether it belongs to another thread of this process or to another
// process. (Classic fcntl locks belong to the process, so two threads would both "win"; flock
// locks belong to the handle too, but Linux emulates them with process-owned fcntl locks on NFS.)
// l_len 0 covers the file from offset 0 to any length it may ever reach.
int set_whole_file_lock(int fd, short type) noexcept {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    int result;
    do {
        result = ::fcntl(fd, F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    return result;
}

// The deadline of a wait on the monotonic clock; none when the sum cannot be represented.
std::optional<std::chrono::steady_clock::time_point> deadline_after(std::chrono::milliseconds wait) {
    const auto now = std::chrono::steady_clock::now();
    const auto room =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::time_point::max() - now);
    if (wait > room) return std::nullopt;
    return now + wait;
}

}  // namespace

DownloadClaim& DownloadClaim::operator=(DownloadClaim&& other) noexcept {
    if (this != &other) {
        const DownloadClaim previous(fd_);  // released at the end of this scope
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

DownloadClaim::~DownloadClaim() {
    if (fd_ < 0) return;
    // Unlocking may fail only when nothing is locked; closing the handle drops the lock anyway.
    (void)set_whole_file_lock(fd_, F_UNLCK);
    ::close(fd_);
}

std::filesystem::path lock_path(const std::filesystem::path& protected_file) {
    return core::sibling_path(protected_file, "." + core::file_name_text(protected_file).value_or("") + ".lock");
}

ClaimOutcome claim(const std::filesystem::path& protected_file, std::optional<std::chrono::milliseconds> wait) {
    const std::filesystem::path lock = lock_path(protected_file);
    // Never truncated: the lock file's content does not matter and another holder may have it open.
    core::UniqueFd file = core::open_file(lock, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (!file.valid()) {
        const core::IoError error = core::IoError::last_os_error();
        VELUNOR_LOG(log::Level::Debug, kLogTarget, "download claim unavailable for {} (cannot open {}): {}",
                    core::path_text(protected_file), core::path_text(lock), error.display());
        return {ClaimStatus::Unavailable, std::nullopt};
    }

    const std::optional<std::chrono::steady_clock::time_point> deadline =
        wait ? deadline_after(*wait) : std::nullopt;
    // Opened at the first wait: another holder may keep the claim for a whole download.
    std::optional<core::HostLockReleased> outside_host;
    for (;;) {
        if (set_whole_file_lock(file.get(), F_WRLCK) == 0) {
            return {ClaimStatus::Acquired, DownloadClaim(file.release())};
        }
        // EACCES and EAGAIN are the two answers POSIX allows for a conflicting lock.
        if (errno == EAGAIN || errno == EACCES) {
            // An exiting process waits for nobody's download (data/download_shutdown.hpp).
            if (!deadline || std::chrono::steady_clock::now() >= *deadline || download_shutdown::stop_requested()) {
                return {ClaimStatus::Busy, std::nullopt};
            }
            if (!outside_host) outside_host.emplace();
            // Ctrl-C of the caller ends the wait (the lock file closes on the way out).
            core::throw_if_interrupted();
            std::this_thread::sleep_for(kPollInterval);
            core::throw_if_interrupted();
            continue;
        }
        const core::IoError error = core::IoError::last_os_error();
        VELUNOR_LOG(log::Level::Debug, kLogTarget, "download claim unavailable for {} (locking {} failed): {}",
                    core::path_text(protected_file), core::path_text(lock), error.display());
        return {ClaimStatus::Unavailable, std::nullopt};
    }
}

void release(std::optional<DownloadClaim> claim) noexcept {
    // The claim's destructor unlocks and closes it at the end of this call.
    claim.reset();
}

}  // namespace velunor::data::download_lock
