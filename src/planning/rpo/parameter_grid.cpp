/*
 * Turns a range boundary, a mean motion and a horizon into a short, fixed list of candidate shapes
 * for one family. A single dwell is worked out first and sets how long the shapes that take a
 * duration or a revolution count last, while sizes are fractions of the boundary. Bad numbers
 * raise no error: an entry with an unusable size is skipped, so the list gets shorter or empty.
 * Order matters, because the search keeps the earlier candidate on a tie.
 */
#include "planning/rpo/parameter_grid.hpp"

#include <cmath>
#include <numbers>

#include "planning/targeting/epoch_seconds.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::propagation::rpo::planner {

using time::TimeSpan;

namespace {

constexpr double kGridTwoPi = 2.0 * std::numbers::pi;

bool finite_positive(double x) noexcept { return std::isfinite(x) && x > 0.0; }
bool finite_non_zero(double x) noexcept { return std::isfinite(x) && x != 0.0; }
bool positive(const TimeSpan& span) noexcept { return time::in_seconds(span) > 0.0; }

}  // namespace

double grid_dwell_seconds(const GridInputs& inputs) {
    const double period = kGridTwoPi / inputs.mean_motion;
    const double horizon = targeting::seconds_between(inputs.deadline, inputs.near_field_start);
    // std::fmax and std::fmin return the other operand when one is NaN.
    double dwell = std::fmax(time::in_seconds(inputs.rendezvous_minimum_duration),
                             time::in_seconds(inputs.proximity_minimum_duration));
    dwell = std::fmax(dwell, period);
    dwell = std::fmin(dwell, 0.9 * horizon);
    // The floor comes last, so it wins over the horizon cut. With a 5400 s period and a 300 s
    // horizon the cut gives 270 s and the floor lifts it to 540 s; a negative horizon also ends at
    // 540 s.
    return std::fmax(dwell, 0.1 * period);
}

std::vector<FamilyParameters> family_parameter_grid(const GridInputs& inputs, RelativeOrbitFamily family) {
    const double d = inputs.range_boundary;
    const double period = kGridTwoPi / inputs.mean_motion;
    const double dwell = grid_dwell_seconds(inputs);
    const TimeSpan dwell_span = TimeSpan::from_seconds(dwell);
    std::vector<FamilyParameters> grid;
    switch (family) {
        case RelativeOrbitFamily::FMC: {
            for (const double range : {0.3 * d, 0.6 * d}) {
                if (!finite_positive(range)) continue;
                FMCParameters p;
                p.range = range;
                p.arc_span = kGridTwoPi;
                p.plane_angle = 0.0;
                p.leg_count = 8;
                if (positive(dwell_span)) p.duration = dwell_span;
                grid.emplace_back(p);
            }
            break;
        }
        case RelativeOrbitFamily::NMC: {
            const double quotient = dwell / period;
            // A 7200 s dwell over a 5400 s period gives 1.33 revolutions. A zero, infinite or NaN
            // quotient falls back to one revolution.
            const double revolutions = finite_positive(quotient) ? quotient : 1.0;
            for (const double a : {0.3 * d, 0.5 * d, 0.8 * d}) {
                if (!finite_positive(a)) continue;
                // Each size is tried flat and tilted, centred and shifted. For a = 3 km the
                // amplitude is 0 or 1.5 km and the offset 0 or 4.5 km; the shift exceeds the
                // semi-major axis.
                for (const auto& [amplitude, offset] :
                     {std::pair{0.0, 0.0}, std::pair{a / 2.0, 0.0}, std::pair{0.0, 1.5 * a}, std::pair{a / 2.0, 1.5 * a}}) {
                    NMCParameters p;
                    p.in_track_semi_major_axis = a;
                    p.in_plane_phase = 0.0;
                    p.cross_track_amplitude = amplitude;
                    p.cross_track_phase = std::numbers::pi / 2.0;
                    p.in_track_center_offset = offset;
                    p.revolutions = revolutions;
                    grid.emplace_back(p);
                }
            }
            break;
        }
        case RelativeOrbitFamily::Perch: {
            // A hold is nothing without a duration, so no dwell means no entries here, whereas FMC
            // merely leaves its duration unset.
            if (!positive(dwell_span)) break;
            for (const double f : {0.2, 0.4, 0.7}) {
                for (const double offset : {-f * d, f * d}) {
                    // Only zero and non-finite offsets are dropped, since negative ones are the
                    // mirrored candidates.
                    if (!finite_non_zero(offset)) continue;
                    PerchParameters p;
                    p.hold_duration = dwell_span;
                    p.in_track_offset = offset;
                    grid.emplace_back(p);
                }
            }
            break;
        }
        case RelativeOrbitFamily::Drift: {
            const double lead = 1.5 * d;
            // The lead shares its sign with the boundary, so a zero or negative boundary empties
            // this family before any offset is tried.
            if (!finite_positive(lead)) break;
            for (const double f : {0.15, 0.3, 0.5}) {
                for (const double offset : {-f * d, f * d}) {
                    if (!finite_non_zero(offset)) continue;
                    DriftParameters p;
                    p.radial_offset = offset;
                    p.cross_track_amplitude = 0.0;
                    p.insertion_lead = lead;
                    p.radial_oscillation = 0.0;
                    grid.emplace_back(p);
                }
            }
            break;
        }
    }
    return grid;
}

}  // namespace velunor::propagation::rpo::planner
