/*
 * Correlates tracklets with the members of a constellation by reading the members' cached arcs.
 * The tracklets are taken one after another; for each, the data that does not depend on a member
 * is prepared once, and the members are then evaluated against it in parallel. Each evaluation
 * gives a verdict with two separate parts, coverage and a scored candidate, which are gathered on
 * the calling thread and sorted into a fixed order. Only when all arcs are gathered are they
 * resolved together into the report. A tracklet that cannot be prepared ends the whole call,
 * whereas a member that cannot be evaluated merely yields no candidate.
 */
#include "estimation/constellation/tracklet_correlation_report.hpp"

#include <algorithm>
#include <chrono>
#include <compare>
#include <optional>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/iod_common.hpp"
#include "eop/calendar.hpp"
#include "eop/time_conversions.hpp"
#include "estimation/constellation/association_reports.hpp"
#include "estimation/observation_residual.hpp"
#include "estimation/tracklet_coverage.hpp"

namespace velunor::bodies::constellation {
namespace {

using estimation::CorrelationArc;
using estimation::Observation;
using estimation::ScoredAssociation;
using estimation::TrackCoverageFrame;
using estimation::Tracklet;
using estimation::TrackletAssociationConfig;
using estimation::TrackletCorrelationReport;
using log::Level;
using time::ModifiedJulianDate;
namespace coverage = estimation::tracklet_coverage;

// The state of a cached arc at an epoch; none when the epoch cannot be related to its knots.
std::optional<elements::CartesianState> state_on(const elements::Ephemeris& arc, const ModifiedJulianDate& epoch) {
    try {
        return arc.get_state_at_epoch(epoch);
    } catch (const time::EpochSubtractionError&) {
        // The caller loses only this one state; exceptions of other kinds still pass through.
        return std::nullopt;
    }
}

// What one arc brings to the evaluation of every member; read-only once built.
struct PreparedArc {
    std::vector<Observation> teme;  // the observations in TEME, stored order
    // None when no frames can be built; members then skip the angular gate and go straight to the
    // residuals.
    std::optional<std::vector<TrackCoverageFrame>> frames;
    // Serves only the gate before the residuals; the coverage test is not given these widened
    // angles.
    std::vector<double> expanded_half_angles;  // one per frame
    // Stays empty when there are no frames.
    std::vector<estimation::CoverageStep> steps;
    estimation::ArcGeometry geometry;
};

// Does the work shared by all members ahead of the parallel loop, so that frame conversions are
// not repeated per member. The first observation that cannot be converted fails the arc.
Result<PreparedArc, std::string> prepare_arc(const Tracklet& tracklet, const TrackletAssociationConfig& config) {
    PreparedArc arc;
    arc.teme.reserve(tracklet.observations.size());
    for (const Observation& observation : tracklet.observations) {
        if (observation.topocentric_state.reference_frame == core::ReferenceFrame::TEME) {
            arc.teme.push_back(observation);
            continue;
        }
        auto converted = estimation::observation::to_teme(observation);
        if (!converted) return Err{std::move(converted).error()};
        arc.teme.push_back(std::move(*converted));
    }
    if (auto frames = coverage::build_coverage_frames(tracklet)) arc.frames = std::move(*frames);

    double half_duration = 0.0;
    if (!tracklet.observations.empty()) {
        auto seconds = estimation::iod::seconds_between(tracklet.observations.back().topocentric_state.epoch,
                                                        tracklet.observations.front().topocentric_state.epoch);
        if (!seconds) return Err{std::move(seconds).error()};
        // Half the time between the first and last stored observations. A single observation gives
        // 0, so the rate then adds nothing to the widening.
        half_duration = 0.5 * *seconds;
    }
    if (arc.frames) {
        // The allowance grows with the arc's length: a low_angle of 0.01, a rate of 0.0001 and a
        // half duration of 50 s give 4 × (0.01 + 0.005) = 0.06. A frame with a lane half angle of
        // 0.02 then gets 0.08, unless the minimum is larger.
        const double widening = 4.0 * (config.low_angle + config.low_angle_rate * half_duration);
        arc.expanded_half_angles.reserve(arc.frames->size());
        for (const TrackCoverageFrame& frame : *arc.frames) {
            arc.expanded_half_angles.push_back(
                std::max(frame.lane_half_angle + widening, Tracklet::kMinimumCoverageHalfAngle));
        }
        arc.steps = coverage::build_coverage_steps(*arc.frames);
    }
    // Taken from the stored observations, whose order the TEME copies keep, so it can be paired
    // later with residuals computed from those copies.
    auto geometry = estimation::tracklet_correlation::prepare_arc_geometry(tracklet.observations);
    if (!geometry) return Err{std::move(geometry).error()};
    arc.geometry = std::move(*geometry);
    return arc;
}

// What one member gives one arc: covered, and the candidate when the arc's gates pass.
struct MemberVerdict {
    // Independent of the candidate: a covered member can fail the association, and one that is not
    // covered can still pass the wider gate and be scored.
    bool covered = false;
    std::optional<ScoredAssociation> candidate;
};

// Each early return hands back what is known so far, so a member already found covered stays
// covered when its association fails later.
MemberVerdict evaluate_member(const PreparedArc& arc, const std::string& key, const Satellite& member,
                              const TrackletAssociationConfig& config) {
    MemberVerdict verdict;
    const elements::Ephemeris* ephemeris = member.ephemeris.get();
    if (ephemeris == nullptr) return verdict;

    // Remains true for an arc without frames, which has nothing to gate on.
    bool try_association = true;
    if (arc.frames) {
        const auto& frames = *arc.frames;
        std::vector<std::optional<elements::CartesianState>> states;
        states.reserve(frames.size());
        // A frame without a state keeps an empty entry, so states and frames share their indices.
        for (const TrackCoverageFrame& frame : frames) states.push_back(state_on(*ephemeris, frame.epoch));
        const std::vector<double> angles = coverage::frame_boresight_angles(frames, states);
        verdict.covered = coverage::is_covered_by_ephemeris(frames, arc.steps, angles, states, *ephemeris);
        try_association = false;
        // One frame within reach is enough. With widened half angles of 0.08, member angles of 0.5
        // and 0.07 pass at the second frame. The gate spares members that are far off in every
        // frame the cost of the residuals.
        for (std::size_t k = 0; k < frames.size(); ++k) {
            if (arc.expanded_half_angles[k] >= angles[k]) {
                try_association = true;
                break;
            }
        }
    }
    if (!try_association || arc.teme.empty()) return verdict;

    std::vector<estimation::ObservationResidual> residuals;
    residuals.reserve(arc.teme.size());
    for (const Observation& observation : arc.teme) {
        const auto state = state_on(*ephemeris, observation.topocentric_state.epoch);
        // A single missing state or residual gives up the candidate. Skipping the observation
        // instead would shift the later residuals against the arc's epoch offsets.
        if (!state) return verdict;
        auto residual = estimation::observation_residual::from_observation(observation, *state);
        if (!residual) return verdict;
        residuals.push_back(std::move(*residual));
    }
    auto reduced = estimation::tracklet_association::reduce_residual_series(residuals, arc.geometry.epoch_offsets,
                                                                           arc.geometry.declination_cosine);
    if (!reduced) return verdict;
    // Kept as one expression because the gated components are a temporary: a view stored in a
    // variable would outlive the object it was taken from.
    const auto grade =
        estimation::tracklet_association::grade_components(estimation::tracklet_association::gated_components(
                                                               *reduced, config)
                                                               .view());
    if (!grade) return verdict;
    // The first part of the grade is stored with the association; the second is the normalized
    // offset by which candidates are ranked.
    verdict.candidate = ScoredAssociation{{key, std::move(*reduced), grade->first}, grade->second};
    return verdict;
}

double correlation_seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

Result<TrackletCorrelationReport, std::string> tracklet_correlation_report(const Constellation& constellation,
                                                                           std::span<const Tracklet> tracklets,
                                                                           const TrackletAssociationConfig& config) {
    // Returns before the cache is checked, so an empty batch succeeds whatever state the cache is
    // in.
    if (tracklets.empty()) return TrackletCorrelationReport{};
    const std::size_t members = constellation.satellites.size();

    std::optional<ModifiedJulianDate> start;
    std::optional<ModifiedJulianDate> end;
    for (const Tracklet& t : tracklets) {
        if (t.observations.empty()) continue;
        // The first and last stored observations stand for the tracklet's time span, so the
        // observations must be in time order for the range to hold them all.
        const ModifiedJulianDate& first = t.observations.front().topocentric_state.epoch;
        const ModifiedJulianDate& last = t.observations.back().topocentric_state.epoch;
        if (!start || first < *start) start = first;
        if (!end || last > *end) end = last;
    }
    // Both ends are set by the same first non-empty tracklet, so testing one is enough. On this
    // branch the cache is not checked, since no member state will be needed.
    if (!start) {
        VELUNOR_LOG(Level::Info, kConstellationLogTarget,
                    "Correlating {} arcs to {} cached satellites; no arc holds a measurement, so every arc is "
                    "uncorrelated",
                    tracklets.size(), members);
    } else {
        if (auto failure = validate_association_cache(constellation, *start, *end)) return Err{std::move(*failure)};
        VELUNOR_LOG(Level::Info, kConstellationLogTarget,
                    "Correlating {} arcs to {} cached satellites over {} to {}; this may take a while",
                    tracklets.size(), members, time::to_iso(*start), time::to_iso(*end));
    }
    const auto clock = std::chrono::steady_clock::now();

    const auto entries = collect_satellite_entries(constellation);
    std::vector<CorrelationArc> arcs;
    arcs.reserve(tracklets.size());
    // One verdict per member, allocated once and reused for every tracklet.
    std::vector<MemberVerdict> verdicts(entries.size());
    for (const Tracklet& tracklet : tracklets) {
        CorrelationArc arc;
        arc.tracklet_id = tracklet.id;
        arc.sensor_id = tracklet.sensor_id;
        // A tracklet without observations still adds an arc, with its ids but no covered members
        // or candidates, so that it appears in the report.
        if (!tracklet.observations.empty()) {
            arc.first_epoch = tracklet.observations.front().topocentric_state.epoch;
            arc.last_epoch = tracklet.observations.back().topocentric_state.epoch;
            auto prepared = prepare_arc(tracklet, config);
            if (!prepared) return Err{std::move(prepared).error()};
            // The prepared arc is only read and each task writes its own verdict, so the loop
            // needs no lock.
            core::parallel_for(entries.size(), [&](std::size_t i) {
                verdicts[i] = evaluate_member(*prepared, *entries[i].first, *entries[i].second, config);
            });
            // Gathered on one thread because the two lists grow as they are filled.
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (verdicts[i].covered) arc.covered_satellite_ids.push_back(*entries[i].first);
                if (verdicts[i].candidate) arc.candidates.push_back(std::move(*verdicts[i].candidate));
                // Moving the value out leaves the optional engaged, so the slot is cleared before
                // the next tracklet uses it.
                verdicts[i] = MemberVerdict{};
            }
            std::sort(arc.covered_satellite_ids.begin(), arc.covered_satellite_ids.end(),
                      [](const std::string& a, const std::string& b) { return id_less(a, b); });
            std::sort(arc.candidates.begin(), arc.candidates.end(),
                      [](const ScoredAssociation& a, const ScoredAssociation& b) {
                          // A strong order ranks every double, NaN included, which keeps the
                          // comparison valid for std::sort. Equal offsets fall back to the id:
                          // offsets of 1.2 for A, 0.4 for C and 0.4 for B come out as B, C, A.
                          const auto order = std::strong_order(a.normalized_offset, b.normalized_offset);
                          if (order != 0) return order < 0;
                          return id_less(a.association.satellite_id, b.association.satellite_id);
                      });
        }
        arcs.push_back(std::move(arc));
    }

    // The arcs are moved in, so from here on only the report may be read.
    auto report = TrackletCorrelationReport::from_correlations(estimation::tracklet_correlation::resolve_correlations(
        std::move(arcs)));
    VELUNOR_LOG(Level::Info, kConstellationLogTarget, "Correlated {} arcs to {} distinct satellites with {} uncorrelated in {:.3f}s",
                report.correlations.size(), report.unique_satellite_ids.size(),
                report.uncorrelated_tracklet_ids.size(), correlation_seconds_since(clock));
    return report;
}

}  // namespace velunor::bodies::constellation
