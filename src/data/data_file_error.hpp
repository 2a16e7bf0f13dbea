// DataFileError: the failures of the managed-data-file code (directory creation, downloads,
// required files, table preload). Its display texts are the messages Python users see.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error_family.hpp"
#include "core/io_error.hpp"

namespace velunor::data {

// "I/O error while managing data files: {error}"
struct DataFileIo {
    static constexpr std::string_view kind_name = "Io";
    core::IoError error;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const DataFileIo&) const = default;
};

// The reason of a DownloadFailed when a file has no download URL.
inline constexpr std::string_view kNoDownloadUrl = "no download URL configured";

// "Failed to download {file} from {url}: {reason}." With no URL (nothing was requested):
// "Failed to download {file}: {reason}.", and for kNoDownloadUrl the advice "Configure
// VELUNOR_DATA_URL_BASE or file-specific URL env vars." after it.
struct DownloadFailed {
    static constexpr std::string_view kind_name = "DownloadFailed";
    std::string url;
    std::string reason;
    std::string_view file;  // a managed file name (static text)
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const DownloadFailed&) const = default;
};

// A pause of a file's downloads, shown where retrying at once cannot help: the reason, the Unix
// time at which the file is tried again, and the state file whose removal lifts it sooner.
struct DownloadPause {
    std::string reason;
    std::uint64_t until = 0;
    std::filesystem::path state_file;
    bool operator==(const DownloadPause&) const = default;
};

// "2026-12-18T21:04:05Z": a Unix time as an ISO 8601 UTC instant.
[[nodiscard]] std::string utc_instant_text(std::uint64_t unix_seconds);

// "Required data file {file} is not available at {path}. Configure VELUNOR_ASSET_DIRECTORY or URL
// env vars and retry."
// After a failed download: "Required data file {file} is not available at {path}: the download
// from {url} failed: {reason}. Retry later, or place {file} in {directory}."
// With a pause: "Required data file {file} is not available at {path}. Its downloads are paused
// until {ISO instant}: {reason}. Retry with force_update=True, or delete {state_file} to lift the
// pause."
// With no download URL configured (nothing was fetched): "Required data file {file} is missing
// from the data directory {directory} and no download URL is configured: set
// VELUNOR_DATA_URL_BASE or {url_env}, or place {file} in {directory}."
// With downloads switched off (nothing was fetched): "Required data file {file} is missing from
// the data directory {directory} and downloads are switched off (VELUNOR_DATA_AUTO_UPDATE): place
// {file} in {directory}, or allow downloads."
struct RequiredUnavailable {
    static constexpr std::string_view kind_name = "RequiredUnavailable";
    std::filesystem::path path;
    std::string_view file;
    std::optional<DownloadPause> pause = std::nullopt;  // present while the file's downloads are paused
    std::string_view unset_url_env = {};  // the file's URL variable, when neither it nor the base is set
    std::optional<DownloadFailed> cause = std::nullopt;  // the failed download, when one was tried
    bool offline = false;                                // downloads are switched off
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const RequiredUnavailable&) const = default;
};

// "Failed to preload {file} data into memory: {message}"
struct PreloadFailed {
    static constexpr std::string_view kind_name = "PreloadFailed";
    std::string message;
    std::string_view file;  // a preload label: "eop" or "ephemeris"
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const PreloadFailed&) const = default;
};

enum class DataFileErrorKind : std::uint8_t { Io, DownloadFailed, RequiredUnavailable, PreloadFailed };

class DataFileError
    : public core::ErrorFamily<DataFileErrorKind, DataFileIo, DownloadFailed, RequiredUnavailable, PreloadFailed> {
public:
    using ErrorFamily::ErrorFamily;
    DataFileError(core::IoError error) : ErrorFamily(DataFileIo{std::move(error)}) {}
};

}  // namespace velunor::data
