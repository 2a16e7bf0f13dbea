/*
 * Builds a satellite's arc on a copy, turns the planner's records into a parameter grid, and
 * orders two plans under an objective. The three services are independent and keep no state
 * between calls. The ordering rests on a total order of doubles, so a NaN cost still gets a fixed
 * rank instead of making comparisons inconsistent.
 */
#include "planning/rpo/planner_support.hpp"

#include <bit>
#include <cstdint>
#include <limits>

namespace velunor::propagation::rpo::planner {

namespace {

// The IEEE 754 total order of doubles (-NaN < -inf < ... < -0 < +0 < ... < inf < NaN).
std::weak_ordering total_order(double a, double b) noexcept {
    // For a negative double the lower 63 bits are flipped, because a larger magnitude must give a
    // smaller integer key. So -0 maps to -1 and +0 to 0, which puts -0 first.
    auto key = [](double x) {
        const auto bits = std::bit_cast<std::int64_t>(x);
        return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
    };
    return key(a) <=> key(b);
}

std::weak_ordering counts(std::size_t a, std::size_t b) noexcept { return a <=> b; }

}  // namespace

Result<std::shared_ptr<const elements::Ephemeris>, RPOPlanError> build_arc(const bodies::Satellite& satellite,
                                                                           const time::TimeSpan& step,
                                                                           const time::ModifiedJulianDate& start,
                                                                           const time::ModifiedJulianDate& end) {
    bodies::Satellite copy = satellite;
    // The extra step matters when the step does not divide the span: over 150 s at 60 s, multiples
    // of the step stop at 120, while a span of 210 s reaches 180, past the end.
    auto arc = copy.build_ephemeris(start, time::add_span(end, step), step, core::ReferenceFrame::TEME);
    if (!arc) return Err{RPOPlanError(PropagationFailed{arc.error().display()})};
    return std::move(*arc);
}

std::vector<FamilyParameters> family_parameter_grid(const PlanningSettings& settings, RelativeOrbitFamily family,
                                                    const NearFieldContext& context) {
    // The order must match the fields of GridInputs; the two minimum durations could be swapped
    // and still compile.
    const GridInputs inputs{settings.range_boundary,
                            settings.rendezvous_constraints.minimum_duration,
                            settings.proximity_operations_constraints.minimum_duration,
                            context.mean_motion,
                            context.near_field_start,
                            context.deadline};
    return family_parameter_grid(inputs, family);
}

std::weak_ordering compare_plans(targeting::ManeuverObjective objective, const RPOPlan& a, const RPOPlan& b) noexcept {
    const auto by_delta_v = [&] { return total_order(a.total_delta_v(), b.total_delta_v()); };
    switch (objective) {
        case targeting::ManeuverObjective::MinimumBurnCount: {
            const auto order = counts(a.burn_count(), b.burn_count());
            return order != 0 ? order : by_delta_v();
        }
        case targeting::ManeuverObjective::MinimumDeltaV: {
            const auto order = by_delta_v();
            return order != 0 ? order : counts(a.burn_count(), b.burn_count());
        }
        case targeting::ManeuverObjective::MinimumTime: {
            const auto& ta = a.report.effect_completion;
            const auto& tb = b.report.effect_completion;
            // A missing completion ranks last; if both are missing or the epochs are equal,
            // delta-v decides.
            if (ta && !tb) return std::weak_ordering::less;
            if (!ta && tb) return std::weak_ordering::greater;
            if (ta && tb) {
                const auto order = *ta <=> *tb;
                if (order != 0) return order < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
            }
            return by_delta_v();
        }
        case targeting::ManeuverObjective::MaximumSuccess: {
            // The arguments are reversed so that the higher probability comes first: 0.9 for a
            // against 0.8 for b gives less.
            const auto order = total_order(b.report.success_probability, a.report.success_probability);
            return order != 0 ? order : by_delta_v();
        }
    }
    return by_delta_v();
}

}  // namespace velunor::propagation::rpo::planner
