/*
 * Answers two questions about a ground site and a constellation: which members lie inside a
 * sensor's cone at one epoch, and when their cached arcs meet a sensor's constraints over a
 * window. The cone test places site and members in one frame and compares unit vectors, reading a
 * cached arc where it reaches the epoch and working on a clone elsewhere. The window search first
 * gathers the cached arcs, failing if one is missing, then hands them to the batch access routine.
 * Both walk the members by sorted id, so candidates and arcs come out in a repeatable order.
 */
#include "objects/constellation/coverage_field_of_view.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "core/log.hpp"
#include "elements/cartesian.hpp"
#include "objects/site_access.hpp"
#include "frames/model_fidelity.hpp"
#include "time/time_system.hpp"

namespace velunor::bodies::constellation {
namespace {

using elements::CartesianState;
using elements::CartesianVector;
using elements::Ephemeris;
using elements::TopocentricElements;
using log::Level;
using time::ModifiedJulianDate;

double norm(const CartesianVector& v) { return std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z()); }

// Whether the member's cached arc holds the epoch between its first and last states.
bool cache_holds(const Satellite& member, const ModifiedJulianDate& epoch) {
    // Both ends count as held: with states from 10 to 20, epochs 10 and 20 pass and 21 does not.
    // The test looks only at the first and last states, so it relies on the list being in time
    // order.
    const Ephemeris* arc = member.ephemeris.get();
    if (arc == nullptr || arc->states.empty()) return false;
    return !(epoch < arc->states.front().epoch) && !(arc->states.back().epoch < epoch);
}

std::string epoch_listing(const ModifiedJulianDate& epoch) {
    return "(days=" + std::to_string(epoch.days) + ", nanoseconds=" + std::to_string(epoch.nanoseconds) +
           ", time_system=" + time::variant_name(epoch.time_system) + ")";
}

// Two ids a and b give ["a", "b"]; an empty list gives [].
std::string quoted_list(const std::vector<std::string>& ids) {
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) out += ", ";
        out += '"' + ids[i] + '"';
    }
    return out + "]";
}

// The steady clock keeps elapsed times right when the system's wall clock is adjusted.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

Result<events::FieldOfViewReport, std::string> field_of_view_report(const elements::GeodeticPosition& site,
                                                                     const ModifiedJulianDate& epoch,
                                                                     const TopocentricElements& sensor_direction,
                                                                     double angular_threshold,
                                                                     const Constellation& constellation,
                                                                     core::ReferenceFrame frame) {
    // The site starts out Earth-fixed with a default velocity; converting the whole state, not
    // just the position, lets the range rate below use the site's velocity in the requested frame.
    CartesianState observer{epoch, elements::geodetic::geodetic_to_earth_fixed(site), CartesianVector{}, std::nullopt,
                            core::ReferenceFrame::ITRF};
    if (frame != core::ReferenceFrame::ITRF) {
        auto moved = elements::to_reference_frame(observer, frame, frames::PerformancePriority::Balanced);
        if (!moved) return Err{std::move(moved).error()};
        observer = std::move(*moved);
    }
    // Both angles are optional fields and are dereferenced just below, so this check must come
    // first. A range in the direction is not needed.
    if (!sensor_direction.right_ascension || !sensor_direction.declination) {
        return Err{std::string("sensor direction requires right ascension and declination")};
    }
    const double ra = *sensor_direction.right_ascension;
    const double dec = *sensor_direction.declination;
    // Unit vector from the two angles in radians: (0, 0) gives the x axis, and right ascension
    // pi/2 with declination 0 gives the y axis.
    const CartesianVector bore{{std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)}};
    const double bore_norm = norm(bore);

    events::FieldOfViewReport report;
    report.epoch = epoch;
    report.sensor_position = observer.position;
    report.sensor_direction = sensor_direction;
    report.fov_angle = angular_threshold;
    report.reference_frame = frame;
    for (const std::string& key : constellation.sorted_ids()) {
        // The dereference relies on each sorted id being a key of this same constellation.
        const Satellite& member = *constellation.find(key);
        // The fallback call runs on a clone, so the constellation, taken as const, is not what it
        // works on.
        auto state = cache_holds(member, epoch) ? member.state_at_epoch(epoch, frame)
                                                : member.clone().get_state_at_epoch(epoch, frame);
        // One member without a state ends the whole report; candidates found so far are dropped.
        if (!state) return Err{state.error().display()};
        const CartesianVector& p = state->position;
        const CartesianVector r{{p.x() - observer.position.x(), p.y() - observer.position.y(),
                                 p.z() - observer.position.z()}};
        const double rho = norm(r);
        // atan2 yields right ascension from -pi to pi, not 0 to 2 pi. The declination stays within
        // plus or minus pi/2 because hypot is never negative.
        const double a = std::atan2(r.y(), r.x());
        const double d = std::atan2(r.z(), std::hypot(r.x(), r.y()));
        const CartesianVector los{{std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)}};
        // Rounding can push the cosine of nearly parallel vectors just past 1, where acos would
        // return NaN and the member would be lost; the clamp prevents that.
        const double cos_sep = std::clamp(
            (los.x() * bore.x() + los.y() * bore.y() + los.z() * bore.z()) / (norm(los) * bore_norm), -1.0, 1.0);
        const double separation = std::acos(cos_sep);
        // Keep the negated form: a plain "separation > threshold" is false for NaN and would let
        // such a member in.
        if (!(angular_threshold >= separation)) continue;
        TopocentricElements direction;
        direction.range = rho;
        direction.right_ascension = a;
        direction.declination = d;
        // Without both velocities the range rate is left unset. Otherwise it is the relative
        // velocity projected on the line of sight, positive when receding: r = (3, 4, 0) and
        // relative velocity (1, 2, 0) give 11 / 5 = 2.2.
        if (state->velocity && observer.velocity) {
            const CartesianVector& v = *state->velocity;
            const CartesianVector& w = *observer.velocity;
            direction.range_rate =
                ((v.x() - w.x()) * r.x() + (v.y() - w.y()) * r.y() + (v.z() - w.z()) * r.z()) / rho;
        }
        report.candidates.push_back(events::FieldOfViewCandidate{direction, key});
    }
    return report;
}

