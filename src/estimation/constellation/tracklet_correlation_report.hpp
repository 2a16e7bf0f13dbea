// Correlation of a batch of arcs with the whole catalog from the constellation's cached TEME
// arcs: per arc, which members its sensor's watched volume covered and which pass the arc's
// association gates; then a global attribution in score order under sensor exclusivity (one
// sensor cannot claim one object for two overlapping arcs).
#pragma once

#include <span>
#include <string>

#include "objects/constellation/constellation.hpp"
#include "core/result.hpp"
#include "estimation/tracklet.hpp"
#include "estimation/tracklet_association.hpp"
#include "estimation/tracklet_correlation.hpp"

namespace velunor::bodies::constellation {

// One record per arc, in input order. No arcs: an empty report. No arc with an observation:
// every arc uncorrelated and the cache not looked at. Otherwise fails with the cache check's text
// over the arcs' span (validate_association_cache), with the text of a measurement that cannot
// be brought into TEME, or with the epoch subtraction's text for an arc whose first and last
// epochs cannot be related (time systems apart without the tables). Every state is read from the
// cached arcs; members without one take no part.
[[nodiscard]] Result<estimation::TrackletCorrelationReport, std::string> tracklet_correlation_report(
    const Constellation& constellation, std::span<const estimation::Tracklet> tracklets,
    const estimation::TrackletAssociationConfig& config);

}  // namespace velunor::bodies::constellation
