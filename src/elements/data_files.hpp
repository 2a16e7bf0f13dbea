// The operations behind the functions of `velunor.data`: moving the data directory, filling it
// (one download thread per selected managed file, then the table preload), ensuring one file,
// and telling a long-running process that a table in memory is older than its file on disk.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "data/data_file_error.hpp"
#include "data/data_refresh_mode.hpp"

namespace velunor::data {

// Creates the directory with its missing parents, then sets VELUNOR_ASSET_DIRECTORY and
// VELUNOR_DATA_DIR to it; a directory that cannot be created changes nothing.
[[nodiscard]] Status<DataFileError> set_data_dir(const std::filesystem::path& path);

// Ensures the required managed files (every file with `force_update`; present optional files too
// in blocking mode), one download thread each, then preloads the Earth-orientation tables and, on
// a second thread, the Sun then the Moon table. The first failure of a required file is returned;
// failures of optional files are logged.
[[nodiscard]] Status<DataFileError> load_data_files(bool force_update, DataRefreshMode refresh_mode);

// Ensures one managed file and returns its path; any other name is joined to the (created) data
// directory without a download.
[[nodiscard]] Result<std::filesystem::path, DataFileError> ensure_data_file(std::string_view file_name,
                                                                            bool force_update,
                                                                            DataRefreshMode refresh_mode);

// "2.5s", "840.2ms", "12µs", "3ns": the largest unit the duration fills, with the exact decimal
// fraction; the form of the "data files ready" record.
[[nodiscard]] std::string elapsed_text(std::chrono::nanoseconds elapsed);

// Whether a managed file on disk is newer than the table this process loaded from it.
[[nodiscard]] bool refresh_pending();

}  // namespace velunor::data
