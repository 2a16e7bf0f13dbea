// A tracklet: an ordered run of observations of one sensor over a short arc, grouped on the
// hypothesis that they come from one object. The record owns its observations and never changes
// after it is built; its identifier is derived from its content.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "elements/observation.hpp"
#include "estimation/tracklet_kinds.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation {

struct Tracklet {
    // The smallest reach a coverage frame reports when the sensor declares no field of view:
    // one degree [rad].
    static constexpr double kMinimumCoverageHalfAngle = 0.017453292519943295;

    // 16 lower-case hexadecimal digits when made by `tracklet::make`; formation may carry an
    // earlier identifier forward when a tracklet grows.
    std::string id;
    std::string sensor_id;
    // In the order given, meant to be ascending by epoch; never sorted here.
    std::vector<Observation> observations;
    std::optional<std::string> satellite_id;
    TrackletModality modality = TrackletModality::OpticalAngles;

    bool operator==(const Tracklet&) const = default;
};

namespace tracklet {

// FNV-1a 64 over the sensor id's UTF-8 bytes, then, per observation in list order, the byte 0x1F
// followed by the observation id's bytes (the separator also before an empty id).
[[nodiscard]] std::uint64_t content_hash(std::string_view sensor_id, std::span<const Observation> observations) noexcept;

// The content hash as 16 lower-case hexadecimal digits.
[[nodiscard]] std::string content_id(std::string_view sensor_id, std::span<const Observation> observations);

// The observed satellite id shared by every observation that carries one: absent when none
// carries one or as soon as two carried ids differ (byte for byte).
[[nodiscard]] std::optional<std::string> common_satellite_id(std::span<const Observation> observations);

// The record with its content identifier and common satellite id. It checks nothing: not the
// order, the sensor or the modality of the observations, nor that there are any.
[[nodiscard]] Tracklet make(std::string sensor_id, std::vector<Observation> observations, TrackletModality modality);

// The epochs of the first and last observations of the list (by position); absent when empty.
[[nodiscard]] std::optional<time::ModifiedJulianDate> start_epoch(const Tracklet& tracklet);
[[nodiscard]] std::optional<time::ModifiedJulianDate> end_epoch(const Tracklet& tracklet);

// `last` minus `first` as a canonical span (nanoseconds in [0, one day)), `first` converted into
// the time system of `last`; across time systems without the leap-second or Earth-orientation
// tables covering the epoch, the subtraction's failure text.
[[nodiscard]] Result<time::TimeSpan, std::string> epoch_extent(const time::ModifiedJulianDate& first,
                                                               const time::ModifiedJulianDate& last);

// The last observation's epoch minus the first's (negative when listed out of order); absent
// when empty; fails as `epoch_extent` does.
[[nodiscard]] Result<std::optional<time::TimeSpan>, std::string> duration(const Tracklet& tracklet);

}  // namespace tracklet
}  // namespace velunor::estimation
