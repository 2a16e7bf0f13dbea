/*
 * Turns the data-file errors into two forms: a sentence for the user and a list of fields for
 * debugging. The sentence for a missing required file depends on which optional members are set,
 * and the first matching case decides the advice given. The debug form makes no such choice and
 * writes each optional part that is present. Both only read the error, and the display functions
 * append to the caller's string without clearing it.
 */
#include "data/data_file_error.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/posix_file.hpp"

namespace velunor::data {

// ---- display texts ---------------------------------------------------------------------------

namespace {

// A reason as a sentence: a full stop is added unless the reason already ends in one.
void append_sentence(std::string& out, std::string_view reason) {
    // "timed out" becomes "timed out." and "timed out." stays as it is; an empty reason yields a
    // lone full stop.
    out += reason;
    if (!reason.ends_with('.')) out += '.';
}

}  // namespace

void DataFileIo::append_display(std::string& out) const {
    out += "I/O error while managing data files: ";
    out += error.display();
}

std::string utc_instant_text(std::uint64_t unix_seconds) {
    using namespace std::chrono;
    // Past year 9999 the form has no room; such a pause never ends in practice.
    constexpr std::uint64_t kLast = 253'402'300'799;  // 9999-12-31T23:59:59Z
    // The cap is applied while the number is still unsigned; casting first could turn a huge count
    // negative and print a date before 1970.
    const auto instant = sys_seconds{seconds{static_cast<std::int64_t>(std::min(unix_seconds, kLast))}};
    // Splits the instant into a calendar day and the time within it: 1000000000 s is day 11574
    // plus 6400 s, which prints as 2001-09-09T01:46:40Z.
    const auto day = floor<days>(instant);
    const year_month_day date{day};
    const hh_mm_ss time{instant - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count());
}

void DownloadFailed::append_display(std::string& out) const {
    out += "Failed to download ";
    out += file;
    // An empty URL means nothing was requested, so the "from" part is dropped rather than left
    // dangling.
    if (!url.empty()) {
        out += " from ";
        out += url;
    }
    out += ": ";
    out += reason;
    out += '.';
    // Only a missing address is cured by the address variables.
    if (url.empty() && reason == kNoDownloadUrl) out += " Configure VELUNOR_DATA_URL_BASE or file-specific URL env vars.";
}

// The cases are tried in a fixed order: downloads off or no URL, then a pause, then a failed
// download, then general advice. An error with several members set shows only the first that
// matches.
void RequiredUnavailable::append_display(std::string& out) const {
    out += "Required data file ";
    out += file;
    const std::filesystem::path directory = path.parent_path();
    // A bare file name has an empty parent path, which would leave a hole in the sentence; "."
    // names the current directory instead.
    const std::string directory_text = directory.empty() ? std::string(".") : core::path_text(directory);
    if (!unset_url_env.empty() || offline) {
        // Nothing was tried: say why and the ways out.
        out += " is missing from the data directory ";
        out += directory_text;
        // Tested before the missing URL, so when both hold the text speaks of the switch and does
        // not mention unset_url_env.
        if (offline) {
            out += " and downloads are switched off (VELUNOR_DATA_AUTO_UPDATE): place ";
            out += file;
            out += " in ";
            out += directory_text;
            out += ", or allow downloads.";
            return;
        }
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
    // Comes before the failed download: if both are present, the pause's reason is shown and the
    // cause appears only in the debug fields.
    if (pause) {
        // A plain retry meets the pause again: say why, until when, and what lifts it sooner.
        out += ". Its downloads are paused until ";
        out += utc_instant_text(pause->until);
        out += ": ";
        append_sentence(out, pause->reason);
        out += " Retry with force_update=True, or delete ";
        out += core::path_text(pause->state_file);
        out += " to lift the pause.";
        return;
    }
    // Takes the URL and reason from the cause instead of calling its append_display, which would
    // repeat the file name in a second "Failed to download" sentence.
    if (cause) {
        out += ": the download";
        if (!cause->url.empty()) {
            out += " from ";
            out += cause->url;
        }
        out += " failed: ";
        append_sentence(out, cause->reason);
        out += " Retry later, or place ";
        out += file;
        out += " in ";
        out += directory_text;
        out += '.';
        return;
    }
    // Reached only with no pause, no recorded failure, downloads on and no unset URL variable
    // named.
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
    // These tests are independent, unlike the exclusive cases of the display text, so one error
    // can list a pause and a failed download together.
    if (!unset_url_env.empty()) fields.field("unset_url_env", unset_url_env);
    if (offline) fields.field("offline", true);
    if (cause) fields.field("cause_url", std::string_view(cause->url)).field("cause", std::string_view(cause->reason));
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
