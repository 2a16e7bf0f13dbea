// The hypothesis and IOD settings of the UCT pipeline and the cloud of one tracklet fit: a radar
// fit with a measured range gives one hypothesis; every other fit (a bistatic fit included, whose
// range is a path length, not a topocentric range) samples its admissible region.
#pragma once

#include "estimation/tracklet_fit.hpp"
#include "estimation/uct/admissible_region.hpp"
#include "estimation/uct/admissible_region_sampling.hpp"
#include "estimation/uct/hypothesis.hpp"
#include "estimation/uct/uct_selectors.hpp"

namespace velunor::estimation::uct {

struct UCTIODDispatcher {
    // Fallback sigmas of admissible-region hypotheses [km, km/s].
    static constexpr double kRangeSigma = 10.0;
    static constexpr double kRangeRateSigma = 0.1;
    // Sigmas of a measured-range hypothesis: 100 km² per position axis, (0.1 km/s)² per velocity axis.
    static constexpr double kMeasuredPositionSigma = 10.0;
    static constexpr double kMeasuredVelocitySigma = 0.1;

    ARBounds ar_bounds{};
    AdmissibleRegionSampling ar_sampling = AdmissibleRegionSampling::default_sampling();
    double mu = 398600.4415;  // km³/s²
    UCTIODMethod iod_method = UCTIODMethod::Auto;

    // The cloud of one fit, at the fit's epoch; empty when nothing promotes.
    [[nodiscard]] HypothesisCloud hypothesize(const TrackletFit& fit) const;

    bool operator==(const UCTIODDispatcher&) const = default;
};

}  // namespace velunor::estimation::uct
