// Download claims: lock files beside the protected file, contention between handles of one
// process and between processes, and the degraded (unavailable) cases.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <latch>
#include <mutex>
#include <sstream>
#include <thread>

#include "data/download_lock/download_lock.hpp"
#include "fresh_process.hpp"
#include "host_lock_stand_in.hpp"
#include "scratch_dir.hpp"

namespace velunor::data::download_lock {
namespace {
namespace test_data_download_lock {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using velunor::testing::ScratchDir;

using velunor::testing::read_file;

TEST(DownloadLock, LockPathSitsBesideTheProtectedFile) {
    const std::pair<fs::path, fs::path> cases[] = {
        {"/data/finals.1980", "/data/.finals.1980.lock"},
        {"/data/.finals.1980.http.json", "/data/..finals.1980.http.json.lock"},
        {"finals.1980", ".finals.1980.lock"},
        {"/data/\xFE.txt", "/data/.\xEF\xBF\xBD.txt.lock"},
    };
    for (const auto& [file, lock] : cases) EXPECT_EQ(lock_path(file), lock) << file;
}

// The first claim creates the lock file; it survives the release, keeps whatever it holds, and
// the next claim reuses it.
TEST(DownloadLock, LockFileOutlivesClaimsAndIsNeverTruncated) {
    ScratchDir dir;
    const fs::path file = dir.path() / "finals.1980";
    ClaimOutcome first = claim(file, std::nullopt);
    ASSERT_EQ(first.status, ClaimStatus::Acquired);
    ASSERT_TRUE(first.claim.has_value());
    EXPECT_TRUE(fs::is_regular_file(dir.path() / ".finals.1980.lock"));
    EXPECT_FALSE(fs::exists(file));  // the protected file is not touched
    release(std::move(first.claim));

    dir.write(".finals.1980.lock", "anything");
    ClaimOutcome second = claim(file, std::nullopt);
    EXPECT_EQ(second.status, ClaimStatus::Acquired);
    release(std::move(second.claim));
    EXPECT_EQ(read_file(dir.path() / ".finals.1980.lock"), "anything");
    release(std::nullopt);  // an absent claim is nothing to release
}

// The lock belongs to the handle: a second claim conflicts from the same thread and from another
// thread, and succeeds once the first is released (explicitly or by destruction).
TEST(DownloadLock, HandlesOfOneProcessConflict) {
    ScratchDir dir;
    const fs::path file = dir.path() / "finals.1980";
    ClaimOutcome held = claim(file, std::nullopt);
    ASSERT_EQ(held.status, ClaimStatus::Acquired);

    const ClaimOutcome same_thread = claim(file, std::nullopt);
    EXPECT_EQ(same_thread.status, ClaimStatus::Busy);
    EXPECT_FALSE(same_thread.claim.has_value());
    ClaimStatus other_thread = ClaimStatus::Acquired;
    std::thread([&] { other_thread = claim(file, std::nullopt).status; }).join();
    EXPECT_EQ(other_thread, ClaimStatus::Busy);
    // Another file's claim is independent.
    EXPECT_EQ(claim(dir.path() / "finals.2000", std::nullopt).status, ClaimStatus::Acquired);

    { const DownloadClaim dropped = std::move(*held.claim); }
    ClaimOutcome again = claim(file, std::nullopt);
    EXPECT_EQ(again.status, ClaimStatus::Acquired);
    release(std::move(again.claim));
}

// With a wait, a claim polls until the holder lets go, or gives up as busy at the deadline.
TEST(DownloadLock, WaitingClaimTakesOverAfterRelease) {
    ScratchDir dir;
    const fs::path file = dir.path() / "finals.1980";
    ClaimOutcome held = claim(file, std::nullopt);
    ASSERT_EQ(held.status, ClaimStatus::Acquired);

    EXPECT_EQ(claim(file, milliseconds(250)).status, ClaimStatus::Busy);
    std::thread holder([owned = std::move(held.claim)]() mutable {
        std::this_thread::sleep_for(milliseconds(300));
        release(std::move(owned));
    });
    ClaimOutcome waited = claim(file, milliseconds(20'000));
    holder.join();
    EXPECT_EQ(waited.status, ClaimStatus::Acquired);
    // A wait too long for the clock behaves as a single attempt.
    EXPECT_EQ(claim(file, milliseconds::max()).status, ClaimStatus::Busy);
}

// A claim that has to wait polls outside the host lock: here the holder lets go only once it has
// had the host lock, as a downloading thread that logs must.
std::string waiting_claim_gives_up_the_host_lock() {
    core::install_host_lock_hooks(&testing::kHostHooks);
    ScratchDir dir;
    const fs::path file = dir.path() / "finals.1980";
    return testing::wait_during_hold(
        [&](std::latch& held) {
            ClaimOutcome holder = claim(file, std::nullopt);
            held.count_down();
            { const std::lock_guard host(testing::g_host); }
            release(std::move(holder.claim));
        },
        [&]() -> std::string {
            return claim(file, milliseconds(5'000)).status == ClaimStatus::Acquired ? "" : "the claim stayed busy";
        });
}

TEST(DownloadLock, WaitingClaimGivesUpTheHostLock) { EXPECT_IN_FRESH_PROCESS(waiting_claim_gives_up_the_host_lock); }

// Another process holds the claim: this one sees Busy; once the holder is killed, the operating
// system drops its lock and a waiting claim here succeeds.
TEST(DownloadLock, ProcessesConflictAndADeadHolderBlocksNobody) {
    ScratchDir dir;
    const fs::path file = dir.path() / "finals.1980";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ClaimOutcome held = claim(file, std::nullopt);
        const char status = held.status == ClaimStatus::Acquired ? 'A' : 'x';
        (void)!::write(ready[1], &status, 1);
        for (;;) ::pause();  // holds the claim until killed
    }
    ::close(ready[1]);
    char status = 0;
    ASSERT_EQ(::read(ready[0], &status, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(status, 'A');

    EXPECT_EQ(claim(file, std::nullopt).status, ClaimStatus::Busy);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int wait_status = 0;
    ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(wait_status));
    ClaimOutcome after = claim(file, milliseconds(20'000));
    EXPECT_EQ(after.status, ClaimStatus::Acquired);
}

// A lock file that cannot be opened for writing (here a directory of that name, which refuses
// even a privileged process, or a missing directory) degrades to Unavailable with a debug record.
TEST(DownloadLock, UnusableLockFileIsUnavailable) {
    EXPECT_IN_FRESH_PROCESS([] {
        const auto& recorder = velunor::testing::install_log_recorder();
        ScratchDir dir;
        const fs::path file = dir.path() / "finals.1980";
        fs::create_directory(dir.path() / ".finals.1980.lock");
        const fs::path orphan = dir.path() / "missing" / "sun.441";
        std::string failure;
        if (claim(file, milliseconds(1000)).status != ClaimStatus::Unavailable) failure += "directory: claimed\n";
        if (claim(orphan, std::nullopt).status != ClaimStatus::Unavailable) failure += "missing: claimed\n";
        const std::string prefix = "DEBUG velunor::data::download_lock: download claim unavailable for ";
        failure += velunor::testing::compare_records(
            recorder.records(),
            {prefix + file.string() + " (cannot open " + (dir.path() / ".finals.1980.lock").string() +
                 "): Is a directory",
             prefix + orphan.string() + " (cannot open " + (dir.path() / "missing" / ".sun.441.lock").string() +
                 "): No such file or directory"});
        return failure;
    });
}

}  // namespace test_data_download_lock
}  // namespace
}  // namespace velunor::data::download_lock
