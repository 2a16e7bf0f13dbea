// Cross-process download claims: an exclusive advisory lock on ".{name}.lock" beside the file a
// download protects. The lock belongs to the open handle, so two threads of one process contend
// exactly as two processes do, and the operating system drops it when the holder dies. A claim is
// never fatal: a lock file that cannot be used degrades to an unlocked download.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

namespace velunor::data::download_lock {

// An open lock-file handle holding the exclusive lock; released (unlocked and closed) by
// release() or when destroyed.
class DownloadClaim {
public:
    explicit DownloadClaim(int fd) noexcept : fd_(fd) {}
    DownloadClaim(DownloadClaim&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    DownloadClaim& operator=(DownloadClaim&& other) noexcept;
    DownloadClaim(const DownloadClaim&) = delete;
    DownloadClaim& operator=(const DownloadClaim&) = delete;
    ~DownloadClaim();

    [[nodiscard]] int fd() const noexcept { return fd_; }

private:
    int fd_;
};

enum class ClaimStatus : unsigned char {
    Acquired,     // the claim is held
    Busy,         // another handle holds it (after the wait, when one was given)
    Unavailable,  // the lock file cannot be opened or locked
};

struct ClaimOutcome {
    ClaimStatus status;
    std::optional<DownloadClaim> claim;  // present exactly when Acquired
};

// The lock file's path: the protected file's last component replaced by ".{name}.lock".
[[nodiscard]] std::filesystem::path lock_path(const std::filesystem::path& protected_file);

// Takes the claim: a single attempt without `wait`, else polls every 100 ms until the wait ends
// (or the process is exiting: Busy then). Failures to open or lock are logged at debug on
// `velunor::data::download_lock`.
[[nodiscard]] ClaimOutcome claim(const std::filesystem::path& protected_file,
                                 std::optional<std::chrono::milliseconds> wait);

// Unlocks and closes a present claim; never fails.
void release(std::optional<DownloadClaim> claim) noexcept;

// The wait every caller passes.
inline constexpr std::chrono::milliseconds kClaimWait{200'000};

}  // namespace velunor::data::download_lock
