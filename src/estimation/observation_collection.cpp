/*
 * Builds collections from loose observations and tests whether a target is in a collection's view.
 * get_list partitions its input by key, then by observer position, and hands each part to make.
 * make checks the shared values again, averages the lines of sight into a boresight and stores
 * twice the widest deviation from it as the field of view. is_in_view measures a target against
 * that pair, and get_visibility feeds it a satellite's position. Positions are subtracted as
 * stored, so target and collection must already be in the same frame.
 */
#include "estimation/observation_collection.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

#include "objects/satellite/satellite.hpp"
#include "core/log.hpp"
#include "core/uuid.hpp"

namespace velunor::estimation {
namespace observation_collection {
namespace {

// One degree in radians, the least half-angle is_in_view applies. A collection with a single line
// of sight has a field of view of about zero and would otherwise turn away nearly every target.
constexpr double kOneDegree = 0.017453292519943295;
constexpr std::string_view kTarget = "velunor::estimation::observation_collection";

using Key = std::tuple<std::int64_t, std::int64_t, int, std::string>;

// The time system is part of the key, so equal day and nanosecond counts in different time systems
// land in different groups.
Key key_of(const Observation& o) {
    const time::ModifiedJulianDate& e = o.topocentric_state.epoch;
    return {e.days, e.nanoseconds, static_cast<int>(e.time_system), o.sensor.id};
}

}  // namespace

Result<ObservationCollection, std::string> make(std::vector<Observation> observations) {
    if (observations.empty()) return Err{std::string("observations list cannot be empty")};
    // The references taken here point into `observations`, so the vector must not grow or be
    // reordered while they are in use.
    const Observation& reference = observations.front();
    const time::ModifiedJulianDate& epoch = reference.topocentric_state.epoch;
    const elements::CartesianVector& position = reference.topocentric_state.origin_state.position;

    elements::CartesianVector sum{};
    std::vector<elements::CartesianVector> directions;
    directions.reserve(observations.size());
    for (const Observation& o : observations) {
        const elements::TopocentricState& topo = o.topocentric_state;
        if (topo.epoch != epoch) return Err{std::string("all observations in a collection must share an epoch")};
        if (o.sensor.id != reference.sensor.id) {
            return Err{std::string("all observations in a collection must share a sensor")};
        }
        const elements::CartesianVector& p = topo.origin_state.position;
        // Negating the conjunction makes a NaN component fail, even when the first observation is
        // compared with itself.
        if (!(p.inner[0] == position.inner[0] && p.inner[1] == position.inner[1] && p.inner[2] == position.inner[2])) {
            return Err{std::string("all observations in a collection must share an observer position")};
        }
        // An observation lacking either angle stays in the collection but has no influence on the
        // boresight or the field of view.
        if (topo.elements.right_ascension && topo.elements.declination) {
            const double a = *topo.elements.right_ascension, d = *topo.elements.declination;
            const elements::CartesianVector u{{std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)}};
            directions.push_back(u);
            sum = sum + u;
        }
    }

