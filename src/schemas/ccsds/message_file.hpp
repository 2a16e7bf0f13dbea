// Message files of every kind (OEM, OMM, CDM): the whole text of a file read as UTF-8, and a text
// written over a file. File-system failures come back as the FileAccess kind naming the path and
// carrying the operating system's text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "schemas/ccsds/ccsds_error.hpp"

namespace velunor::schemas::ccsds {

// The file's bytes, which must be valid UTF-8 ("stream did not contain valid UTF-8" otherwise).
[[nodiscard]] Result<std::string, CcsdsError> read_text_file(const std::filesystem::path& path);

// Creates or truncates the file and writes the text; no temporary file is used, so a failed
// write leaves whatever the operating system left.
[[nodiscard]] Status<CcsdsError> write_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace velunor::schemas::ccsds