Result<std::vector<std::shared_ptr<const Ephemeris>>, std::string> collect_sorted_constellation_ephemerides(
    const Constellation& constellation) {
    constexpr const char* kTarget = "velunor::elements";
    const std::vector<std::string> ids = constellation.sorted_ids();
    // The scan finishes before failing so that the warning can name all the gaps, while the
    // returned error names just the first.
    std::vector<std::string> missing;
    for (const std::string& id : ids) {
        if (!constellation.find(id)->ephemeris) missing.push_back(id);
    }
    if (!missing.empty()) {
        VELUNOR_LOG(Level::Warn, kTarget, "collect_sorted_constellation_ephemerides: {} satellite(s) missing cached ephemeris: {}",
                    missing.size(), quoted_list(missing));
        return Err{elements::ephemeris::missing_cached_ephemeris_text(missing.front())};
    }
    VELUNOR_LOG(Level::Debug, kTarget, "collect_sorted_constellation_ephemerides: collected {} ephemerides {}",
                ids.size(), quoted_list(ids));
    std::vector<std::shared_ptr<const Ephemeris>> out;
    out.reserve(ids.size());
    // Copying the shared pointer keeps each arc alive for the caller even if the member's cache is
    // later replaced.
    for (const std::string& id : ids) out.push_back(constellation.find(id)->ephemeris);
    return out;
}

Result<events::SensorAccessReport, std::string> sensor_access_to_constellation(
    const elements::SweepObserver& observer, const Constellation& constellation, const ModifiedJulianDate& start,
    const ModifiedJulianDate& end, const SensorConstraints& constraints, const Ephemeris* tracking,
    const char* log_target, const char* prefix) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::size_t sat_count = constellation.satellites.size();
    VELUNOR_LOG(Level::Info, log_target, "{}entry sat_count={} window=[{}, {}] tracking={}", prefix, sat_count,
                epoch_listing(start), epoch_listing(end), tracking != nullptr ? "true" : "false");
    auto arcs = collect_sorted_constellation_ephemerides(constellation);
    if (!arcs) {
        // Logged before the return, which moves the error text out.
        VELUNOR_LOG(Level::Warn, log_target, "{}failed to collect ephemerides after {:.3f}s: {}", prefix,
                    seconds_since(t0), arcs.error());
        return Err{std::move(arcs).error()};
    }
    // These raw pointers borrow from arcs, which must stay in scope until the batch call returns.
    // Their order is the sorted id order.
    std::vector<const Ephemeris*> candidates;
    candidates.reserve(arcs->size());
    for (const auto& arc : *arcs) candidates.push_back(arc.get());
    // The tracking arc may be null, as the entry record allows for, and is passed on unchanged.
    auto report = elements::ephemeris::sensor_access_batch(observer, candidates, start, end, constraints, tracking);
    if (!report) {
        VELUNOR_LOG(Level::Warn, log_target, "{}error after {:.3f}s: {}", prefix, seconds_since(t0), report.error());
        return report;
    }
    VELUNOR_LOG(Level::Info, log_target, "{}exit sat_count={} accesses={} elapsed={:.3f}s", prefix, sat_count,
                report->accesses.size(), seconds_since(t0));
    return report;
}

}  // namespace velunor::bodies::constellation
