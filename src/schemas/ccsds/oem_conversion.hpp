// The per-state steps of the OEM <-> Ephemeris conversions, and the covariance look-up by epoch.
#pragma once

#include <optional>
#include <string>

#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "schemas/ccsds/ccsds_error.hpp"
#include "schemas/ccsds/oem.hpp"
#include "time/modified_julian_date.hpp"
#include "time/time_system.hpp"

namespace velunor::schemas::ccsds::oem {

// Succeeds when the IAU-1980 finals table can interpolate at the epoch; the values are discarded.
// Failures: Eop when the epoch cannot be brought to UTC, FrameTransform (with the Earth-orientation
// text) when the table is missing or does not cover it.
[[nodiscard]] Status<CcsdsError> ensure_eop_coverage(const time::ModifiedJulianDate& epoch);

// A state for an OEM segment: in `frame` (a TEME target leaves the state as stored, whatever its
// own frame; ITRF is guarded by the coverage check), then re-dated in `time_system`.
[[nodiscard]] Result<elements::CartesianState, CcsdsError> state_for_segment(const elements::CartesianState& state,
                                                                           core::ReferenceFrame frame,
                                                                           time::TimeSystem time_system);

// A state of a segment in `segment_frame`, in TEME (taken verbatim from a TEME segment); the epoch
// is kept as it is.
[[nodiscard]] Result<elements::CartesianState, CcsdsError> state_to_teme(const elements::CartesianState& state,
                                                                       core::ReferenceFrame segment_frame);

// The latest covariance record at or before `epoch`, over every segment (the last in message
// order among equal epochs); none when every record lies after it. Fails with the epoch
// subtraction's text when a comparison needs a time-system conversion the tables cannot make.
[[nodiscard]] Result<std::optional<OEMCovarianceRecord>, std::string> covariance_at_epoch(
    const OEM& message, const time::ModifiedJulianDate& epoch);

}  // namespace velunor::schemas::ccsds::oem
