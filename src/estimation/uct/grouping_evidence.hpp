// Grouping evidence: what candidate grouping derives once per tracklet before any pair is blocked,
// scored or merged. The fit, a cadence-and-rate key, and, only when the configuration reads them,
// a motion model, a hypothesis cloud with its spread summary, a fit-check scatter and an orbit-pole
// cap; plus the excluded set (duplicate ids and failed fits). Lists are aligned by input index and
// read-only once built. Fits and motion models go to the pool from 4096 tracklets, clouds and
// spreads from 32; each entry is computed independently and collected in input order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "elements/observation.hpp"
#include "estimation/tracklet.hpp"
#include "estimation/tracklet_fit.hpp"
#include "estimation/tracklet_motion.hpp"
#include "estimation/uct/admissible_region.hpp"
#include "estimation/uct/admissible_region_sampling.hpp"
#include "estimation/uct/continuity_gate.hpp"
#include "estimation/uct/grouping_config.hpp"
#include "estimation/uct/hypothesis.hpp"
#include "estimation/uct/particle_toolkit.hpp"

namespace velunor::estimation::uct {

// Robust scale of a median absolute residual.
inline constexpr double kRobustScale = 1.4826;
// Parallel thresholds: fits and motion models from this many tracklets, clouds and spreads from
// this many entries.
inline constexpr std::size_t kParallelFitThreshold = 4096;
inline constexpr std::size_t kParallelCloudThreshold = 32;

// Cadence and apparent rate of one tracklet; the all-zero key for an unfitted one.
struct CadenceRateKey {
    bool has_cadence = false;        // at least one usable gap between consecutive observations
    double median_cadence = 0.0;     // s, meaningful only with has_cadence
    double max_apparent_rate = 0.0;  // rad/s, ≥ 0

    bool operator==(const CadenceRateKey&) const = default;
};

// A tracklet's own scatter about its quadratic sky track, for the fit-check split.
struct FitCheckScatter {
    double angular_scatter = 0.0;  // rad, never below the median observation sigma
    double rate = 0.0;             // rad/s, the largest apparent rate (0 when negative or not finite)

    bool operator==(const FitCheckScatter&) const = default;
};

// Input indices grouping leaves out: every occurrence of a repeated tracklet id, and every failed
// fit. Stored as one flag per input index.
struct ExcludedSet {
    std::vector<std::uint8_t> flags;
    std::size_t count = 0;

    [[nodiscard]] bool contains(std::size_t index) const noexcept { return index < flags.size() && flags[index] != 0; }
    [[nodiscard]] std::size_t size() const noexcept { return count; }
    [[nodiscard]] bool empty() const noexcept { return count == 0; }
    void insert(std::size_t index);
    // Ascending.
    [[nodiscard]] std::vector<std::size_t> indices() const;

    bool operator==(const ExcludedSet&) const = default;
};

// How many times each tracklet id occurs in the input.
using TrackletIdCounts = std::unordered_map<std::string, std::size_t>;
[[nodiscard]] TrackletIdCounts count_tracklet_ids(std::span<const Tracklet> tracklets);

// The read-only bundle through which scoring and assembly read one valid tracklet. Pointers are
// null where the list or entry is absent; they refer into the tracklet list and the evidence.
struct TrackletEvidenceView {
    std::optional<double> cadence;  // the key's median cadence when it has one
    const Tracklet* tracklet = nullptr;
    const TrackletFit* fit = nullptr;
    const TrackletMotionModel* motion_model = nullptr;
    const HypothesisCloud* cloud = nullptr;
    const CloudSpread* spread = nullptr;
    double max_apparent_rate = 0.0;
};

// Which optional lists a configuration reads.
struct EvidenceSelection {
    bool motion_models = false;       // MeasurementSpace or MeasurementThenParticle scoring
    bool clouds = false;              // any orbit-hypothesis reader
    bool spreads = false;             // a particle-comparing scorer (given enough valid tracklets)
    bool fit_check_scatters = false;  // FitCheckSplit assembly
    bool orbit_poles = false;         // SkyRateTimeOrOrbitPole blocking

