// TrackCoverageFrame and TrackCoverageReport: one instant of a tracklet's covered volume, and what
// the tracklet saw of one candidate satellite. Both are read-only results.
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/estimation/tracklet_association_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/value_checks.hpp"
#include "eop/calendar.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_tracklet_coverage_local {

using estimation::TrackCoverageFrame;
using estimation::TrackCoverageReport;

// Passes the frame's observer position and boresight, together with the target, to the shared
// angle function once NaN input has been dealt with. Python reaches it directly as
// get_boresight_angle, and frame_coverage calls it too, so the angle a user reads and the covered
// verdict come from the same calculation. A change here therefore moves both.
double frame_boresight_angle(const TrackCoverageFrame& frame, const elements::CartesianVector& target_position) {
    // NaN is carried through; inf stays the answer of a degenerate look (coverage minima use it).
    for (double component : target_position.inner) {
        // The first NaN component is itself the answer, so the angle function does not see a NaN
        // target. Infinite components pass this test: for (inf, NaN, 0) the loop steps over inf
        // and returns at NaN, while (inf, 0, 0) goes on to the angle function.
        if (std::isnan(component)) return component;
    }
    // The target comes first, then the observer, then the boresight; the angle is measured at the
    // observer, so the positions cannot be swapped.
    return estimation::tracklet_coverage::boresight_angle(target_position, frame.observer_position, frame.boresight);
}

// Stricter than the angle query: a yes-or-no answer has no way to carry NaN or inf through, so a
// non-finite target becomes an error here instead of a result.
Result<bool, std::string> frame_coverage(const TrackCoverageFrame& frame,
                                         const elements::CartesianVector& target_position) {
    // This has to run before the comparison below. NaN compares false with everything, so without
    // the check a NaN target would quietly read as not covered. The first offending component ends
    // the loop, and its message is the one returned.
    for (double component : target_position.inner) {
        if (auto ok = core::check_finite("target_position", component); !ok) return Err{std::move(ok).error()};
    }
    // The edge of the volume counts as covered: with a half-angle of 0.05 rad, an angle of 0.05
    // gives true and 0.051 gives false. A finite target that sits on the observer yields inf,
    // which is not at most a finite half-angle, so the answer is false and not an error.
    return frame_boresight_angle(frame, target_position) <= frame.coverage_half_angle;
}

// Angles are printed in radians with six decimals, so two frames that differ by less than that can
// print alike. The epoch goes through to_iso to appear as text.
std::string frame_repr(const TrackCoverageFrame& f) {
    return fmt::format(
        "TrackCoverageFrame(epoch={}, coverage_half_angle={:.6f}, lane_half_angle={:.6f}, observations={})",
        time::to_iso(f.epoch), f.coverage_half_angle, f.lane_half_angle, f.observation_count);
}

// The flag is spelled by hand because fmt would print a C++ bool as lower-case true or false,
// which is not how Python writes it. An infinite minimum angle prints as inf.
std::string report_repr(const TrackCoverageReport& r) {
    return fmt::format("TrackCoverageReport(satellite_id='{}', covered={}, minimum_boresight_angle={:.6f}, "
                       "observations_while_covered={})",
                       r.satellite_id, r.covered ? "True" : "False", r.minimum_boresight_angle,
                       r.observations_while_covered);
}

using F = Bind<TrackCoverageFrame>;
// The table has getters and methods but no constructor or setter entry, which is what keeps a
// frame read-only from Python. The two methods are the local functions above, because each has to
// treat non-finite targets in its own way before the angle is used.
const ClassItem kFrameItems[] = {
    F::getter<&TrackCoverageFrame::epoch>("epoch", "The shared epoch of the frame's observations."),
    F::getter<&TrackCoverageFrame::observer_position>("observer_position",
                                                      "Mean observer position of the frame, TEME [km]."),
    F::getter<&TrackCoverageFrame::boresight>("boresight", "Unit mean line of sight of the frame, TEME."),
    F::getter<&TrackCoverageFrame::coverage_half_angle>("coverage_half_angle",
                                                        "The sensor's reach about the boresight [rad]."),
    F::getter<&TrackCoverageFrame::lane_half_angle>(
        "lane_half_angle", "Largest angle between the boresight and a recorded line of sight [rad]; 0 for one."),
    F::getter<&TrackCoverageFrame::observation_count>("observation_count",
                                                      "Number of observations that contributed to the frame."),
    F::method<&frame_coverage, "get_coverage($self, target_position)">(
        R"doc(Returns True when the target's boresight angle is at most the coverage half-angle.

Args:
    target_position (CartesianVector): the target position, TEME [km].

Raises:
    ValueError: a component of target_position is not finite.)doc"),
    F::method<&frame_boresight_angle, "get_boresight_angle($self, target_position)">(
        R"doc(Returns the angle between the boresight and the target as seen from the observer [rad].

The angle lies in [0, pi]; it is inf when the look is degenerate (the target at the observer, or an infinite component). A NaN component gives NaN.

Args:
    target_position (CartesianVector): the target position, TEME [km].)doc"),
    F::repr<&frame_repr>(),
};

