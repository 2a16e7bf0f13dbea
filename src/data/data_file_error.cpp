#include "data/data_file_error.hpp"

#include <string>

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
    if (!unset_url_env.empty()) {
        // Nothing was tried: there is no address to download from. Say both ways out.
        const std::filesystem::path directory = path.parent_path();
        const std::string directory_text = directory.empty() ? std::string(".") : core::path_text(directory);
        out += " is missing from the data directory ";
        out += directory_text;
        out += " and no download URL is configured: set VELUNOR_DATA_URL_BASE or ";
        out += unset_url_env;
        out += ", or place ";
        out += file;
        out += " in ";
        out += directory_text;
        out += '.';
        return;
    }
    out += " is not available at ";
    out += core::path_text(path);
    if (!pause) {
        out += ". Configure VELUNOR_ASSET_DIRECTORY or URL env vars and retry.";
        return;
    }
    // A plain retry meets the pause again: say why, until when, and what lifts it sooner.
    out += ". Its downloads are paused until Unix timestamp ";
    out += std::to_string(pause->until);
    out += ": ";
    out += pause->reason;
    out += ". Configure VELUNOR_ASSET_DIRECTORY or URL env vars, or delete ";
    out += core::path_text(pause->state_file);
    out += " to lift the pause.";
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
    if (!unset_url_env.empty()) fields.field("unset_url_env", unset_url_env);
    if (pause) {
        fields.field("pause_reason", std::string_view(pause->reason))
            .field("pause_until", pause->until)
            .field("state_file", std::string_view(core::path_text(pause->state_file)));
    }
}

void PreloadFailed::debug_fields(core::DebugStruct& fields) const {
    fields.field("message", std::string_view(message)).field("file", file);
}

}  // namespace velunor::data
