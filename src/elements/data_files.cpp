#include "elements/data_files.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/interrupt.hpp"
#include "core/log.hpp"
#include "core/posix_file.hpp"
#include "data/data_directory.hpp"
#include "data/download_shutdown.hpp"
#include "data/managed_files.hpp"
#include "elements/sun_moon.hpp"
#include "eop/ensure.hpp"
#include "eop/eop_tables.hpp"
#include "eop/space_weather.hpp"

namespace velunor::data {

Status<DataFileError> set_data_dir(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) return Err{DataFileError(core::IoError::from_code(error))};
    for (const char* name : {"VELUNOR_ASSET_DIRECTORY", "VELUNOR_DATA_DIR"}) {
        if (::setenv(name, path.c_str(), 1) != 0) return Err{DataFileError(core::IoError::last_os_error())};
    }
    return Unit{};
}

namespace {

constexpr const char* kLogTarget = "velunor::data";

// A thread's outcome: its result, or none when it ended by an exception.
template <class T>
struct ThreadOutcome {
    std::optional<T> result;
    bool interrupted = false;  // stopped by the caller's interrupt flag (Ctrl-C)
};

bool selected(const ManagedFile& file, const std::filesystem::path& directory, bool force_update,
              DataRefreshMode refresh_mode) {
    if (file.required || force_update) return true;
    if (refresh_mode != DataRefreshMode::Blocking || !file.refresh_on_stale) return false;
    struct stat info {};
    return ::stat((directory / file.file_name).c_str(), &info) == 0;
}

}  // namespace

std::string elapsed_text(std::chrono::nanoseconds elapsed) {
    const auto ns = static_cast<std::uint64_t>(elapsed.count() < 0 ? 0 : elapsed.count());
    struct Unit {
        std::uint64_t size;
        int digits;
        const char* name;
    };
    static constexpr Unit kUnits[] = {{1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "\u00b5s"}};
    for (const Unit& unit : kUnits) {
        if (ns < unit.size) continue;
        std::string text = std::to_string(ns / unit.size);
        std::string fraction = std::to_string(ns % unit.size);
        fraction.insert(0, static_cast<std::size_t>(unit.digits) - fraction.size(), '0');
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        if (!fraction.empty()) text += "." + fraction;
        return text + unit.name;
    }
    return std::to_string(ns) + "ns";
}