    bool operator==(const EvidenceSelection&) const = default;
};

struct GroupingEvidence {
    std::vector<std::optional<TrackletFit>> fits;          // one per tracklet, empty where fitting failed
    std::vector<CadenceRateKey> keys;                      // one per tracklet
    std::vector<FitCheckScatter> fit_check_scatters;       // empty unless FitCheckSplit
    std::vector<std::optional<OrbitPoleCap>> orbit_poles;  // empty unless pole blocking with clouds
    std::optional<std::vector<std::optional<TrackletMotionModel>>> motion_models;
    std::optional<std::vector<std::optional<HypothesisCloud>>> clouds;
    std::optional<std::vector<std::optional<CloudSpread>>> spreads;
    ExcludedSet excluded;

    // A valid tracklet: not excluded and fitted.
    [[nodiscard]] bool is_valid(std::size_t index) const noexcept {
        return !excluded.contains(index) && index < fits.size() && fits[index].has_value();
    }
    // The view of index i; asking for an unfitted index fails with "fit checked".
    [[nodiscard]] Result<TrackletEvidenceView, GroupingFailure> view(std::span<const Tracklet> tracklets,
                                                                     std::size_t index) const;
};

// The lists a configuration reads (motion models, clouds, spreads before the valid-count rule,
// fit-check scatters, orbit poles).
[[nodiscard]] EvidenceSelection evidence_selection(const UCTCandidateGroupingConfig& config);

// The evidence of the tracklets in input order. `id_counts` must count every input id (a missing
// id fails with "no entry found for key"); `precomputed_fits`, when given, is copied instead of
// fitting (one entry per tracklet); `force_spreads` builds spreads even below three valid
// tracklets. Fails only on an epoch difference across time systems without the tables.
[[nodiscard]] Result<GroupingEvidence, GroupingFailure> build_grouping_evidence(
    std::span<const Tracklet> tracklets, const UCTCandidateGroupingConfig& config, const TrackletIdCounts& id_counts,
    std::optional<std::span<const std::optional<TrackletFit>>> precomputed_fits, bool force_spreads);

// The same with the selection and the cloud settings given directly.
[[nodiscard]] Result<GroupingEvidence, GroupingFailure> build_grouping_evidence(
    std::span<const Tracklet> tracklets, const EvidenceSelection& selection, const ARBounds& ar_bounds,
    const AdmissibleRegionSampling& ar_sampling, const TrackletIdCounts& id_counts,
    std::optional<std::span<const std::optional<TrackletFit>>> precomputed_fits, bool force_spreads);

// Tracklet.fit of each tracklet, empty where it gives no fit. Fails only on an epoch difference
// across time systems without the tables.
[[nodiscard]] Result<std::vector<std::optional<TrackletFit>>, GroupingFailure> fit_tracklets(
    std::span<const Tracklet> tracklets);

// The cadence-and-rate key of one fitted tracklet's observations (time-sorted).
[[nodiscard]] Result<CadenceRateKey, GroupingFailure> cadence_rate_key(std::span<const Observation> observations,
                                                                       const TrackletFit& fit);

// The fit-check scatter of one tracklet, given its largest apparent rate.
[[nodiscard]] Result<FitCheckScatter, GroupingFailure> fit_check_scatter(const Tracklet& tracklet,
                                                                         double max_apparent_rate);

// The per-tracklet builders of the optional lists, for the incremental pool.
[[nodiscard]] Result<std::optional<TrackletMotionModel>, GroupingFailure> evidence_motion_model(
    const Tracklet& tracklet, const TrackletFit& fit);
[[nodiscard]] HypothesisCloud evidence_cloud(const TrackletFit& fit, const ARBounds& ar_bounds,
                                             const AdmissibleRegionSampling& ar_sampling);

// Copies of the members' observations, member by member in the given order, each member's
// observations in stored order.
[[nodiscard]] std::vector<Observation> member_observations(std::span<const Tracklet> tracklets,
                                                           std::span<const std::size_t> members);

}  // namespace velunor::estimation::uct
