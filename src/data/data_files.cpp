/*
 * Moves the data directory through the environment variables that resolve_data_dir reads, and
 * detects outdated tables by comparing file times with the recorded load instants.
 */
#include "data/data_files.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/posix_file.hpp"
#include "data/data_directory.hpp"
#include "data/managed_files.hpp"

namespace velunor::data {

Status<DataFileError> set_data_dir(const std::filesystem::path& path) {
    std::error_code error;
    // A directory that already exists is not an error here.
    std::filesystem::create_directories(path, error);
    if (error) return Err{DataFileError(core::IoError::from_code(error))};
    for (const char* name : {"VELUNOR_ASSET_DIRECTORY", "VELUNOR_DATA_DIR"}) {
        if (::setenv(name, path.c_str(), 1) != 0) return Err{DataFileError(core::IoError::last_os_error())};
    }
    return Unit{};
}

bool refresh_pending() {
    const std::filesystem::path directory = resolve_data_dir();
    for (const ManagedFile& file : kManagedFiles) {
        const auto loaded = table_loaded_at(file.file_name);
        // A table that was never loaded cannot be out of date.
        if (!loaded) continue;
        struct stat info {};
        // A file that cannot be examined, such as a deleted one, does not count as newer.
        if (::stat((directory / file.file_name).c_str(), &info) != 0) continue;
        if (core::modification_time(info) > *loaded) return true;
    }
    return false;
}

}  // namespace velunor::data
