// The pair-scoring strategy of UCT candidate grouping: how two tracklets are judged compatible,
// incompatible or not judgeable. Settings are stored as given; the grouping configuration checks
// their domains and reads the reach getters to check a pair-blocking scope against the strategy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "time/modified_julian_date.hpp"

namespace velunor::estimation::uct {

struct UCTPairScoring {
    struct MeasurementSpace {
        double max_angular_residual;  // rad
        double max_rate_residual;     // rad/s
        time::TimeSpan max_gap;
        time::TimeSpan cross_night_tolerance;
        friend bool operator==(const MeasurementSpace&, const MeasurementSpace&) = default;
    };
    struct ElementRangeOverlap {
        double semi_major_axis_tolerance;  // km
        double eccentricity_tolerance;
        double inclination_tolerance;      // rad
        double min_overlap_fraction;
        friend bool operator==(const ElementRangeOverlap&, const ElementRangeOverlap&) = default;
    };
    struct BoundaryValueIOD {
        double max_velocity_residual;  // km/s
        std::uint64_t max_pairs;
        friend bool operator==(const BoundaryValueIOD&, const BoundaryValueIOD&) = default;
    };
    struct ParticleMahalanobis {
        double gate_chi2;
        friend bool operator==(const ParticleMahalanobis&, const ParticleMahalanobis&) = default;
    };
    struct WeightedParticleMahalanobis {
        double gate_chi2;
        friend bool operator==(const WeightedParticleMahalanobis&, const WeightedParticleMahalanobis&) = default;
    };
    struct GMM {
        std::uint64_t n_components;
        double gate_distance;
        friend bool operator==(const GMM&, const GMM&) = default;
    };
    struct JointFitChiSquared {
        double gate_chi2;
        std::uint64_t max_pairs;
        friend bool operator==(const JointFitChiSquared&, const JointFitChiSquared&) = default;
    };
    struct MeasurementThenParticle {
        double max_angular_residual;
        double max_rate_residual;
        time::TimeSpan max_gap;
        time::TimeSpan cross_night_tolerance;
        double gate_chi2;
        friend bool operator==(const MeasurementThenParticle&, const MeasurementThenParticle&) = default;
    };

    std::variant<MeasurementSpace, ElementRangeOverlap, BoundaryValueIOD, ParticleMahalanobis,
                 WeightedParticleMahalanobis, GMM, JointFitChiSquared, MeasurementThenParticle>
        strategy;

    // Particle Mahalanobis with a chi-squared gate of 16: the evidence-selected default.
    [[nodiscard]] static UCTPairScoring default_strategy() { return {ParticleMahalanobis{16.0}}; }

    [[nodiscard]] std::size_t index() const noexcept { return strategy.index(); }

    // The largest epoch separation the strategy's own time gate admits; none for the orbit-
    // hypothesis strategies, which compare propagated states at any separation.
    [[nodiscard]] std::optional<time::TimeSpan> continuation_gap() const;
    // The same on the axis folded by whole sidereal days.
    [[nodiscard]] std::optional<time::TimeSpan> cross_night_tolerance() const;
    // The great-circle model-error floor admitted before any measured scatter counts.
    [[nodiscard]] std::optional<double> angular_model_floor() const;

    friend bool operator==(const UCTPairScoring&, const UCTPairScoring&) = default;
};

// The variant's name; parameters are never shown.
[[nodiscard]] std::string variant_name(const UCTPairScoring& scoring);

}  // namespace velunor::estimation::uct
