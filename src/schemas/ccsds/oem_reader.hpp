// The OEM message assembly shared by the KVN and XML readers: a list of KVN lines (from the KVN
// tokenizer, or laid out from an XML tree) becomes an OEM.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <utility>

#include "core/result.hpp"
#include "elements/covariance_type.hpp"
#include "schemas/ccsds/ccsds_error.hpp"
#include "schemas/ccsds/kvn.hpp"
#include "schemas/ccsds/oem.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::schemas::ccsds::oem {

// The 21 covariance keywords, the lower triangle of [X, Y, Z, X_DOT, Y_DOT, Z_DOT] row by row.
inline constexpr std::array<std::string_view, 21> kCovarianceKeywords = {
    "CX_X",         "CY_X",         "CY_Y",         "CZ_X",         "CZ_Y",         "CZ_Z",
    "CX_DOT_X",     "CX_DOT_Y",     "CX_DOT_Z",     "CX_DOT_X_DOT", "CY_DOT_X",     "CY_DOT_Y",
    "CY_DOT_Z",     "CY_DOT_X_DOT", "CY_DOT_Y_DOT", "CZ_DOT_X",     "CZ_DOT_Y",     "CZ_DOT_Z",
    "CZ_DOT_X_DOT", "CZ_DOT_Y_DOT", "CZ_DOT_Z_DOT",
};

// A covariance record while its block is read: opened by its EPOCH, then filled either by the 21
// keyword lines in any order or by the six rows of the lower triangle (1 to 6 numbers), which
// fill the same slots row by row.
struct CovarianceRecordDraft {
    time::ModifiedJulianDate epoch{};
    std::optional<estimation::CovarianceType> frame;
    std::optional<std::string> frame_name;  // COV_REF_FRAME as read
    std::array<std::optional<double>, 21> values{};
    std::size_t rows = 0;  // lower-triangle rows read so far
};

// The whole message: header up to the first META_START, then the segments.
[[nodiscard]] Result<OEM, CcsdsError> read_tokens(std::span<const kvn::KvnLine> lines);

// The segment whose META_START is at `start`, and the index where the next segment begins (the
// next META_START, or the number of lines).
[[nodiscard]] Result<std::pair<OEMSegment, std::size_t>, CcsdsError> read_segment(std::span<const kvn::KvnLine> lines,
                                                                               std::size_t start);

// A record with all 21 values becomes a symmetric 6x6 covariance. Without its own COV_REF_FRAME
// the record is in the segment's frame: `ref_frame` is the segment's REF_FRAME text as written,
// read as a covariance frame.
[[nodiscard]] Result<OEMCovarianceRecord, CcsdsError> finish_covariance_record(const CovarianceRecordDraft& draft,
                                                                            std::string_view ref_frame);

}  // namespace velunor::schemas::ccsds::oem
