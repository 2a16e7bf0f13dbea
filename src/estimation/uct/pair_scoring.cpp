/*
 * Answers questions about a pair-scoring strategy without its caller having to know which
 * alternative is held. The three getters share one helper, which tries the two alternatives that
 * carry a time gate and an angular floor and yields nullopt for the others. The name lookup goes
 * by the alternative's position in the variant instead.
 */
#include "estimation/uct/pair_scoring.hpp"

#include <string_view>

namespace velunor::estimation::uct {
namespace {

// Only the two measurement-space strategies carry a time gate and an angular floor; the
// measurement stage of the cascade is what gates it.
template <class F>
auto measurement_field(const UCTPairScoring& scoring, F field) -> std::optional<decltype(field(
    std::declval<const UCTPairScoring::MeasurementSpace&>()))> {
    if (const auto* s = std::get_if<UCTPairScoring::MeasurementSpace>(&scoring.strategy)) return field(*s);
    if (const auto* s = std::get_if<UCTPairScoring::MeasurementThenParticle>(&scoring.strategy)) return field(*s);
    return std::nullopt;
}

}  // namespace

std::optional<time::TimeSpan> UCTPairScoring::continuation_gap() const {
    return measurement_field(*this, [](const auto& s) { return s.max_gap; });
}

std::optional<time::TimeSpan> UCTPairScoring::cross_night_tolerance() const {
    return measurement_field(*this, [](const auto& s) { return s.cross_night_tolerance; });
}

std::optional<double> UCTPairScoring::angular_model_floor() const {
    return measurement_field(*this, [](const auto& s) { return s.max_angular_residual; });
}

std::string variant_name(const UCTPairScoring& scoring) {
    // The position is the only link between name and alternative, so this table must keep the
    // order of `strategy`'s variant list: index 2 gives "BoundaryValueIOD". An alternative added
    // there without a name here would read past the end.
    constexpr std::string_view kNames[] = {"MeasurementSpace",   "ElementRangeOverlap",         "BoundaryValueIOD",
                                           "ParticleMahalanobis", "WeightedParticleMahalanobis", "GMM",
                                           "JointFitChiSquared", "MeasurementThenParticle"};
    return std::string(kNames[scoring.index()]);
}

}  // namespace velunor::estimation::uct
