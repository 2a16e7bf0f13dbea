// The GPU road of associating observation collections with a constellation's members: the
// collections, their observations (carried into TEME) and the members' cached states at each
// distinct collection epoch are flattened for the scoring pass, and its gate-passing candidates
// are turned into one report per collection on the CPU (one-to-one assignment, final residuals of
// the assigned pairs, orphans and moving members).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "objects/constellation/constellation.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/observation.hpp"
#include "estimation/observation_association.hpp"
#include "estimation/observation_collection.hpp"
#include "gpu/association_scoring.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::gpu::association {

// The scoring input with what the assembly needs to read the candidates back.
struct AssociationInput {
    AssociationGpuInput gpu;
    std::vector<std::string> satellite_ids;        // member keys, ascending bytewise; the satellite index
    std::vector<time::ModifiedJulianDate> epochs;  // distinct collection epochs, first appearance first
    std::vector<std::size_t> collection_epoch_row;
    std::vector<elements::CartesianState> states;       // per (epoch row, satellite), epoch-major
    std::vector<estimation::Observation> observations;  // TEME copies, flattened in collection order
    std::vector<std::size_t> observation_collection;
    std::vector<std::size_t> observation_position;
    std::size_t n_collections = 0;
};

// The flattened input. Texts: "satellite {} disappeared during association input build";
// "satellite {} has no cached state at {}"; an observation's or second sensor's TEME conversion.
[[nodiscard]] Result<AssociationInput, std::string> build_association_input(
    const bodies::Constellation& constellation, std::span<const estimation::ObservationCollection> collections);

// One report per collection from the candidates: per collection High, then Medium, then Low, each
// level by score, then observation index, then satellite index, every observation and member taken
// at most once; residuals of the selected pairs from the TEME observations; orphans are copies of
// the collection's own observations. Fails with a residual's text.
[[nodiscard]] Result<std::vector<estimation::CollectionAssociationReport>, std::string> assemble_association_reports(
    std::span<const estimation::ObservationCollection> collections, const AssociationInput& input,
    std::span<const AssociationCandidate> candidates);

// The whole road on the context's device. The caller has checked the cache and made sure the
// device has 64-bit floats and the scoring pipeline.
[[nodiscard]] Result<std::vector<estimation::CollectionAssociationReport>, std::string> associate_collections_gpu(
    const GpuContext& context, const bodies::Constellation& constellation,
    std::span<const estimation::ObservationCollection> collections);

}  // namespace velunor::gpu::association
