// The ensure driver: the one way a managed reference file reaches the data directory. A missing
// file (or any file, when an update is forced) is downloaded before the call returns; a present,
// stale file is refreshed on a detached thread or before returning; a fresh one is used as it is.
// Downloads of one file contend through the cross-process download claim; the exchange itself is
// http_cache::conditional_fetch. Log target `velunor::data`.
//
// Usage, for one file or for several sharing one client:
//   data::ClientSlot slot;
//   auto path = data::ensure_file(slot, *data::find_managed_file("finals.1980"), false,
//                                 data::auto_update_enabled(), data::DataRefreshMode::Background);
// ensure_file may run on many threads at once with one shared slot.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/result.hpp"
#include "data/data_file_error.hpp"
#include "data/data_refresh_mode.hpp"
#include "data/download_lock/download_lock.hpp"
#include "data/download_shutdown.hpp"
#include "data/http_cache/http_client.hpp"
#include "data/managed_files.hpp"

namespace velunor::data {

// Makes the file present in the data directory and returns its path. The slot is asked for its
// client only when a download is needed. Errors: the directory cannot be created or the legacy
// tai-utc.txt cannot be copied (Io); a download is needed and the client cannot be built
// (DownloadFailed with an empty URL); no file is present after a failed download, or the file is
// missing and no download URL is configured (RequiredUnavailable, then with `unset_url_env` and
// nothing fetched or written). Every other failure is logged and the present file's path returned.
[[nodiscard]] Result<std::filesystem::path, DataFileError> ensure_file(ClientSlot& slot, const ManagedFile& file,
                                                                       bool force_update, bool auto_update,
                                                                       DataRefreshMode refresh_mode);

// The work a detached background refresh owns: its place among the work an exiting process waits
// for (taken before the thread starts, given up last), the download claim (when one was acquired),
// the file's path and row, and its own reference to the client. Dropping it releases the claim.
struct BackgroundRefresh {
    download_shutdown::Activity activity;
    std::optional<download_lock::DownloadClaim> claim;
    std::filesystem::path path;
    ManagedFile file;
    std::shared_ptr<const HttpClient> client;
};

// The body of the background refresh thread: one conditional fetch, its failure logged, then the
// claim released. An exiting process stops it early (data/download_shutdown.hpp). Never throws.
void run_background_refresh(BackgroundRefresh work) noexcept;

}  // namespace velunor::data

namespace velunor::data::download_lock {

// The refresh gate's answer: proceed (holding the claim when it was acquired, unlocked when the
// lock file could not be used or another holder was waited out) or skip. Dropping it releases
// the claim.
struct RefreshGate {
    enum class Decision : unsigned char { Proceed, Skip };
    Decision decision = Decision::Skip;
    std::optional<DownloadClaim> claim;
};

// Takes the download claim on a stale file (a single attempt without `wait`) and then tests the
// file's staleness again: another holder may have refreshed it meanwhile.
[[nodiscard]] RefreshGate wait_for_claim(const std::filesystem::path& path, const ManagedFile& file,
                                         std::optional<std::chrono::milliseconds> wait);

}  // namespace velunor::data::download_lock
