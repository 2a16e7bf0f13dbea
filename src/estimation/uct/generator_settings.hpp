// The settings of the uncorrelated-track candidate generator: one immutable value per generator.
// Builders copy the whole record and replace one field; the a-priori catalog is held as a shared,
// never-modified copy, so chaining builders after attaching a catalog costs no further deep copy
// while generators still share nothing that can change.
#pragma once

#include <cstdint>
#include <memory>

#include "objects/constellation/constellation.hpp"
#include "estimation/tracklet_formation_config.hpp"
#include "estimation/uct/admissible_region.hpp"
#include "estimation/uct/admissible_region_sampling.hpp"
#include "estimation/uct/expansion_method.hpp"
#include "estimation/uct/grouping_config.hpp"
#include "estimation/uct/refinement_config.hpp"
#include "estimation/uct/uct_selectors.hpp"

namespace velunor::estimation::uct {

struct UCTGeneratorSettings {
    static constexpr std::uint64_t kGeneratorMinObsInTrack = 3;
    static constexpr std::uint64_t kDefaultMaxExpansionIterations = 5;

    // Regime-cascade formation with its own defaults, three observations at least, 300 s at most.
    TrackletFormationConfig tracklet_formation = default_tracklet_formation();
    AdmissibleRegionSampling ar_sampling = AdmissibleRegionSampling::default_sampling();
    ARBounds ar_bounds{};
    UCTCandidateGroupingConfig candidate_grouping = UCTCandidateGroupingConfig::default_config();
    UCTIODMethod iod_method = UCTIODMethod::Auto;
    UCTRefinementMethod refinement = UCTRefinementMethod::BLS;
    UCTRefinementConfig refinement_config{};
    UCTExpansionMethod expansion = UCTExpansionMethod::default_method();
    // The catalog of the pre-filter and the post-check; none skips both stages.
    std::shared_ptr<const bodies::Constellation> a_priori_satellites;
    std::uint64_t max_expansion_iterations = kDefaultMaxExpansionIterations;

    [[nodiscard]] static TrackletFormationConfig default_tracklet_formation() {
        TrackletFormation::RegimeCascade cascade{
            {std::begin(TrackletFormation::kDefaultRateBands), std::end(TrackletFormation::kDefaultRateBands)},
            TrackletFormation::kDefaultCascadeKSigmaGate,
            TrackletFormation::kDefaultMaxGap,
            TrackletFormation::kDefaultFitWindow};
        return {TrackletFormation{std::move(cascade)}, kGeneratorMinObsInTrack, time::TimeSpan{0, 300'000'000'000}};
    }
};

}  // namespace velunor::estimation::uct