using R = Bind<TrackCoverageReport>;
// The margin is bound straight to the library function, since it needs no argument checks. With a
// minimum angle of 0.04 and a reach of 0.05 at the closest epoch it is -0.01, so covered; with no
// state read, the stored values are inf and 0, and the difference stays inf.
const ClassItem kReportItems[] = {
    R::getter<&TrackCoverageReport::tracklet_id>("tracklet_id", "The tracklet's id."),
    R::getter<&TrackCoverageReport::satellite_id>("satellite_id", "The candidate satellite's id."),
    R::getter<&TrackCoverageReport::covered>(
        "covered", "Whether the candidate was inside the covered volume at a tested instant."),
    R::getter<&TrackCoverageReport::first_covered_epoch>("first_covered_epoch",
                                                         "Earliest tested instant inside the volume, or None."),
    R::getter<&TrackCoverageReport::last_covered_epoch>("last_covered_epoch",
                                                        "Latest tested instant inside the volume, or None."),
    R::getter<&TrackCoverageReport::minimum_boresight_angle>(
        "minimum_boresight_angle", "Smallest boresight angle found [rad]; inf when no state could be read."),
    R::getter<&TrackCoverageReport::closest_epoch>("closest_epoch",
                                                   "Instant of the smallest boresight angle, or None."),
    R::getter<&TrackCoverageReport::coverage_half_angle_at_closest>(
        "coverage_half_angle_at_closest", "The reach at the closest epoch [rad]; 0 without one."),
    R::getter<&TrackCoverageReport::observations_while_covered>(
        "observations_while_covered", "Observations whose epoch lies within the covered span, ends included."),
    R::method<&estimation::tracklet_coverage::coverage_margin, "get_coverage_margin($self)">(
        "Returns the minimum boresight angle minus the reach at the closest epoch [rad]: zero or negative when "
        "covered at the closest approach, inf when no state was read."),
    R::repr<&report_repr>(),
};

}  // namespace estimation_tracklet_coverage_local
}  // namespace

// The specialisation is for estimation::TrackCoverageFrame itself; the local namespace only
// supplies a using-declaration for it. The static is built on the first call, under the language's
// thread-safe initialisation, and later calls return the same object, so callers may keep the
// reference.
const ClassTypeSpec& ClassInfo<estimation_tracklet_coverage_local::TrackCoverageFrame>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_tracklet_coverage_local::TrackCoverageFrame>::spec(
        R"doc(One instant of a tracklet's covered volume: where the sensor was, where it looked and how wide it saw.

Frames come from Tracklet.get_coverage_frames, one per distinct observation epoch; all vectors are TEME.)doc",
        estimation_tracklet_coverage_local::kFrameItems);
    return spec;
}

// Same pattern as for the frame: one spec for the life of the process, built on first use from the
// item table, which has static storage and can be referred to for as long.
const ClassTypeSpec& ClassInfo<estimation_tracklet_coverage_local::TrackCoverageReport>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_tracklet_coverage_local::TrackCoverageReport>::spec(
        R"doc(What one tracklet saw of one candidate satellite.

The candidate is tested at every frame epoch and, by a bounded bisection, between consecutive frames; see Tracklet.get_coverage_report.)doc",
        estimation_tracklet_coverage_local::kReportItems);
    return spec;
}

}  // namespace velunor::bindings
