// SP3-c output for one satellite: the 22-line header, then per state an epoch line (GPS time), a
// position record (ITRF, km) and a velocity record (ITRF, dm/s), then "EOF". TEME states are
// rotated to ITRF at their own epochs through the finals-1980 table; ITRF states are written as
// they are; any other frame stops the write. The states are written one for one, in stored order.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/ephemeris/sp3_error.hpp"

namespace velunor::elements {

// The output buffer is reserved once at this many bytes plus kSp3BytesPerState per state.
inline constexpr std::size_t kSp3HeaderBytes = 1320;
inline constexpr std::size_t kSp3BytesPerState = 120;

// The SP3-c document of `states` for the satellite `sat_id` (exactly three characters, counted as
// Unicode characters of its UTF-8 text). Checks, in order: the identifier, an empty vector, the
// first epoch to GPS, then per state its epoch to GPS and its frame. No text on any failure.
[[nodiscard]] Result<std::string, Sp3Error> to_sp3_string(std::span<const CartesianState> states,
                                                          std::string_view sat_id);

// The same document written to `path` through a temporary file beside it and an atomic rename:
// on any failure the file at `path` is left as it was and no temporary remains. Nothing is
// written when the text cannot be built.
[[nodiscard]] Status<Sp3Error> write_sp3_file(const std::filesystem::path& path,
                                              std::span<const CartesianState> states, std::string_view sat_id);

}  // namespace velunor::elements
