/*
 * Matches observations to satellites by comparing each observation with an expected satellite
 * state and grading the residual against configured cut-offs. Every entry point brings the
 * observations to TEME, evaluates observation and satellite pairs in parallel, and then gathers
 * the surviving candidates on one thread. The collection-wide functions pass their candidates to a
 * greedy assignment that uses each observation and satellite at most once. The single-satellite
 * and single-observation functions pick or rank candidates by score alone. Workers write only to
 * the slot of their own index, so no locking is needed and the result does not depend on
 * scheduling.
 */
#include "estimation/observation_association.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>

#include "objects/satellite/satellite.hpp"
#include "config/config.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "core/uuid.hpp"

namespace velunor::estimation {
namespace association {
namespace {

// The grade of one channel value; none above the low cut-off or for NaN.
std::optional<AssociationConfidence> grade(double value, double high, double medium, double low) noexcept {
    // Cut-offs are inclusive and tested from the strictest on, so they must not decrease from high
    // to low. With 1, 5 and 10, a value of 5 is Medium and 10.1 has no grade.
    if (value <= high) return AssociationConfidence::High;
    if (value <= medium) return AssociationConfidence::Medium;
    if (value <= low) return AssociationConfidence::Low;
    return std::nullopt;
}

// Per observation: the TEME copy, or the re-expression text.
std::vector<std::optional<Result<Observation, std::string>>> to_teme_all(const std::vector<Observation>& observations) {
    // Each slot starts empty and is filled in place by the worker for its index. The vector has
    // its final size beforehand, so no worker causes a reallocation.
    std::vector<std::optional<Result<Observation, std::string>>> out(observations.size());
    core::parallel_for(observations.size(),
                       [&](std::size_t i) { out[i].emplace(observation::to_teme(observations[i])); });
    return out;
}

}  // namespace

// Combines the graded quantities into one verdict: the weakest confidence and the largest absolute
// value among them. One quantity beyond its low cut-off rejects the whole residual, however well
// the others fit.
std::optional<ResidualGrade> grade_residual(const ObservationResidual& r, const AssociationConfig& t) noexcept {
    bool any = false;
    ResidualGrade out{AssociationConfidence::High, 0.0};
    // Folds one quantity into the result, returning false when it has no grade. Taking the maximum
    // confidence gives the weakest one, which relies on the enumeration running from High through
    // Medium to Low.
    auto take = [&](double value, double high, double medium, double low) {
        const auto g = grade(value, high, medium, low);
        if (!g) return false;
        any = true;
        out.confidence = std::max(out.confidence, *g);
        out.score = std::max(out.score, value);
        return true;
    };
    // Range takes precedence; the cross-line-of-sight distance stands in only when there is no
    // range residual. Both are graded against the range cut-offs, and never both for the same
    // residual.
    std::optional<double> position;
    if (r.range) {
        position = std::abs(*r.range);
    } else if (r.cross_line_of_sight) {
        position = std::abs(*r.cross_line_of_sight);
    }
    if (position && !take(*position, t.high_range, t.medium_range, t.low_range)) return std::nullopt;
    if (r.range_rate && !take(std::abs(*r.range_rate), t.high_range_rate, t.medium_range_rate, t.low_range_rate)) {
        return std::nullopt;
    }
    std::optional<double> angle_rate;
    if (r.right_ascension_rate && r.declination_rate) {
        // Both rate components are graded as one magnitude: residuals of 3e-4 and 4e-4 count as
        // 5e-4. With just one present, its absolute value is used.
        angle_rate = std::sqrt(*r.right_ascension_rate * *r.right_ascension_rate +
                               *r.declination_rate * *r.declination_rate);
    } else if (r.right_ascension_rate) {
        angle_rate = std::abs(*r.right_ascension_rate);
    } else if (r.declination_rate) {
        angle_rate = std::abs(*r.declination_rate);
    }
    if (angle_rate && !take(*angle_rate, t.high_angle_rate, t.medium_angle_rate, t.low_angle_rate)) {
        return std::nullopt;
    }
    if (r.fdoa && !take(std::abs(*r.fdoa), t.high_fdoa, t.medium_fdoa, t.low_fdoa)) return std::nullopt;
    // A residual holding none of the graded quantities would otherwise leave here as a perfect
    // High match with score 0.
    if (!any) return std::nullopt;
    return out;
}

std::optional<ResidualGrade> grade_residual(const ObservationResidual& residual) {
    // Reads the configuration on each call. The batch functions below read it once and pass it on,
    // so one run uses the same cut-offs throughout.
    return grade_residual(residual, config::association_config());
}

// Returns nothing both when the residual cannot be computed and when it fails the cut-offs, so
// callers cannot tell these cases apart. The observation must already be in TEME. The candidate's
// observation_index is not set here; callers that build a report must set it before passing the
// candidate on.
std::optional<AssociationCandidate> evaluate_candidate(const Observation& teme_observation,
                                                       const std::string& satellite_id,
                                                       const elements::CartesianState& expected,
                                                       const AssociationConfig& thresholds) {
    auto residual = observation_residual::from_observation(teme_observation, expected);
    if (!residual) return std::nullopt;
    const auto graded = grade_residual(residual.value(), thresholds);
    if (!graded) return std::nullopt;
    return AssociationCandidate{
        ObservationAssociation{teme_observation.id, satellite_id, std::move(residual).value(), graded->confidence},
        graded->score};
}

bool is_visible(const ObservationCollection& collection, const elements::CartesianVector& position) noexcept {
    return observation_collection::is_in_view(collection, position);
}

CollectionAssociationReport make_report(std::vector<Observation> orphan_observations,
                                        std::vector<ObservationAssociation> associations,
                                        std::vector<std::string> moving_satellite_ids) {
    // Each report receives a new random identifier, so two runs on equal input differ at least in
    // that field.
    return CollectionAssociationReport{core::random_uuid(), std::move(orphan_observations), std::move(associations),
                                       std::move(moving_satellite_ids)};
}

// Greedy one-to-one assignment by confidence level, then by score. Suppose A–S1 is High at 0.4,
// B–S1 High at 0.2 and A–S2 Medium at 0.1. B takes S1 first, A–S1 is then skipped, and A receives
// S2 in the Medium pass. S2 is also listed as moving, and no observation is orphaned.
CollectionAssociationReport build_association_report(const std::vector<Observation>& observations,
                                                     const std::vector<AssociationCandidate>& candidates) {
    // Observations are tracked by position, not identifier: a shared identifier must not make one
    // observation vanish from both the associations and the orphans.
    std::vector<char> assigned_observations(observations.size(), 0);
    std::unordered_set<std::string> assigned_satellites;
    const auto taken = [&](const AssociationCandidate& c) {
        // The range test must come first, because it guards the array access after it. A candidate
        // with an index outside the observations counts as taken and is dropped.
        return c.observation_index >= observations.size() || assigned_observations[c.observation_index] != 0 ||
               assigned_satellites.contains(c.association.satellite_id);
    };
    std::vector<ObservationAssociation> associations;
    std::vector<const AssociationCandidate*> level;
    // A level is finished before the next one starts, so a High candidate wins over a Medium one
    // even when its score is larger.
    for (AssociationConfidence confidence :
         {AssociationConfidence::High, AssociationConfidence::Medium, AssociationConfidence::Low}) {
        level.clear();
        for (const AssociationCandidate& c : candidates) {
            if (c.association.confidence == confidence && !taken(c)) level.push_back(&c);
        }
        // Stability settles equal scores by candidate order, which makes the order in which
        // callers build the list significant.
        std::stable_sort(level.begin(), level.end(), [](const AssociationCandidate* a, const AssociationCandidate* b) {
            return a->score < b->score;
        });
        for (const AssociationCandidate* c : level) {
            // The check when filling the level saw only earlier levels; a better candidate of this
            // same level may since have claimed the observation or the satellite.
            if (taken(*c)) continue;
            assigned_observations[c->observation_index] = 1;
            assigned_satellites.insert(c->association.satellite_id);
            associations.push_back(c->association);
        }
    }
    std::vector<Observation> orphans;
    for (std::size_t i = 0; i < observations.size(); ++i) {
        // Orphans are copied from the caller's observations in their original order, not from the
        // TEME copies used for matching.
        if (assigned_observations[i] == 0) orphans.push_back(observations[i]);
    }
    std::vector<std::string> moving;
    for (const ObservationAssociation& a : associations) {
        // Satellites matched below High confidence. None appears twice, because each satellite is
        // assigned at most once.
        if (a.confidence != AssociationConfidence::High) moving.push_back(a.satellite_id);
    }
    return make_report(std::move(orphans), std::move(associations), std::move(moving));
}

// Works on states supplied by the caller and uses them as given: nothing here propagates them to
// the collection's epoch.
Result<CollectionAssociationReport, std::string> associate_cached_states(
    const ObservationCollection& collection,
    const std::vector<std::pair<std::string, elements::CartesianState>>& states) {
    VELUNOR_LOG(velunor::log::Level::Debug, "velunor::estimation::observation_collection",
                "Associating cached collection {} with {} observations to {} states", collection.id,
                collection.observations.size(), states.size());
    // Holds pointers into the caller's list, which stays unchanged during the call. Filtering once
    // here spares each observation from repeating the visibility test.
    std::vector<const std::pair<std::string, elements::CartesianState>*> visible;
    for (const auto& entry : states) {
        if (is_visible(collection, entry.second.position)) visible.push_back(&entry);
    }
    const AssociationConfig thresholds = config::association_config();
    const auto teme = to_teme_all(collection.observations);
    for (const auto& t : teme) {
        // One failed conversion fails the whole call, even when no state is visible. The failure
        // with the lowest index is reported, whichever worker finished first.
        if (!*t) return Err{t->error()};
    }
    std::vector<std::vector<AssociationCandidate>> per_observation(teme.size());
    core::parallel_for(teme.size(), [&](std::size_t i) {
        for (const auto* entry : visible) {
            auto candidate = evaluate_candidate(teme[i]->value(), entry->first, entry->second, thresholds);
            if (!candidate) continue;
            // The index leads back to the original observation, since identifiers may be shared.
            // Without it the report could not mark the right one as assigned.
            candidate->observation_index = i;
            per_observation[i].push_back(std::move(*candidate));
        }
    });
    // Joining the lists in observation order gives the same candidate sequence on each run, and
    // with it the same outcome for tied scores.
    std::vector<AssociationCandidate> candidates;
    for (auto& list : per_observation) {
        for (auto& c : list) candidates.push_back(std::move(c));
    }
    return build_association_report(collection.observations, candidates);
}

Result<std::optional<ObservationAssociation>, std::string> associate_state(const ObservationCollection& collection,
                                                                           const std::string& satellite_id,
                                                                           const elements::CartesianState& expected) {
    // An expected position out of view ends the call with an empty success before any conversion,
    // so a conversion failure is not reported in that case.
    if (!is_visible(collection, expected.position)) return std::optional<ObservationAssociation>{};
    const AssociationConfig thresholds = config::association_config();
    const std::size_t n = collection.observations.size();
    std::vector<std::optional<AssociationCandidate>> candidates(n);
    // Workers cannot return an error to the caller directly, so each leaves its text in its own
    // slot for the serial scan below.
    std::vector<std::optional<std::string>> failures(n);
    core::parallel_for(n, [&](std::size_t i) {
        auto teme = observation::to_teme(collection.observations[i]);
        if (!teme) {
            failures[i] = std::move(teme).error();
            return;
        }
        candidates[i] = evaluate_candidate(teme.value(), satellite_id, expected, thresholds);
    });
    for (auto& f : failures) {
        if (f) return Err{std::move(*f)};
    }
    const AssociationCandidate* best = nullptr;
    for (const auto& c : candidates) {
        // Chooses the lowest score whatever the confidence. The strict comparison keeps the
        // earlier observation on a tie.
        if (c && (best == nullptr || c->score < best->score)) best = &*c;
    }
    if (best == nullptr) return std::optional<ObservationAssociation>{};
    return std::optional<ObservationAssociation>{best->association};
}

Result<std::optional<ObservationAssociation>, std::string> associate_satellite(const ObservationCollection& collection,
                                                                               const bodies::Satellite& satellite) {
    auto expected = satellite.state_at_epoch(collection.epoch, core::ReferenceFrame::TEME);
    // With only one satellite a propagation failure is returned as an error, whereas the functions
    // over many satellites log it and carry on.
    if (!expected) return Err{expected.error().display()};
    return associate_state(collection, satellite.id, expected.value());
}

// Ranks all matching satellites for one observation, best score first. There is no visibility
// filter and no exclusive assignment, so several satellites may be returned for the same
// observation.
Result<std::vector<ObservationAssociation>, std::string> associate_observation(const Observation& observation,
                                                                               SatelliteEntries satellites) {
    constexpr std::string_view kTarget = "velunor::estimation::observation";
    VELUNOR_LOG(velunor::log::Level::Info, kTarget, "Associating observation {} to {} satellites", observation.id,
                satellites.size());
    auto teme = observation::to_teme(observation);
    if (!teme) return Err{std::move(teme).error()};
    const Observation& o = teme.value();
    const AssociationConfig thresholds = config::association_config();

    std::vector<std::optional<AssociationCandidate>> candidates(satellites.size());
    // Uses char rather than bool because std::vector<bool> packs its flags into shared words, and
    // workers setting neighbouring flags would race.
    std::vector<char> skipped(satellites.size(), 0);
    core::parallel_for(satellites.size(), [&](std::size_t i) {
        const auto& [id, satellite] = satellites[i];
        // Propagates to the observation's own epoch, while the collection functions use the single
        // epoch of the collection.
        auto expected = satellite->state_at_epoch(o.topocentric_state.epoch, core::ReferenceFrame::TEME);
        if (!expected) {
            skipped[i] = 1;
            VELUNOR_LOG(velunor::log::Level::Debug, kTarget,
                        "Skipped a satellite during observation association because {}", expected.error().display());
            return;
        }
        candidates[i] = evaluate_candidate(o, id, expected.value(), thresholds);
    });
    // Sorting pointers avoids moving the candidates, whose storage must stay in place until the
    // associations have been copied out.
    std::vector<const AssociationCandidate*> found;
    for (const auto& c : candidates) {
        if (c) found.push_back(&*c);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const AssociationCandidate* a, const AssociationCandidate* b) { return a->score < b->score; });
    std::vector<ObservationAssociation> out;
    out.reserve(found.size());
    for (const AssociationCandidate* c : found) out.push_back(c->association);
    const std::size_t skipped_count = static_cast<std::size_t>(std::count(skipped.begin(), skipped.end(), 1));
    VELUNOR_LOG(velunor::log::Level::Info, kTarget, "Generated {} associations from {} satellites", out.size(),
                satellites.size());
    if (skipped_count != 0) {
        VELUNOR_LOG(velunor::log::Level::Info, kTarget, "Skipped {} satellites in association", skipped_count);
    }
    return out;
}

// Propagates every satellite once to the collection epoch, keeps those in view, and grades each
// remaining pair. Satellites that fail to propagate are left out, but an observation that fails
// conversion to TEME fails the report.
Result<CollectionAssociationReport, std::string> association_report(const ObservationCollection& collection,
                                                                    SatelliteEntries satellites) {
    constexpr std::string_view kTarget = "velunor::estimation::observation_collection";
    VELUNOR_LOG(velunor::log::Level::Debug, kTarget, "Associating collection {} with {} observations to {} satellites",
                collection.id, collection.observations.size(), satellites.size());
    // An empty slot means that propagation failed or the satellite is out of view; both are passed
    // over when the map is built.
    std::vector<std::optional<elements::CartesianState>> states(satellites.size());
    core::parallel_for(satellites.size(), [&](std::size_t i) {
        const auto& [id, satellite] = satellites[i];
        auto expected = satellite->state_at_epoch(collection.epoch, core::ReferenceFrame::TEME);
        if (!expected) {
            VELUNOR_LOG(velunor::log::Level::Debug, kTarget, "Skipping satellite {} during visibility filtering: {}",
                        id, expected.error().display());
            return;
        }
        if (is_visible(collection, expected.value().position)) states[i] = std::move(expected).value();
    });
    // The map gives iteration in identifier order and supports the lookup below. For a repeated
    // identifier emplace keeps the first visible entry. Its pointers refer into states, which must
    // not be resized from here on.
    std::map<std::string, const elements::CartesianState*> visible;
    for (std::size_t i = 0; i < satellites.size(); ++i) {
        if (states[i]) visible.emplace(satellites[i].first, &*states[i]);
    }

    const AssociationConfig thresholds = config::association_config();
    const std::size_t n = collection.observations.size();
    std::vector<std::vector<AssociationCandidate>> per_observation(n);
    std::vector<std::optional<std::string>> failures(n);
    core::parallel_for(n, [&](std::size_t i) {
        auto teme = observation::to_teme(collection.observations[i]);
        if (!teme) {
            failures[i] = std::move(teme).error();
            return;
        }
        const Observation& o = teme.value();
        auto add = [&](const std::string& id, const elements::CartesianState& state) {
            auto candidate = evaluate_candidate(o, id, state, thresholds);
            if (!candidate) return;
            candidate->observation_index = i;
            per_observation[i].push_back(std::move(*candidate));
        };
        // The satellite already named by the observation is evaluated first. It must pass the same
        // cut-offs as the others, but on an equal score within a level the stable sort keeps it
        // ahead of this observation's other candidates.
        const std::string* attributed = nullptr;
        if (o.observed_satellite_id) {
            if (auto it = visible.find(*o.observed_satellite_id); it != visible.end()) {
                attributed = &it->first;
                add(it->first, *it->second);
            }
        }
        for (const auto& [id, state] : visible) {
            // Skips the attributed satellite, which would otherwise enter the list twice.
            if (attributed == nullptr || id != *attributed) add(id, *state);
        }
    });
    // Checked only after all workers have finished, so the reported text is that of the first
    // failing observation in collection order.
    for (auto& f : failures) {
        if (f) return Err{std::move(*f)};
    }
    std::vector<AssociationCandidate> candidates;
    for (auto& list : per_observation) {
        for (auto& c : list) candidates.push_back(std::move(c));
    }
    return build_association_report(collection.observations, candidates);
}

}  // namespace association
}  // namespace velunor::estimation
