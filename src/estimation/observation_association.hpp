// Association of observations with catalogued objects: each candidate pair's residual is graded
// against the association thresholds, and a collection's observations and objects are paired one
// to one, the stronger confidence first and the smaller score first within a confidence.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "config/association_config.hpp"
#include "elements/estimation_kinds.hpp"
#include "elements/observation.hpp"
#include "estimation/observation_collection.hpp"
#include "estimation/observation_residual.hpp"

namespace velunor::estimation {

struct ObservationAssociation {
    std::string observation_id;
    std::string satellite_id;
    ObservationResidual residual{};
    AssociationConfidence confidence = AssociationConfidence::High;

    bool operator==(const ObservationAssociation&) const = default;
};

// An association with its score: the largest graded residual channel (km, km/s, rad/s and Hz
// compared as plain numbers); smaller is better. `observation_index` is the observation's position
// in its collection: the assignment tells observations apart by position, so two observations that
// share an identifier are still assigned (or left orphan) each on its own.
struct AssociationCandidate {
    ObservationAssociation association;
    double score = 0.0;
    std::size_t observation_index = 0;
};

struct CollectionAssociationReport {
    std::string id;  // a fresh version-4 UUID
    std::vector<Observation> orphan_observations;
    std::vector<ObservationAssociation> associations;
    std::vector<std::string> moving_satellite_ids;  // accepted at Medium or Low confidence

    bool operator==(const CollectionAssociationReport&) const = default;
};

struct ResidualGrade {
    AssociationConfidence confidence = AssociationConfidence::High;
    double score = 0.0;
};

namespace association {

// The grade of a residual over its present channels: position (|range|, else the
// cross-line-of-sight distance), |range rate|, the angle rate (√(Δα̇² + Δδ̇²), or the one present)
// and |FDOA|. Each grades High, Medium or Low against its inclusive cut-offs; a value above the low
// cut-off or not a number rejects the residual, and so does the absence of every channel. The
// confidence is the worst channel grade, the score the largest channel value.
[[nodiscard]] std::optional<ResidualGrade> grade_residual(const ObservationResidual& residual,
                                                          const AssociationConfig& thresholds) noexcept;
// The same against the process-wide thresholds (the configuration's table, else the built-in set).
[[nodiscard]] std::optional<ResidualGrade> grade_residual(const ObservationResidual& residual);

// The candidate of one observation (already in TEME) against one object's TEME state, or none
// when the residual cannot be formed or does not grade.
[[nodiscard]] std::optional<AssociationCandidate> evaluate_candidate(const Observation& teme_observation,
                                                                     const std::string& satellite_id,
                                                                     const elements::CartesianState& expected,
                                                                     const AssociationConfig& thresholds);

// Whether a TEME position is in the collection's field of view (observation_collection::is_in_view).
[[nodiscard]] bool is_visible(const ObservationCollection& collection,
                              const elements::CartesianVector& position) noexcept;

// The report with a fresh identifier; the lists are taken over unchecked.
[[nodiscard]] CollectionAssociationReport make_report(std::vector<Observation> orphan_observations,
                                                      std::vector<ObservationAssociation> associations,
                                                      std::vector<std::string> moving_satellite_ids);

// One-to-one assignment: High candidates first, then Medium, then Low; within a level in ascending
// score (stable). Each observation (by position in `observations`) and each satellite (by
// identifier) is in at most one association; orphans are the observations whose position received
// none, so every observation ends in exactly one of the two. A candidate whose observation_index
// is not a position of `observations` is passed over.
[[nodiscard]] CollectionAssociationReport build_association_report(const std::vector<Observation>& observations,
                                                                   const std::vector<AssociationCandidate>& candidates);

// The report of a collection against states supplied by the caller (TEME, at the collection
// epoch), in the order given. Objects outside the field of view are left out before any residual
// is formed. Fails with the re-expression text of the first observation that cannot be carried
// into TEME.
[[nodiscard]] Result<CollectionAssociationReport, std::string> associate_cached_states(
    const ObservationCollection& collection,
    const std::vector<std::pair<std::string, elements::CartesianState>>& states);

// The best association of a collection with one object whose TEME state at the collection epoch
// is `expected`: none when the object is out of view or nothing grades; the smallest score wins,
// the earlier observation on a tie.
[[nodiscard]] Result<std::optional<ObservationAssociation>, std::string> associate_state(
    const ObservationCollection& collection, const std::string& satellite_id,
    const elements::CartesianState& expected);

// associate_state with the satellite's read-only TEME state at the collection epoch; its failure
// is returned as its display text.
[[nodiscard]] Result<std::optional<ObservationAssociation>, std::string> associate_satellite(
    const ObservationCollection& collection, const bodies::Satellite& satellite);

// The satellites of a catalogue as (identifier, satellite) entries, in the catalogue's order.
using SatelliteEntries = std::span<const std::pair<std::string, const bodies::Satellite*>>;

// One observation against every satellite: each satellite whose residual grades, ascending in
// score (stable, so equal scores keep the catalogue order), whatever its confidence. A satellite
// whose state cannot be computed is skipped and logged. Fails only when the observation cannot be
// carried into TEME.
[[nodiscard]] Result<std::vector<ObservationAssociation>, std::string> associate_observation(
    const Observation& observation, SatelliteEntries satellites);

// The one-to-one report of a collection against a catalogue: the satellites in view at the
// collection epoch (each state computed once; those whose state fails are left out and logged),
// then per observation the satellite it was attributed to first when it is in view, then the
// others in identifier order. Fails with the re-expression text of the first observation that
// cannot be carried into TEME.
[[nodiscard]] Result<CollectionAssociationReport, std::string> association_report(
    const ObservationCollection& collection, SatelliteEntries satellites);

}  // namespace association
}  // namespace velunor::estimation

template <>
struct velunor::core::RecordFields<velunor::estimation::ObservationAssociation> {
    using R = velunor::estimation::ObservationAssociation;
    static constexpr std::string_view name = "ObservationAssociation";
    static constexpr std::tuple fields{
        field("observation_id", &R::observation_id, "Identifier of the observation."),
        field("satellite_id", &R::satellite_id, "Identifier of the satellite."),
        field("residual", &R::residual, "The observation's residual against the satellite's predicted state."),
        field("confidence", &R::confidence, "Grade of the residual."),
    };
};
