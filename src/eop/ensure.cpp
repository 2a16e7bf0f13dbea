#include "eop/ensure.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "atomic_file/atomic_file.hpp"
#include "core/io_error.hpp"
#include "core/log.hpp"
#include "core/posix_file.hpp"
#include "data/data_directory.hpp"
#include "data/http_cache/http_state.hpp"
#include "eop/conditional_fetch.hpp"

namespace velunor::data {
namespace {

constexpr const char* kTarget = "velunor::data";
constexpr std::string_view kLeapSecondFile = "tai-utc.dat";
constexpr std::string_view kLegacyLeapSecondFile = "tai-utc.txt";

// The file's metadata can be read: it is present.
bool is_present(const std::filesystem::path& path) noexcept {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Whole seconds since the file's last write; 0 when unreadable or in the future.
std::uint64_t age_seconds(const std::filesystem::path& path) noexcept {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    const auto modified = core::modification_time(info);
    const auto now = std::chrono::system_clock::now();
    if (modified > now) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - modified).count());
}

// The whole content of a file.
Result<std::string, core::IoError> read_file(const std::filesystem::path& path) {
    const core::UniqueFd fd = core::open_file(path, O_RDONLY | O_CLOEXEC);
    if (!fd.valid()) return Err{core::IoError::last_os_error()};
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return Err{core::IoError::last_os_error()};
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

// The failure when no file is present after a failed download. While the file's downloads are
// paused, retrying cannot help, so the error carries the pause: its reason, when it ends and the
// state file whose removal lifts it sooner.
DataFileError required_unavailable(const std::filesystem::path& path, const ManagedFile& file,
                                   const DataFileError& failure) {
    RequiredUnavailable error{path, file.file_name, std::nullopt};
    // The failed exchange's own reason (a time-out, an unreachable host, a refused body) is what
    // the user needs to act on.
    if (const auto* failed = failure.get_if<DownloadFailed>()) error.cause = *failed;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    if (auto state = http_cache::read_state(path); state && state->paused) {
        const std::uint64_t until = http_cache::pause_until(*state);
        if (now < 0 || until > static_cast<std::uint64_t>(now)) {
            error.pause = DownloadPause{*state->paused, until, http_cache::state_path(path)};
        }
    }
    return error;
}

Result<std::filesystem::path, DataFileError> background_refresh(ClientSlot& slot, const ManagedFile& file,
                                                                const std::filesystem::path& path) {
    // Counted from here, so that an exit that begins meanwhile waits for the refresh; an exiting
    // process starts no refresh it would only have to stop, and the stale copy serves.
    download_shutdown::Activity activity;
    if (download_shutdown::stop_requested()) return path;
    download_lock::RefreshGate gate = download_lock::wait_for_claim(path, file, std::nullopt);
    if (gate.decision == download_lock::RefreshGate::Decision::Skip) return path;
    VELUNOR_LOG(log::Level::Info, kTarget, "{} is stale (max_age={}s); fetching refresh in background", file.file_name,
                file.max_age_seconds);
    auto client = http_client(slot);
    if (!client) {
        VELUNOR_LOG(log::Level::Warn, kTarget, "background refresh of {} skipped (client unavailable): {}",
                    file.file_name, client.error());
        return path;  // the gate releases the claim
    }
    BackgroundRefresh work{std::move(activity), std::move(gate.claim), path, file, std::move(*client)};
    try {
        std::thread([work = std::move(work)]() mutable { run_background_refresh(std::move(work)); }).detach();
    } catch (const std::exception& error) {
        // The thread was not started; its work item, and with it the claim, is already released.
        // The caller still gets the stale copy, which is all a background refresh promises.
        VELUNOR_LOG(log::Level::Warn, kTarget, "background refresh of {} could not start: {}", file.file_name,
                    error.what());
    }
    return path;
}

Result<std::filesystem::path, DataFileError> blocking_refresh(ClientSlot& slot, const ManagedFile& file,
                                                              const std::filesystem::path& path) {
    download_lock::RefreshGate gate = download_lock::wait_for_claim(path, file, download_lock::kClaimWait);
    if (gate.decision == download_lock::RefreshGate::Decision::Skip) return path;
    VELUNOR_LOG(log::Level::Info, kTarget, "{} is stale (max_age={}s); refreshing before returning", file.file_name,
                file.max_age_seconds);
    auto client = http_client(slot);
    if (!client) {
        VELUNOR_LOG(log::Level::Warn, kTarget, "blocking refresh of {} skipped (client unavailable): {}",
                    file.file_name, client.error());
    } else if (auto fetched = http_cache::conditional_fetch(**client, file, path); !fetched) {
        VELUNOR_LOG(log::Level::Warn, kTarget, "blocking refresh of {} failed; keeping the stale copy: {}",
                    file.file_name, fetched.error().display());
    }
    download_lock::release(std::move(gate.claim));
    return path;
}

void log_refreshed_elsewhere(const ManagedFile& file) {
    VELUNOR_LOG(log::Level::Info, kTarget, "{} was refreshed by another process; skipping this download",
                file.file_name);
}

}  // namespace

Result<std::filesystem::path, DataFileError> ensure_file(ClientSlot& slot, const ManagedFile& file, bool force_update,
                                                         bool auto_update, DataRefreshMode refresh_mode) {
    const std::filesystem::path directory = resolve_data_dir();
    // An empty directory is the current one, which exists.
    if (!directory.empty()) {
        std::error_code error;
        std::filesystem::create_directories(directory, error);
        if (error) return Err{DataFileError(core::IoError::from_code(error))};
    }
    const std::filesystem::path path = directory / file.file_name;

    // Older installations kept the leap-second table as tai-utc.txt: adopt it as it is.
    if (file.file_name == kLeapSecondFile && !is_present(path)) {
        const std::filesystem::path legacy = directory / kLegacyLeapSecondFile;
        if (is_present(legacy)) {
            // Through a temporary and a rename, so concurrent readers and copiers see a whole file.
            auto content = read_file(legacy);
            if (!content) return Err{DataFileError(std::move(content).error())};
            if (auto written = atomic_file::write_durable(path, *content); !written) {
                return Err{DataFileError(std::move(written).error())};
            }
            return path;
        }
    }

    // Downloads switched off means no request at all, forced or not: a present copy is used as it
    // is, a missing file fails naming the file and the directory.
    if (!auto_update) {
        if (is_present(path)) {
            VELUNOR_LOG(log::Level::Info, kTarget, "using cached {} (age={}s, max={}s){}", file.file_name,
                        age_seconds(path), file.max_age_seconds,
                        force_update ? "; downloads are switched off, so it is not revalidated" : "");
            return path;
        }
        return Err{DataFileError(RequiredUnavailable{path, file.file_name, std::nullopt, {}, std::nullopt, true})};
    }

    // Without a download URL nothing can be fetched, and no address is guessed: a present copy is
    // used as it is, a missing file fails before any lock or state file is made.
    const bool has_source = http_cache::download_url(file).has_value();
    if (!force_update && is_present(path)) {
        if (auto_update && file.refresh_on_stale && is_stale(path, file)) {
            if (!has_source) {
                VELUNOR_LOG(log::Level::Info, kTarget,
                            "{} is stale (max_age={}s) but no download URL is configured (set VELUNOR_DATA_URL_BASE "
                            "or {}); using the present copy",
                            file.file_name, file.max_age_seconds, file.url_env);
                return path;
            }
            return refresh_mode == DataRefreshMode::Background ? background_refresh(slot, file, path)
                                                                : blocking_refresh(slot, file, path);
        }
        VELUNOR_LOG(log::Level::Info, kTarget, "using cached {} (age={}s, max={}s)", file.file_name,
                    age_seconds(path), file.max_age_seconds);
        return path;
    }
    if (!has_source) {
        if (is_present(path)) {
            VELUNOR_LOG(log::Level::Info, kTarget,
                        "{} cannot be updated: no download URL is configured (set VELUNOR_DATA_URL_BASE or {}); "
                        "using the present copy",
                        file.file_name, file.url_env);
            return path;
        }
        return Err{DataFileError(RequiredUnavailable{path, file.file_name, std::nullopt, file.url_env})};
    }

    auto client = http_client(slot);
    if (!client) return Err{DataFileError(DownloadFailed{std::string(), std::move(client).error(), file.file_name})};

    download_lock::ClaimOutcome outcome = download_lock::claim(
        path, force_update ? std::nullopt : std::optional<std::chrono::milliseconds>(download_lock::kClaimWait));
    switch (outcome.status) {
        case download_lock::ClaimStatus::Acquired:
            if (!force_update && is_present(path)) {
                log_refreshed_elsewhere(file);
                return path;  // the claim is released with the outcome
            }
            break;
        case download_lock::ClaimStatus::Busy:
            if (force_update) {
                VELUNOR_LOG(log::Level::Info, kTarget,
                            "{} is being downloaded by another process, but a forced update redownloads it "
                            "regardless; checking the HTTP-state lock",
                            file.file_name);
                break;
            }
            VELUNOR_LOG(log::Level::Warn, kTarget,
                        "waited out another process's download claim on {}; downloading unlocked", file.file_name);
            [[fallthrough]];
        case download_lock::ClaimStatus::Unavailable:
            if (!force_update && is_present(path)) {
                log_refreshed_elsewhere(file);
                return path;
            }
            break;
    }

    auto fetched = http_cache::conditional_fetch(**client, file, path, force_update);
    download_lock::release(std::move(outcome.claim));
    if (!fetched) {
        VELUNOR_LOG(log::Level::Warn, kTarget, "reference data {} could not be refreshed: {}", file.file_name,
                    fetched.error().display());
        if (is_present(path)) return path;  // a forced update of a present file keeps the old copy
        return Err{required_unavailable(path, file, fetched.error())};
    }
    return path;
}

void run_background_refresh(BackgroundRefresh work) noexcept {
    try {
        if (auto fetched = http_cache::conditional_fetch(*work.client, work.file, work.path); !fetched) {
            download_shutdown::checkpoint();
            if (download_shutdown::stop_requested()) {
                // Not a failure of the service: the process is exiting and the stale copy stays.
                VELUNOR_LOG(log::Level::Info, kTarget, "background refresh of {} ended by the process exit: {}",
                            work.file.file_name, fetched.error().display());
            } else {
                VELUNOR_LOG(log::Level::Warn, kTarget, "background refresh of {} failed: {}", work.file.file_name,
                            fetched.error().display());
            }
        }
    } catch (const std::exception& error) {
        // Nothing may escape a detached thread; the stale file simply stays.
        try {
            VELUNOR_LOG(log::Level::Warn, kTarget, "background refresh of {} failed: {}", work.file.file_name,
                        error.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            VELUNOR_LOG(log::Level::Warn, kTarget, "background refresh of {} failed: unknown exception",
                        work.file.file_name);
        } catch (...) {
        }
    }
    download_lock::release(std::move(work.claim));
}

}  // namespace velunor::data

namespace velunor::data::download_lock {

RefreshGate wait_for_claim(const std::filesystem::path& path, const ManagedFile& file,
                           std::optional<std::chrono::milliseconds> wait) {
    ClaimOutcome outcome = claim(path, wait);
    switch (outcome.status) {
        case ClaimStatus::Busy:
            if (!wait) {
                VELUNOR_LOG(log::Level::Debug, "velunor::data",
                            "{} is already being downloaded by another process; skipping this refresh",
                            file.file_name);
                return {RefreshGate::Decision::Skip, std::nullopt};
            }
            VELUNOR_LOG(log::Level::Warn, "velunor::data",
                        "waited out another process's download claim on {}; downloading unlocked", file.file_name);
            break;
        case ClaimStatus::Unavailable:
        case ClaimStatus::Acquired:
            break;
    }
    if (is_stale(path, file)) return {RefreshGate::Decision::Proceed, std::move(outcome.claim)};
    VELUNOR_LOG(log::Level::Info, "velunor::data", "{} was refreshed by another process; skipping this download",
                file.file_name);
    release(std::move(outcome.claim));
    return {RefreshGate::Decision::Skip, std::nullopt};
}

}  // namespace velunor::data::download_lock
