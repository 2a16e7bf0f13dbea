#include "data/managed_files.hpp"

#include <chrono>
#include <cstdlib>
#include <string>

#include "core/text_parse.hpp"
#include "core/utf8_text.hpp"
#include "data/http_cache/http_state.hpp"

namespace velunor::data {

const ManagedFile* find_managed_file(std::string_view file_name) noexcept {
    for (const ManagedFile& file : kManagedFiles) {
        if (file.file_name == file_name) return &file;
    }
    return nullptr;
}

bool auto_update_enabled() {
    const char* raw = std::getenv("VELUNOR_DATA_AUTO_UPDATE");
    if (raw == nullptr || !core::is_valid_utf8(raw)) return true;
    const std::string_view trimmed = core::trim_whitespace(raw);
    std::string lowered(trimmed);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return !(lowered == "0" || lowered == "no" || lowered == "off" || lowered == "false");
}

bool is_stale(const std::filesystem::path& path, const ManagedFile& file) {
    using Clock = std::chrono::system_clock;
    const std::optional<http_cache::FileStamp> stamp = http_cache::file_stamp(path);
    if (!stamp) return true;

    const Clock::time_point now = Clock::now();
    if (stamp->modified > now) return false;
    // An age too large for the clock's duration is past every max_age (and now - modified would
    // overflow); otherwise whole seconds are compared first, then the sub-second part.
    if (stamp->modified >= now - Clock::duration::max()) {
        const auto age = std::chrono::duration_cast<std::chrono::nanoseconds>(now - stamp->modified);
        const auto age_seconds = static_cast<std::uint64_t>(age.count() / 1'000'000'000);
        const auto age_nanoseconds = static_cast<std::uint32_t>(age.count() % 1'000'000'000);
        if (age_seconds < file.max_age_seconds ||
            (age_seconds == file.max_age_seconds && age_nanoseconds < file.max_age_nanoseconds)) {
            return false;
        }
    }

    // Old on disk, but a conditional request may have confirmed it recently: then it stays fresh
    // until max_age after that confirmation, as long as nobody has touched the file since.
    auto state = http_cache::read_state(path);
    if (!state) return true;
    if (state->verified_at == 0 || !state->verified_file) return true;
    const auto now_seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::uint64_t since_verified =
        now_seconds > 0 && static_cast<std::uint64_t>(now_seconds) > state->verified_at
            ? static_cast<std::uint64_t>(now_seconds) - state->verified_at
            : 0;
    if (since_verified >= file.max_age_seconds) return true;
    const std::optional<http_cache::FileStamp> current = http_cache::file_stamp(path);
    if (!current || current->length != state->verified_file->length) return true;
    return current->modified != state->verified_file->modified;
}

}  // namespace velunor::data
