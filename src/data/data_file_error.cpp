#include "data/data_file_error.hpp"

#include "core/posix_file.hpp"

namespace velunor::data {

// ---- display texts ---------------------------------------------------------------------------

void DataFileIo::append_display(std::string& out) const {
    out += "I/O error while managing data files: ";
    out += error.display();
}

void DownloadFailed::append_display(std::string& out) const {
    out += "Failed to download ";
    out += file;
    out += " from ";
    out += url;
    out += ": ";
    out += reason;
    out += ". Configure VELUNOR_ASSET_DIRECTORY or file-specific URL env vars.";
}

void RequiredUnavailable::append_display(std::string& out) const {
    out += "Required data file ";
    out += file;
    out += " is not available at ";
    out += core::path_text(path);
    out += ". Configure VELUNOR_ASSET_DIRECTORY or URL env vars and retry.";
}

void PreloadFailed::append_display(std::string& out) const {
    out += "Failed to preload ";
    out += file;
    out += " data into memory: ";
    out += message;
}

// ---- debug fields ----------------------------------------------------------------------------

void DataFileIo::debug_fields(core::DebugStruct& fields) const { fields.field("error", error); }

void DownloadFailed::debug_fields(core::DebugStruct& fields) const {
    fields.field("url", std::string_view(url)).field("reason", std::string_view(reason)).field("file", file);
}

void RequiredUnavailable::debug_fields(core::DebugStruct& fields) const {
    fields.field("path", std::string_view(core::path_text(path))).field("file", file);
}

void PreloadFailed::debug_fields(core::DebugStruct& fields) const {
    fields.field("message", std::string_view(message)).field("file", file);
}

}  // namespace velunor::data
