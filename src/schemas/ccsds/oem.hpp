// The Orbit Ephemeris Message: one or more tabulated trajectories, each with its metadata and
// optional covariance records, read from and written to KVN and NDM/XML, and converted to and from
// the library's Ephemeris.
//
// The records are plain values filled by the readers and by `OEM::from_ephemeris`; they check
// nothing themselves. A message a reader returned has at least one segment, every required
// metadata field, a segment frame of TEME, ITRF, J2000 or GCRS, a velocity in every state and 6x6
// covariances; epochs of a segment are in the segment's time system. Nothing else (order of the
// states, their place between START_TIME and STOP_TIME) is guaranteed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/covariance_matrix.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "schemas/ccsds/ccsds_error.hpp"
#include "schemas/ccsds/ndm_header.hpp"
#include "schemas/ccsds_tokens.hpp"
#include "time/modified_julian_date.hpp"
#include "time/time_system.hpp"

namespace velunor::schemas::ccsds {

// INTERPOLATION with INTERPOLATION_DEGREE.
using OEMInterpolation = std::pair<InterpolationMethod, std::uint32_t>;

struct OEMMetadata {
    std::vector<std::string> comments;
    std::string object_name;
    std::string object_id;
    std::string center_name;
    core::ReferenceFrame reference_frame = core::ReferenceFrame::TEME;
    // REF_FRAME as read (ITRF2014, ITRF-97, ...), written back while it still names
    // reference_frame; empty for a segment built in code.
    std::string reference_frame_name;
    std::optional<time::ModifiedJulianDate> ref_frame_epoch;
    time::TimeSystem time_system = time::TimeSystem::UTC;
    time::ModifiedJulianDate start_time{};
    std::optional<time::ModifiedJulianDate> useable_start_time;
    std::optional<time::ModifiedJulianDate> useable_stop_time;
    time::ModifiedJulianDate stop_time{};
    // Absent without INTERPOLATION; the degree is 0 when INTERPOLATION_DEGREE is not given.
    std::optional<OEMInterpolation> interpolation;

    bool operator==(const OEMMetadata&) const = default;
};

// A 6x6 covariance of [x, y, z, x_dot, y_dot, z_dot] (km², km²/s, km²/s²) at an epoch of the
// segment's time system.
struct OEMCovarianceRecord {
    time::ModifiedJulianDate epoch{};
    estimation::CovarianceMatrix covariance;
    // COV_REF_FRAME as read (the segment's REF_FRAME when the record has none), written back while
    // it still names the covariance's frame.
    std::string covariance_frame_name;

    bool operator==(const OEMCovarianceRecord&) const = default;
};

struct OEMSegment {
    OEMMetadata metadata;
    // In the segment's frame and time system, in the order of the data lines.
    std::vector<elements::CartesianState> states;
    // The records of the segment's last covariance block.
    std::vector<OEMCovarianceRecord> covariance_records;

    bool operator==(const OEMSegment&) const = default;
};

struct OEM {
    NDMHeader header;
    std::vector<OEMSegment> segments;

    // KVN text; a tokenizer failure or the first failure of the message assembly.
    [[nodiscard]] static Result<OEM, CcsdsError> from_kvn(std::string_view text);
    // NDM/XML text, laid out as KVN lines and read by the same assembly.
    [[nodiscard]] static Result<OEM, CcsdsError> from_xml(std::string_view text);
    // Either encoding: after any leading byte-order marks, XML when the first non-blank character
    // is '<', KVN otherwise (the empty text included).
    [[nodiscard]] static Result<OEM, CcsdsError> from_str_any(std::string_view text);

    // One segment of the ephemeris states converted to `frame` and re-dated in `time_system`.
    [[nodiscard]] static Result<OEM, CcsdsError> from_ephemeris(const elements::Ephemeris& ephemeris,
                                                              core::ReferenceFrame frame,
                                                              time::TimeSystem time_system, NDMHeader header,
                                                              std::string object_id);

    // The KVN text, ending with a line feed.
    [[nodiscard]] Result<std::string, CcsdsError> to_kvn() const;
    // The NDM/XML document behind its prolog line, ending with a line feed.
    [[nodiscard]] Result<std::string, CcsdsError> to_xml() const;
    // One TEME ephemeris per segment, in segment order; the epochs stay in each segment's system.
    [[nodiscard]] Result<std::vector<elements::Ephemeris>, CcsdsError> to_ephemerides() const;

    bool operator==(const OEM&) const = default;
};

namespace oem {

// From this many states of one segment or ephemeris on, the conversions and the KVN row
// formatting run on the worker pool; below it the pool's start-up costs more than the work.
inline constexpr std::size_t kParallelStates = 512;

}  // namespace oem

}  // namespace velunor::schemas::ccsds
