// The RegimeCascade frame tracker: the formation strategy for one sensor's stream in which
// several objects are reported interleaved. Detections sharing an epoch form a frame; open tracks
// predict to each frame with the rolling great-circle fit and claim at most one detection each;
// new tracks are born from pairs of detections, band by band over the configured apparent-rate
// bands, slowest first, so slow movers pair before fast ones. Finished tracks are re-examined for
// outliers, re-selected by majority and cut at long gaps.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "elements/observation.hpp"
#include "estimation/tracklet_formation.hpp"
#include "estimation/tracklet_motion.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation::tracklet_formation {

// Segments of positions into the formation group, each in time order.
using CascadeSegments = std::vector<std::vector<std::size_t>>;

// The tracker over one formation group of angle observations ordered by epoch. `minimum` is the
// effective minimum group size a track needs to be confirmed. An empty group gives no segments.
// Fails only as building the samples does (a missing angle; an epoch difference across time
// systems without the tables).
[[nodiscard]] Result<CascadeSegments, std::string> track_regime_cascade(
    std::span<const Observation* const> observations, const TrackletFormation::RegimeCascade& parameters,
    std::size_t minimum);
[[nodiscard]] Result<CascadeSegments, std::string> track_regime_cascade(
    std::span<const Observation> observations, const TrackletFormation::RegimeCascade& parameters,
    std::size_t minimum);

// The tracker on prepared samples and the observations' epochs (frames are runs of identical
// epochs; the final gap split measures epoch differences). Never fails.
[[nodiscard]] CascadeSegments track_regime_cascade(const MotionSamples& samples,
                                                   std::span<const time::ModifiedJulianDate> epochs,
                                                   const TrackletFormation::RegimeCascade& parameters,
                                                   std::size_t minimum);

// The final re-examination of one confirmed track (positions in time order): the outlier split
// (a lone member whose residual against the stretch so far exceeds 30 is dropped, two in a row cut
// the stretch), the majority re-selection of stretches longer than five, and the cut wherever
// consecutive members lie more than `max_gap` apart. The stretches are appended to `output`.
void reexamine_track(std::span<const std::size_t> track, const MotionSamples& samples,
                     std::span<const time::ModifiedJulianDate> epochs, const time::TimeSpan& max_gap,
                     CascadeSegments& output);

}  // namespace velunor::estimation::tracklet_formation