    ObservationCollection out;
    if (!directions.empty()) {
        // The x axis stands in when the mean has zero length or is not finite, since neither can
        // be normalised; the widest angle is then measured from that axis.
        elements::CartesianVector direction{{1.0, 0.0, 0.0}};
        const double n = static_cast<double>(directions.size());
        const elements::CartesianVector mean{{sum.inner[0] / n, sum.inner[1] / n, sum.inner[2] / n}};
        const double squared = dot(mean, mean);
        const double length = std::sqrt(squared);
        if (squared > 0.0 && std::isfinite(length)) {
            direction = {{mean.inner[0] / length, mean.inner[1] / length, mean.inner[2] / length}};
        }
        double widest = 0.0;
        for (const elements::CartesianVector& u : directions) {
            const double c = dot(direction, u) / (elements::magnitude(direction) * elements::magnitude(u));
            // Rounding can push the cosine just past 1, where acos gives NaN, hence the clamp.
            // Lines of sight at right ascensions 0 and 0.02 rad, both at declination 0, give a
            // widest angle of 0.01 and a field of view of 0.02.
            const double angle = std::acos(std::clamp(c, -1.0, 1.0));
            if (std::isfinite(angle)) widest = std::max(widest, angle);
        }
        out.sensor_direction = direction;
        out.field_of_view = 2.0 * widest;
    }
    out.id = core::random_uuid();
    out.epoch = epoch;
    out.sensor_position = position;
    out.observations = std::move(observations);
    return out;
}

std::vector<ObservationCollection> get_list(std::vector<Observation> observations) {
    std::map<Key, std::vector<Observation>> groups;
    for (Observation& o : observations) {
        const elements::CartesianVector& p = o.topocentric_state.origin_state.position;
        if (!(std::isfinite(p.inner[0]) && std::isfinite(p.inner[1]) && std::isfinite(p.inner[2]))) {
            VELUNOR_LOG(velunor::log::Level::Warn, kTarget,
                        "Left observation {} out of the collections: its observer position ({}, {}, {}) is not "
                        "finite",
                        o.id, p.inner[0], p.inner[1], p.inner[2]);
            continue;
        }
        // The key holds its own copy of the sensor identifier, so it does not depend on the
        // observation moved on the next line. Input order is kept within a group.
        Key key = key_of(o);
        groups[std::move(key)].push_back(std::move(o));
    }
    std::vector<ObservationCollection> out;
    out.reserve(groups.size());
    for (auto& [key, group] : groups) {
        // One collection per observer position, in order of first appearance; the positions are
        // finite here, so exact comparison partitions the group.
        std::vector<std::vector<Observation>> by_position;
        for (Observation& o : group) {
            const elements::CartesianVector& p = o.topocentric_state.origin_state.position;
            // Each inner vector receives an element as soon as it is created, so front() is valid.
            // Positions A, B, A yield the parts {A, A} and {B}.
            auto same = std::find_if(by_position.begin(), by_position.end(), [&](const std::vector<Observation>& s) {
                const elements::CartesianVector& q = s.front().topocentric_state.origin_state.position;
                return p.inner[0] == q.inner[0] && p.inner[1] == q.inner[1] && p.inner[2] == q.inner[2];
            });
            if (same == by_position.end()) {
                by_position.emplace_back().push_back(std::move(o));
            } else {
                same->push_back(std::move(o));
            }
        }
        for (std::vector<Observation>& members : by_position) {
            // Every part shares its epoch, sensor and observer position, so it always forms a
            // collection.
            auto collection = make(std::move(members));
            if (collection) out.push_back(std::move(collection).value());
        }
    }
    return out;
}

bool is_in_view(const ObservationCollection& collection, const elements::CartesianVector& position) noexcept {
    // Without a line of sight the collection says nothing about where its sensor looked.
    if (!collection.sensor_direction || !collection.field_of_view) return true;
    const elements::CartesianVector r = position - collection.sensor_position;
    const elements::CartesianVector& d = *collection.sensor_direction;
    // A target exactly at the sensor gives 0/0, and the NaN passes through clamp and acos to the
    // finiteness check below.
    const double c = dot(r, d) / (elements::magnitude(r) * elements::magnitude(d));
    const double angle = std::acos(std::clamp(c, -1.0, 1.0));
    if (!std::isfinite(angle)) return false;
    // std::max would keep a NaN field of view; the comparison form falls back to one degree.
    const double fov = *collection.field_of_view;
    // A field of view of 0.02 rad has a half-angle of 0.01, below the floor, so 0.01745 applies;
    // one of 0.1 rad gives 0.05.
    const double half = fov / 2.0 > kOneDegree ? fov / 2.0 : kOneDegree;
    return angle <= half;
}

// The satellite's position is requested in TEME and compared with the sensor position as stored,
// so the collection must hold TEME observations. The position is read only after ok() succeeds.
bool get_visibility(const ObservationCollection& collection, const bodies::Satellite& satellite) {
    const auto state = satellite.state_at_epoch(collection.epoch, core::ReferenceFrame::TEME);
    return state.ok() && is_in_view(collection, state.value().position);
}

}  // namespace observation_collection
}  // namespace velunor::estimation
