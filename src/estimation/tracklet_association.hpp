// Which catalog satellites a tracklet could be, and how confidently. The per-observation
// residuals of the arc against one satellite are reduced to whole-arc statistics (per measured
// component the arc mean and the least-squares slope against time), gated family by family
// against three nested cutoffs, graded by the worst component and ranked by the largest offset
// relative to its low cutoff. The batch correlation reuses the reduction, gates and grading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "elements/estimation_kinds.hpp"
#include "elements/observation.hpp"
#include "estimation/observation_residual.hpp"
#include "estimation/tracklet.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies {
struct Satellite;
}

namespace velunor::estimation {

// Three cutoffs per component family: the largest offset graded High, Medium and Low. Nothing is
// checked; the FDOA families are gated only when all three of their cutoffs are set.
struct TrackletAssociationConfig {
    double high_angle = 1e-4, medium_angle = 1e-3, low_angle = 1e-2;                // rad
    double high_angle_rate = 1e-7, medium_angle_rate = 1e-6, low_angle_rate = 1e-5;  // rad/s
    double high_range = 5.0, medium_range = 50.0, low_range = 500.0;                 // km
    double high_range_slope = 1e-3, medium_range_slope = 1e-2, low_range_slope = 0.1;  // km/s
    double high_range_rate = 1e-3, medium_range_rate = 1e-2, low_range_rate = 0.1;     // km/s
    // The range defaults over the speed of light, to two significant digits.
    double high_tdoa = 1.7e-5, medium_tdoa = 1.7e-4, low_tdoa = 1.7e-3;                   // s
    double high_tdoa_slope = 3.3e-9, medium_tdoa_slope = 3.3e-8, low_tdoa_slope = 3.3e-7;  // s/s
    // No default: Hz per km/s is the carrier frequency, which a residual does not carry.
    std::optional<double> high_fdoa, medium_fdoa, low_fdoa;                    // Hz
    std::optional<double> high_fdoa_slope, medium_fdoa_slope, low_fdoa_slope;  // Hz/s

    bool operator==(const TrackletAssociationConfig&) const = default;
};

// Observed minus predicted over a whole arc. Families present or absent as a whole: angles (the
// six angular fields), range (range, range_slope), range rate, TDOA, FDOA.
struct TrackletResidual {
    time::ModifiedJulianDate mid_epoch{};
    std::uint64_t observation_count = 0;
    std::optional<double> angular_position;       // rad, ≥ 0
    std::optional<double> angular_rate;           // rad/s, ≥ 0
    std::optional<double> right_ascension;        // rad, cos δ-scaled
    std::optional<double> declination;            // rad
    std::optional<double> right_ascension_slope;  // rad/s, cos δ-scaled
    std::optional<double> declination_slope;      // rad/s
    std::optional<double> range;                  // km
    std::optional<double> range_slope;            // km/s
    std::optional<double> range_rate;             // km/s
    std::optional<double> tdoa;                   // s
    std::optional<double> tdoa_slope;             // s/s
    std::optional<double> fdoa;                   // Hz
    std::optional<double> fdoa_slope;             // Hz/s

    bool operator==(const TrackletResidual&) const = default;
};

struct TrackletAssociation {
    std::string satellite_id;
    TrackletResidual residual;
    AssociationConfidence confidence = AssociationConfidence::High;

    bool operator==(const TrackletAssociation&) const = default;
};

// An association with its ranking key (smaller is better); never shown to Python.
struct ScoredAssociation {
    TrackletAssociation association;
    double normalized_offset = 0.0;

    bool operator==(const ScoredAssociation&) const = default;
};

struct GatedComponent {
    double offset = 0.0;
    double high = 0.0;
    double medium = 0.0;
    double low = 0.0;
};

// At most one entry per gated family, in the fixed gate order.
struct GatedComponents {
    std::array<GatedComponent, 9> items{};
    std::size_t count = 0;

    [[nodiscard]] std::span<const GatedComponent> view() const noexcept { return {items.data(), count}; }
};

struct ArcGeometry {
    std::vector<double> epoch_offsets;  // seconds from the first observation, stored order
    double declination_cosine = 1.0;
};

// One keyed satellite of a catalog, borrowed.
struct SatelliteEntry {
    const std::string* id = nullptr;
    const bodies::Satellite* satellite = nullptr;
};

namespace tracklet_correlation {

// The epoch offsets and the cosine of the mean declination (1 when any observation lacks one).
// Fails only with the epoch subtraction's text across time systems without the tables.
[[nodiscard]] Result<ArcGeometry, std::string> prepare_arc_geometry(std::span<const Observation> observations);

}  // namespace tracklet_correlation

namespace tracklet_association {

// The whole-arc residual of one residual per observation (stored order); none for fewer than two
// residuals, a count of offsets other than the residuals', or no available family.
[[nodiscard]] std::optional<TrackletResidual> reduce_residual_series(std::span<const ObservationResidual> residuals,
                                                                     std::span<const double> epoch_offsets,
                                                                     double declination_cosine);

// The gated magnitudes with their cutoffs, in the fixed order.
[[nodiscard]] GatedComponents gated_components(const TrackletResidual& residual,
                                               const TrackletAssociationConfig& config) noexcept;

// The worst grade and the normalized offset; none when a component exceeds its low cutoff (or is
// not a number) or when nothing is gated.
[[nodiscard]] std::optional<std::pair<AssociationConfidence, double>> grade_components(
    std::span<const GatedComponent> components) noexcept;

// Every gate-passing satellite of the entries, scored in parallel, in entry order (unsorted). The
// observations are prepared (TEME, epoch order) once; a preparation or arc-geometry failure is
// the error, with its text. A satellite that cannot be scored is left out.
[[nodiscard]] Result<std::vector<ScoredAssociation>, std::string> score_tracklet(
    const Tracklet& tracklet, std::span<const SatelliteEntry> entries, const TrackletAssociationConfig& config);

// The associations of the tracklet against the entries, best first (stable by normalized
// offset, ties in entry order). Fails as score_tracklet does.
[[nodiscard]] Result<std::vector<TrackletAssociation>, std::string> associate_tracklet(
    const Tracklet& tracklet, std::span<const SatelliteEntry> entries, const TrackletAssociationConfig& config);

}  // namespace tracklet_association
}  // namespace velunor::estimation