Status<DataFileError> load_data_files(bool force_update, DataRefreshMode refresh_mode) {
    // A daemon thread of the host may be in here when the process exits. The exit hooks wait for
    // this call as for a download (data/download_shutdown.hpp): downloads stop at once, no preload
    // starts, and static destructors and the libraries' clean-up run only once the call has left
    // the library's code.
    const download_shutdown::Activity activity;
    const auto start = std::chrono::steady_clock::now();
    const std::filesystem::path directory = resolve_data_dir();
    VELUNOR_LOG(log::Level::Info, kLogTarget, "loading data files (force_update={}, refresh_mode={}, dir={})",
                force_update ? "true" : "false", variant_name(refresh_mode), core::path_text(directory));
    // A table whose load failed is read again at its next use, also when its file is unchanged
    // (the failure may have been the directory's, or a passing read error).
    eop::forget_failed_loads();
    const bool auto_update = auto_update_enabled();
    ClientSlot slot;

    // One download thread per selected file, all started before any is waited for.
    std::vector<const ManagedFile*> rows;
    for (const ManagedFile& file : kManagedFiles) {
        if (selected(file, directory, force_update, refresh_mode)) rows.push_back(&file);
    }
    using Ensured = Result<std::filesystem::path, DataFileError>;
    std::vector<ThreadOutcome<Ensured>> outcomes(rows.size());
    std::vector<std::thread> threads;
    threads.reserve(rows.size());
    // The download threads answer to the caller's interrupt flag: Ctrl-C stops every transfer and
    // wait within about 100 ms, and the call then ends interrupted.
    const core::InterruptFlag* interrupt = core::current_interrupt_flag();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        threads.emplace_back([&, i] {
            const core::InterruptScope scope(interrupt);
            try {
                outcomes[i].result.emplace(ensure_file(slot, *rows[i], force_update, auto_update, refresh_mode));
            } catch (const core::Interrupted&) {
                outcomes[i].interrupted = true;
            } catch (...) {
                outcomes[i].result.reset();
            }
        });
    }
    std::optional<DataFileError> first_error;
    bool interrupted = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        threads[i].join();
        const auto& result = outcomes[i].result;
        if (outcomes[i].interrupted) {
            interrupted = true;
        } else if (!result) {
            if (!first_error) first_error = DataFileError(core::IoError::other("download thread panicked"));
        } else if (!result->ok()) {
            if (!rows[i]->required) {
                VELUNOR_LOG(log::Level::Warn, kLogTarget, "optional download failed: {}: {}", rows[i]->file_name,
                            result->error().display());
            } else if (!first_error) {
                first_error = result->error();
            }
        }
    }
    if (interrupted) throw core::Interrupted{};
    if (first_error) return Err{std::move(*first_error)};
    if (download_shutdown::stop_requested()) {
        return Err{DataFileError(PreloadFailed{"the process is exiting", "eop"})};
    }

    // Tables read before a refresh replaced their files are read again, so that a long-running
    // process takes in refreshed data by calling this again.
    eop::reload_changed_tables();

    // Two preload threads: the Earth-orientation tables, and the Sun then the Moon table.
    ThreadOutcome<Status<eop::EopError>> eop_preload;
    ThreadOutcome<Status<elements::EphemerisReadError>> ephemeris_preload;
    std::thread eop_thread([&] {
        try {
            eop_preload.result.emplace(eop::preload_tables());
        } catch (...) {
            eop_preload.result.reset();
        }
    });
    std::thread ephemeris_thread([&] {
        try {
            auto sun = bodies::preload_celestial_table(bodies::sun_table());
            ephemeris_preload.result.emplace(sun ? bodies::preload_celestial_table(bodies::moon_table())
                                                 : std::move(sun));
        } catch (...) {
            ephemeris_preload.result.reset();
        }
    });
    eop_thread.join();
    ephemeris_thread.join();
    if (!eop_preload.result) return Err{DataFileError(PreloadFailed{"preload thread panicked", "eop"})};
    if (!eop_preload.result->ok()) {
        return Err{DataFileError(PreloadFailed{eop_preload.result->error().display(), "eop"})};
    }
    if (!ephemeris_preload.result) return Err{DataFileError(PreloadFailed{"preload thread panicked", "ephemeris"})};
    if (!ephemeris_preload.result->ok()) {
        return Err{DataFileError(PreloadFailed{ephemeris_preload.result->error().display(), "ephemeris"})};
    }

    VELUNOR_LOG(log::Level::Info, kLogTarget, "data files ready in {}",
                elapsed_text(std::chrono::steady_clock::now() - start));
    return Unit{};
}

Result<std::filesystem::path, DataFileError> ensure_data_file(std::string_view file_name, bool force_update,
                                                              DataRefreshMode refresh_mode) {
    const download_shutdown::Activity activity;  // as in load_data_files: an exit waits for this call
    if (const ManagedFile* file = find_managed_file(file_name)) {
        ClientSlot slot;
        return ensure_file(slot, *file, force_update, auto_update_enabled(), refresh_mode);
    }
    const std::filesystem::path directory = resolve_data_dir();
    std::error_code error;
    if (!directory.empty()) std::filesystem::create_directories(directory, error);  // empty: the current directory
    if (error) return Err{DataFileError(core::IoError::from_code(error))};
    return directory / file_name;
}

bool refresh_pending() {
    const std::filesystem::path directory = resolve_data_dir();
    for (const ManagedFile& file : kManagedFiles) {
        const auto loaded = table_loaded_at(file.file_name);
        if (!loaded) continue;
        struct stat info {};
        if (::stat((directory / file.file_name).c_str(), &info) != 0) continue;
        if (core::modification_time(info) > *loaded) return true;
    }
    return false;
}

}  // namespace velunor::data
