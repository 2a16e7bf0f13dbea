// The rows of the operator's database queries turned into library values: observation rows into
// TEME observations (one per row, in row order, converted on the pool), element-set rows into a
// constellation of satellites whose ephemerides are stitched from each object's element sets.
// Frames are only read. Failures are message texts; with several failures the lowest failing row,
// or the first failing object in first-appearance order, is the one reported, whatever the pool
// size.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "objects/constellation/constellation.hpp"
#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "elements/observation.hpp"
#include "schemas/arrow_frame.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::schemas::database {

inline constexpr const char* kRavnLogTarget = "velunor::bindings::schemas::ravn_postgres";

// The observation columns of a frame, looked up and validated once. Columns "id", "epoch",
// "sensor_id", "sensor_latitude", "sensor_longitude", "sensor_altitude" (required; angles in
// radians, altitude in km) and "right_ascension", "declination", "range", "visual_magnitude",
// "radar_cross_section", "provider_id", "ravn_id" (optional). Messages: "missing required RAVN
// PostgreSQL column {}" or a layout message of the frame.
class ObservationRows {
public:
    struct Columns;

    [[nodiscard]] static Result<ObservationRows, std::string> from_frame(const arrow::Frame& frame);

    ObservationRows(ObservationRows&&) noexcept;
    ObservationRows& operator=(ObservationRows&&) noexcept;
    ~ObservationRows();

    [[nodiscard]] std::size_t height() const noexcept { return height_; }

    // Builds the observation of every row on the pool, each constructed in place at `slots[row]`
    // (uninitialised storage for one observation, `slots.size() == height()`). On success every
    // slot holds its observation; on failure none does (those built are destroyed again) and the
    // message of the lowest failing row is returned, whatever the pool size: "failed to parse RAVN
    // PostgreSQL row {}: {}" (a cell that is no value of its column, including a number that is
    // not finite or a latitude or declination beyond the poles) or "failed to build RAVN
    // PostgreSQL row {}: {}".
    [[nodiscard]] Status<std::string> build_into(std::span<estimation::Observation* const> slots) const;

private:
    ObservationRows(std::unique_ptr<Columns> columns, std::size_t height) noexcept;

    std::unique_ptr<Columns> columns_;
    std::size_t height_ = 0;
};

// Columns "ravn_id", "elset_line_1", "elset_line_2" (required) and "name" (optional). Rows group
// by the ravn_id text; each object's element sets become one satellite over [start, end] at
// `step` in `frame_code`; the constellation's cache grid is declared to that window. With
// `purge_on_fail` an object whose sets do not parse or whose ephemeris fails is dropped (logged at
// DEBUG when its build failed) instead of failing the call.
[[nodiscard]] Result<bodies::Constellation, std::string> constellation_from_elset_frame(
    const arrow::Frame& frame, const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
    const time::TimeSpan& step, bool purge_on_fail, core::ReferenceFrame frame_code);

}  // namespace velunor::schemas::database
