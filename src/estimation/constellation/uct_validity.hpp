// How far an uncorrelated-track candidate deserves to be believed against a catalog: which orphan
// observations it explains, whether any sensor could have seen it, which catalogued objects stay
// close to it (cross-tags) or pass close to it (maneuver origins), and the verdict drawn from them.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "estimation/observation_association.hpp"
#include "estimation/observation_collection.hpp"
#include "estimation/tracklet.hpp"
#include "estimation/uct_validity_report.hpp"
#include "objects/constellation/constellation.hpp"
#include "objects/satellite/satellite.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies::constellation {

// The analysis window of one candidate: a copy of it whose cached ephemeris covers [start, end],
// and the distance threshold of the cross-tag and origin screens (5, 25 or 50 km).
struct UCTValidityWindow {
    Satellite satellite;
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
    double screening_distance = 5.0;
};

// The window of the last orbital period of the catalog's cached span (or the period before the
// candidate's epoch when the catalog has no cache), or the failure text.
[[nodiscard]] Result<UCTValidityWindow, std::string> prepare_uct_validity_window(const Constellation& constellation,
                                                                                 const Satellite& uct);

// The associations of one tracklet's observations with the window's candidate, in observation
// order: each observation brought into TEME (a failed conversion fails the tracklet), then the
// candidate's state at its epoch, its residual and its grade; an observation whose state, residual
// or grade fails is left out.
[[nodiscard]] Result<std::vector<estimation::ObservationAssociation>, std::string> associate_uct_with_tracklet(
    const UCTValidityWindow& window, const estimation::Tracklet& tracklet);

// The verdict from the associations alone: LikelyReal when at least 5 associations carry
// cross-line-of-sight residuals whose RMS is at most 5 km and whose epochs span at least 15
// minutes; none otherwise (the screens decide).
[[nodiscard]] bool associations_support_likely_real(std::span<const estimation::ObservationAssociation> associations);

// The screens of the window's candidate against the catalog over [start, end] within the
// screening distance, the verdict and the finished report; the associations are taken over. Fails
// with the display text of a screen failure. A catalog with members but no ephemeris cache over the
// window is screened the slow way, which it says at WARNING unless `warn_uncached` is false (a caller
// judging many candidates says it once itself); an empty catalog has nothing to screen.
[[nodiscard]] Result<events::UCTValidityReport, std::string> assess_uct_validity(
    const Constellation& constellation, const Satellite& uct, const UCTValidityWindow& window,
    std::vector<estimation::ObservationAssociation> associations, estimation::uct::UCTObservability observability,
    bool warn_uncached = true);

// The candidate's validity from observation collections: `all_collections` serve observability only,
// `orphan_collections` (what the catalog left unexplained) association. The report or a failure text.
[[nodiscard]] Result<events::UCTValidityReport, std::string> get_uct_validity(
    const Constellation& constellation, const Satellite& uct,
    std::span<const estimation::ObservationCollection> all_collections,
    std::span<const estimation::ObservationCollection> orphan_collections, bool warn_uncached = true);

// The same from tracklets; any orphan tracklet whose observation cannot be brought into TEME fails
// the whole call.
[[nodiscard]] Result<events::UCTValidityReport, std::string> get_uct_validity_from_tracklets(
    const Constellation& constellation, const Satellite& uct, std::span<const estimation::Tracklet> all_tracklets,
    std::span<const estimation::Tracklet> orphan_tracklets);

}  // namespace velunor::bodies::constellation
