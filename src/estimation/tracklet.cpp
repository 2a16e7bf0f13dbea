/*
 * Builds a tracklet from a sensor id and a list of observations, and reads its epochs back. The
 * identifier is a hash of the sensor id and observation ids in list order, so reordering the list
 * generally changes it. Start, end and duration look only at the first and last entries and rely
 * on the caller's order.
 */
#include "estimation/tracklet.hpp"

#include <utility>

#include "core/fnv1a.hpp"
#include "elements/iod_common.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::estimation::tracklet {
namespace {

// Marks where one id ends and the next begins: without it the ids "ab", "c" and "a", "bc" would
// feed the same bytes to the hash.
constexpr unsigned char kIdSeparator = 0x1F;

}  // namespace

std::uint64_t content_hash(std::string_view sensor_id, std::span<const Observation> observations) noexcept {
    std::uint64_t hash = core::fnv1a(core::kFnv1aOffsetBasis, sensor_id);
    for (const Observation& observation : observations) {
        hash = core::fnv1a(core::fnv1a_byte(hash, kIdSeparator), observation.id);
    }
    return hash;
}

std::string content_id(std::string_view sensor_id, std::span<const Observation> observations) {
    return core::hex16(content_hash(sensor_id, observations));
}

std::optional<std::string> common_satellite_id(std::span<const Observation> observations) {
    const std::string* common = nullptr;
    for (const Observation& observation : observations) {
        if (!observation.observed_satellite_id) continue;
        if (common == nullptr) {
            // Points into the caller's observations, so the text is copied only once, on return.
            common = &*observation.observed_satellite_id;
        } else if (*common != *observation.observed_satellite_id) {
            return std::nullopt;
        }
    }
    if (common == nullptr) return std::nullopt;
    return *common;
}

Tracklet make(std::string sensor_id, std::vector<Observation> observations, TrackletModality modality) {
    Tracklet tracklet;
    // Both ids must be derived before the moves below, which hand over the sensor id and the list
    // they read.
    tracklet.id = content_id(sensor_id, observations);
    tracklet.satellite_id = common_satellite_id(observations);
    tracklet.sensor_id = std::move(sensor_id);
    tracklet.observations = std::move(observations);
    tracklet.modality = modality;
    return tracklet;
}

std::optional<time::ModifiedJulianDate> start_epoch(const Tracklet& tracklet) {
    if (tracklet.observations.empty()) return std::nullopt;
    return tracklet.observations.front().topocentric_state.epoch;
}

std::optional<time::ModifiedJulianDate> end_epoch(const Tracklet& tracklet) {
    if (tracklet.observations.empty()) return std::nullopt;
    return tracklet.observations.back().topocentric_state.epoch;
}

Result<time::TimeSpan, std::string> epoch_extent(const time::ModifiedJulianDate& first,
                                                 const time::ModifiedJulianDate& last) {
    auto span = time::difference(last, first);
    // The subtraction's own error is dropped in favour of one fixed text, which duration passes
    // on.
    if (!span) return Err{std::string(iod::kEpochDifferenceFailure)};
    return *span;
}

Result<std::optional<time::TimeSpan>, std::string> duration(const Tracklet& tracklet) {
    if (tracklet.observations.empty()) return std::optional<time::TimeSpan>{};
    auto span = epoch_extent(tracklet.observations.front().topocentric_state.epoch,
                             tracklet.observations.back().topocentric_state.epoch);
    if (!span) return Err{std::move(span).error()};
    return std::optional<time::TimeSpan>{*span};
}

}  // namespace velunor::estimation::tracklet
