/*
 * Estimates an orbit from a cloud of sampled states instead of a single mean with a covariance. A
 * forecast draws the cloud on first use or propagates it, then adds sampled process noise and
 * inflation; an update shifts each member by a gain built from the cloud's own spread. Members are
 * stored as Cartesian vectors, and an update works in equinoctial elements when all of them
 * convert. A forecast must come before the first update, and solve alternates the two over the
 * ordered observations. Each draw opens a new stream from the seed and a counter held in the
 * filter, so the order of draws is part of the result.
 */
#include "estimation/kalman/ensemble_kalman_filter.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>

#include <Eigen/Core>

#include "core/thread_pool.hpp"
#include "elements/covariance_transforms.hpp"
#include "elements/kalman_common.hpp"
#include "estimation/covariance_propagation.hpp"
#include "estimation/kalman/equinoctial_state.hpp"
#include "estimation/kalman/filter_core.hpp"
#include "estimation/kalman/measurement_channels.hpp"
#include "estimation/kalman/member_forecast.hpp"
#include "estimation/kalman/member_innovations.hpp"
#include "estimation/kalman/member_streams.hpp"
#include "estimation/measurement_weights.hpp"

namespace velunor::estimation::ensemble_kalman_filter {
namespace {

namespace kc = kalman_common;
namespace cp = covariance_propagation;
using Members = std::vector<EnsembleMember>;

constexpr double kZeroSpan = 1e-9;  // s: a forecast this short propagates nothing and adds no noise
// Largest distance from 1 at which the inflation factor still counts as 1 and the inflation is
// skipped.
constexpr double kUnitInflation = 2.220446049250313e-16;

// The flag is false here and true in out_of_memory, which lets a caller tell a failed computation
// from an ensemble that is too large.
EnsembleFilterError failure(std::string text) { return EnsembleFilterError{std::move(text), false}; }

EnsembleFilterError out_of_memory(std::uint64_t count) {
    return EnsembleFilterError{"cannot allocate an ensemble of " + std::to_string(count) + " members", true};
}

// Whether `count` members of length n (with the working copies a forecast or update holds at once)
// can fit in the machine's physical memory; larger requests fail as out of memory up front, since
// overcommitted memory would otherwise fail later by the process being killed.
bool fits_in_memory(std::uint64_t count, std::size_t n) {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    // When the system does not report its memory the request goes through, and an allocation that
    // then throws is caught in forecast.
    if (pages <= 0 || page_size <= 0) return true;
    const double physical = static_cast<double>(pages) * static_cast<double>(page_size);
    // Counts four copies of each member plus its result slot and working vector. The arithmetic is
    // in double, so a huge member count cannot wrap around and appear to fit.
    const double per_member = 4.0 * (sizeof(EnsembleMember) + 8.0 * static_cast<double>(n) + 32.0) +
                              sizeof(Result<EnsembleMember, std::string>) + 8.0 * kMaxFilterDimension;
    return static_cast<double>(count) * per_member <= physical;
}

// The lower factor of robust_cholesky, refused when an entry is not finite (an overflowing or NaN
// pivot passes Eigen's LLT unreported).
std::optional<Eigen::MatrixXd> lower_factor(const Eigen::MatrixXd& m) {
    auto factor = kc::robust_cholesky(m);
    if (!factor || !factor->allFinite()) return std::nullopt;
    return factor;
}

FilterVector as_filter_vector(const EnsembleMember& member) {
    FilterVector v(static_cast<Eigen::Index>(member.size()));
    for (std::size_t i = 0; i < member.size(); ++i) v(static_cast<Eigen::Index>(i)) = member[i];
    return v;
}

EnsembleMember as_member(const FilterVector& v) { return EnsembleMember(v.data(), v.data() + v.size()); }

// body(i) for every member on the pool, in contiguous chunks of ⌈N / threads⌉; each member's work
// depends on that member alone and lands in its own slot, so the result does not depend on the
// number of threads.
template <class Body>
void for_each_member(std::size_t count, Body&& body) {
    // Ten members on four threads give a chunk of 3 and four chunks of 3, 3, 3 and 1 members. With
    // no members the chunk is held at 1, which avoids a division by zero, and no chunk runs.
    const std::size_t threads = std::max<std::size_t>(core::thread_count(), 1);
    const std::size_t chunk = std::max<std::size_t>((count + threads - 1) / threads, 1);
    const std::size_t chunks = (count + chunk - 1) / chunk;
    core::parallel_for(chunks, [&](std::size_t c) {
        const std::size_t end = std::min(count, (c + 1) * chunk);
        for (std::size_t i = c * chunk; i < end; ++i) body(i);
    });
}

// The prior ensemble at `target`: ensemble_size members drawn about the a-priori state.
Result<Members, EnsembleFilterError> draw_prior(EnsembleKalmanFilterCore& filter,
                                                const time::ModifiedJulianDate& target) {
    // The draw is made at the a priori's own epoch and then propagated, so the a-priori covariance
    // is used where it applies.
    if (!filter.a_priori.cartesian_state) return Err{failure(kNoCartesianState)};
    const elements::CartesianState& state = *filter.a_priori.cartesian_state;
    const time::ModifiedJulianDate ta = state.epoch;
    auto x0 = kc::state_vector_from_cartesian(state, filter.a_priori.drag_coefficient, filter.a_priori.srp_coefficient,
                                              filter.estimate_drag, filter.estimate_srp);
    if (!x0) return Err{failure(std::move(x0).error())};
    const Eigen::Index n = x0->size();
    FilterMatrix p0 = FilterMatrix::Zero(6, 6);
    if (filter.a_priori.covariance) {
        const CovarianceType teme{static_cast<std::uint8_t>(core::ReferenceFrame::TEME)};
        auto converted = filter.a_priori.covariance->to_type(teme, kc::cartesian_state_from_vector(*x0, ta));
        if (!converted) return Err{failure(converted.error().display())};
        // A covariance larger than the filter's fixed capacity is cut to its leading n rows and
        // columns before it is stored in a FilterMatrix, which could not hold it whole.
        if (converted->matrix.rows > static_cast<std::size_t>(kMaxFilterDimension)) {
            const Eigen::MatrixXd full = to_eigen(converted->matrix);
            p0 = full.topLeftCorner(std::min<Eigen::Index>(n, full.rows()), std::min<Eigen::Index>(n, full.cols()));
        } else {
            p0 = kc::from_dense_matrix(converted->matrix);
        }
    } else {
        // Without an a-priori covariance the standard deviations are 0.5 for each position entry
        // and 5e-5 for each velocity entry, uncorrelated.
        p0.diagonal() << 0.25, 0.25, 0.25, 2.5e-9, 2.5e-9, 2.5e-9;
    }
    // Each branch above may leave a size other than n, and the factor must match the length of x0.
    p0 = kc::resize_covariance(p0, n);
    const auto factor = lower_factor(Eigen::MatrixXd(p0));
    if (!factor) return Err{failure("a-priori covariance is not factorable into a Cholesky factor")};
    // Checked before the stream is opened and before anything is sampled, so a refused size costs
    // neither memory nor a stream number.
    if (!fits_in_memory(filter.ensemble_size, static_cast<std::size_t>(n))) {
        return Err{out_of_memory(filter.ensemble_size)};
    }
    auto span = kc::seconds_between(target, ta);
    if (!span) return Err{failure(std::move(span).error())};
    // The stream is opened once, ahead of the branches, so whichever path follows draws from the
    // same one.
    const cp::SampleSpec spec{as_member(*x0), from_eigen(*factor), static_cast<std::size_t>(filter.ensemble_size),
                              open_stream(filter)};
    // Over so short a span the members drawn at the a-priori epoch serve as those at the target.
    if (std::fabs(*span) <= kZeroSpan) return cp::sample_members(spec);
    // A plain six-element state has no coefficients to carry per member, so sampling and
    // propagation are done in one call.
    if (n == 6) {
        auto propagated = cp::sample_and_propagate(filter.a_priori, spec, ta, target, core::ReferenceFrame::TEME);
        if (!propagated) return Err{failure(propagated.error().display())};
        return std::move(*propagated);
    }
    // Members that carry coefficients keep them through the propagation of each member.
    auto results = cp::propagate_members(filter.a_priori, cp::sample_members(spec), ta, target, filter.estimate_drag,
                                         filter.estimate_srp, "member");
    // One member that fails to propagate fails the whole prior; the ensemble is never quietly
    // reduced.
    Members out;
    out.reserve(results.size());
    for (auto& r : results) {
        if (!r) return Err{failure(std::move(r).error())};
        out.push_back(std::move(*r));
    }
    return out;
}

// New members are built aside and stored together with the epoch at the end, so a failed forecast
// leaves the previous ensemble and epoch in place. The stream counter may still have advanced.
Status<EnsembleFilterError> forecast_impl(EnsembleKalmanFilterCore& filter, const time::ModifiedJulianDate& target) {
    const auto start = kc::forecast_start(filter);
    if (!start) return Err{failure(kNoCartesianState)};
    const time::ModifiedJulianDate t0 = *start;
    Members fresh;
    if (!filter.members) {
        auto drawn = draw_prior(filter, target);
        if (!drawn) return Err{std::move(drawn).error()};
        fresh = std::move(*drawn);
    } else {
        auto span = kc::seconds_between(target, t0);
        if (!span) return Err{failure(std::move(span).error())};
        const bool unit_inflation = std::fabs(filter.inflation - 1.0) <= kUnitInflation;
        if (std::fabs(*span) <= kZeroSpan && (unit_inflation || filter.members->size() < 2)) {
            // Nothing to propagate, no noise over a zero span, no inflation: the members stay.
            filter.epoch = target;
            // Two observations at one epoch take this exit under unit inflation. A single member
            // takes it under any inflation, having no spread to widen.
            return Unit{};
        }
        if (std::fabs(*span) <= kZeroSpan) {
            // The span is zero but inflation is due, so it is applied to a copy and the stored
            // members stay intact until the commit.
            fresh = *filter.members;
        } else {
            auto results = cp::propagate_members(filter.a_priori, *filter.members, t0, target, filter.estimate_drag,
                                                 filter.estimate_srp, "member");
            fresh.reserve(results.size());
            for (auto& r : results) {
                if (!r) return Err{failure(std::move(r).error())};
                fresh.push_back(std::move(*r));
            }
        }
    }

    // Process noise over |target − t0|.
    auto span = kc::seconds_between(target, t0);
    if (!span) return Err{failure(std::move(span).error())};
    const double dt = std::fabs(*span);
    if (dt > kZeroSpan && !fresh.empty()) {
        const std::size_t n = fresh.front().size();
        const DenseMatrix q = filter.process_noise.get_discrete_q(dt);
        // The addition below runs over n entries of each member, so a noise model of another size
        // is refused here. This happens only for a real span, since a zero span never asks for Q.
        if (q.rows != n) {
            return Err{failure("process-noise dimension " + std::to_string(q.rows) + " does not match the " +
                               std::to_string(n) + "-element filter state")};
        }
        // If Q yields no finite factor, no noise is added and the forecast continues with the
        // propagated members.
        if (const auto factor = lower_factor(to_eigen(q))) {
            const cp::SampleSpec spec{zero_vector(n), from_eigen(*factor), fresh.size(), open_stream(filter)};
            const Members noise = cp::sample_members(spec);
            // Every member receives its own draw, which widens the spread by about Q; a shared
            // draw would only shift the cloud.
            for (std::size_t i = 0; i < fresh.size(); ++i) {
                for (std::size_t j = 0; j < n; ++j) fresh[i][j] += noise[i][j];
            }
        }
    }

    // Multiplicative inflation about the mean (a NaN factor counts as different from 1).
    if (fresh.size() >= 2 && !(std::fabs(filter.inflation - 1.0) <= kUnitInflation)) {
        // The mean is taken once, before any member moves. With a mean of 10 and a factor of 1.5,
        // a member at 12 goes to 13; the mean stays and the sample covariance grows by 2.25.
        const std::vector<double> m = ensemble_mean(fresh);
        for (auto& member : fresh) {
            for (std::size_t j = 0; j < member.size(); ++j) member[j] = m[j] + filter.inflation * (member[j] - m[j]);
        }
    }

    filter.members = std::move(fresh);
    filter.epoch = target;
    return Unit{};
}

// Returns true for an accepted observation, false for one the gate refused, and an error when the
// update could not be formed. The observation must already be in TEME and the ensemble at its
// epoch, which process_observation and solve arrange.
Result<bool, EnsembleFilterError> update_impl(EnsembleKalmanFilterCore& filter, const Observation& observation) {
    if (!filter.epoch) return Err{failure("ensemble has no epoch; forecast before updating")};
    if (!filter.members) return Err{failure("ensemble is empty; forecast before updating")};
    const Members& members = *filter.members;
    const time::ModifiedJulianDate epoch = *filter.epoch;
    const std::size_t count = members.size();
    // The sample covariances divide by count − 1, so a single member would divide by zero.
    if (count < 2) return Err{failure("ensemble must have at least two members for a sample covariance")};
    const MeasurementWeights weights = observation::measurement_weights(observation);
    const Eigen::Index m = static_cast<Eigen::Index>(weights.count);

    // One flat array holds all residuals, with the channels of member i starting at i times the
    // channel count.
    std::vector<double> residuals(count * weights.count);
    std::vector<std::string> failures;
    kc::state_vector_residuals_into(members, epoch, observation, weights.count, "member", residuals, failures);
    std::vector<FilterVector> r(count);
    for (std::size_t i = 0; i < count; ++i) {
        // A member whose measurement cannot be predicted stops the update before anything in the
        // filter has changed.
        if (!failures[i].empty()) return Err{failure(std::move(failures[i]))};
        r[i] = Eigen::Map<const Eigen::VectorXd>(residuals.data() + i * weights.count, m);
    }
    // The mean residual plays the part of the innovation in the gate; the members' own residuals
    // drive their corrections further down.
    FilterVector r_mean = FilterVector::Zero(m);
    for (const auto& ri : r) r_mean += ri;
    r_mean /= static_cast<double>(count);

    // The analysis space: equinoctial when every member has the form, else Cartesian.
    const Eigen::Index n = static_cast<Eigen::Index>(members.front().size());
    std::vector<FilterVector> x(count);
    // Flags are char because the pool writes neighbouring entries at the same time;
    // std::vector<bool> packs them into shared bytes, which would be a data race.
    std::vector<char> converted(count, 0);
    for_each_member(count, [&](std::size_t i) {
        auto v = kc::cartesian_to_equinoctial_vector(as_filter_vector(members[i]), epoch, kc::kMu);
        if (v) {
            x[i] = std::move(*v);
            converted[i] = 1;
        }
    });
    // One member without an equinoctial form sends the whole ensemble to Cartesian, since averages
    // and differences need all vectors in the same coordinates.
    const bool equinoctial = std::all_of(converted.begin(), converted.end(), [](char ok) { return ok != 0; });
    if (equinoctial) {
        // Mean longitudes unwrapped about their circular mean, so a cluster across 0 stays one.
        double sum_sin = 0.0;
        double sum_cos = 0.0;
        for (const auto& xi : x) {
            sum_sin += std::sin(xi(5));
            sum_cos += std::cos(xi(5));
        }
        const double centre = std::atan2(sum_sin, sum_cos);
        // Longitudes of 0.1 and 6.2 have their centre near 0.008, so 6.2 becomes about -0.083 and
        // the mean lands between them. A plain average would give 3.15, on the far side of the
        // orbit.
        for (auto& xi : x) xi(5) = centre + kc::wrap_angle(xi(5) - centre);
    } else {
        for (std::size_t i = 0; i < count; ++i) x[i] = as_filter_vector(members[i]);
    }
    FilterVector x_mean = FilterVector::Zero(n);
    for (const auto& xi : x) x_mean += xi;
    x_mean /= static_cast<double>(count);

    // Ensemble covariances, one rank-one update per member into fixed-capacity matrices.
    const double c = 1.0 / static_cast<double>(count - 1);
    FilterMatrix p_xy = FilterMatrix::Zero(n, m);
    FilterMatrix p_yy = FilterMatrix::Zero(m, m);
    for (std::size_t i = 0; i < count; ++i) {
        // Residuals are observed minus predicted, so subtracting from the mean gives the member's
        // prediction minus the mean prediction. The reverse order would flip the cross covariance
        // and push members away from the observation.
        const FilterVector dy = r_mean - r[i];
        FilterVector dx = x[i] - x_mean;
        if (equinoctial) dx(5) = kc::wrap_angle(dx(5));
        p_yy.noalias() += (c * dy) * dy.transpose();
        p_xy.noalias() += (c * dx) * dy.transpose();
    }
    // The eval forces the sum into a temporary; assigning to a matrix while its transpose is still
    // being read would mix old and new entries.
    p_yy = 0.5 * (p_yy + p_yy.transpose()).eval();

    FilterMatrix noise = FilterMatrix::Zero(m, m);
    const double scale2 = filter.measurement_noise_scale * filter.measurement_noise_scale;
    for (Eigen::Index j = 0; j < m; ++j) {
        const double w = weights.weights[static_cast<std::size_t>(j)];
        // A weight of 4 with a scale of 3 gives 0.25 · 9 = 2.25, and a weight that is not positive
        // counts as unit variance before scaling.
        noise(j, j) = (w > 0.0 ? 1.0 / w : 1.0) * scale2;
    }
    const FilterMatrix s = p_yy + noise;
    const auto s_factor = lower_factor(Eigen::MatrixXd(s));
    if (!s_factor) return Err{failure("Cholesky decomposition failed for innovation covariance")};
    const auto lower = s_factor->triangularView<Eigen::Lower>();
    // The solves run on the transpose, which puts S on the left, so the factor is applied forwards
    // and then backwards without forming an inverse.
    Eigen::MatrixXd gain_t = p_xy.transpose();  // S X = P_xyᵀ, K = Xᵀ
    lower.solveInPlace(gain_t);
    lower.transpose().solveInPlace(gain_t);
    const Eigen::MatrixXd gain = gain_t.transpose();
    Eigen::VectorXd s_inv_r = r_mean;
    lower.solveInPlace(s_inv_r);
    lower.transpose().solveInPlace(s_inv_r);
    // The squared size of the mean innovation measured in units of S, which is what the gate
    // compares.
    const double nis = r_mean.dot(s_inv_r);

    // With a gate, a NaN or infinite value is refused. Without one, the observation is accepted
    // whatever the value is.
    const bool accepted =
        filter.innovation_gate_chi_squared ? (std::isfinite(nis) && nis <= *filter.innovation_gate_chi_squared) : true;
    // A refusal is a normal outcome, not an error: members and epoch stay as forecast, and only
    // the record of the last update and the list of rejected ids change.
    if (!accepted) {
        filter.last_update_accepted = false;
        filter.last_innovation_chi_squared = nis;
        filter.last_measurement_dimension = static_cast<std::uint64_t>(m);
        filter.rejected_observation_ids.push_back(observation.id);
        return false;
    }

    const auto r_factor = lower_factor(Eigen::MatrixXd(noise));
    if (!r_factor) return Err{failure("measurement-noise covariance is not factorable")};
    // Opened only after the gate has passed, so a rejected observation uses up no stream number
    // and later draws do not depend on how it was tested.
    const cp::SampleSpec spec{zero_vector(static_cast<std::size_t>(m)), from_eigen(*r_factor), count,
                              open_stream(filter)};
    const Members perturbations = cp::sample_members(spec);

    Members updated(count);
    const FilterMatrix k = gain;
    for_each_member(count, [&](std::size_t i) {
        FilterVector innovation = r[i];
        // Each member sees the measurement with its own noise draw. If all were corrected with the
        // identical measurement, the updated spread would come out too small.
        for (Eigen::Index j = 0; j < m; ++j) innovation(j) += perturbations[i][static_cast<std::size_t>(j)];
        FilterVector xp = x[i] + k * innovation;
        if (!equinoctial) {
            updated[i] = as_member(xp);
            return;
        }
        kc::clamp_equinoctial(xp);
        auto cartesian = kc::equinoctial_to_cartesian_vector(xp, epoch, kc::kMu);
        // A corrected member that has no Cartesian form keeps its forecast value, so the ensemble
        // retains its size.
        updated[i] = cartesian ? as_member(*cartesian) : members[i];
    });

    // Replaces the vector that the members reference points to, so it must follow the last read of
    // a forecast member.
    filter.members = std::move(updated);
    filter.last_update_accepted = true;
    filter.last_innovation_chi_squared = nis;
    filter.last_measurement_dimension = static_cast<std::uint64_t>(m);
    filter.accepted_observation_ids.push_back(observation.id);
    return true;
}

}  // namespace

// Only the presence of a Cartesian state is checked here. No members are drawn until the first
// forecast, so settings such as the size and the seed can still be changed after creation.
Result<EnsembleKalmanFilterCore, std::string> create(std::vector<Observation> observations,
                                                     bodies::Satellite a_priori) {
    if (!a_priori.cartesian_state) return Err{std::string(kNoCartesianState)};
    EnsembleKalmanFilterCore filter;
    filter.a_priori = std::move(a_priori);
    filter.observations = std::move(observations);
    return filter;
}

std::uint64_t open_stream(EnsembleKalmanFilterCore& filter) noexcept {
    return kc::open_member_stream(filter.seed, filter.stream_counter);
}

std::vector<double> ensemble_mean(const std::vector<EnsembleMember>& vectors) {
    // Guards both the read of the first vector and the division by the count. The other vectors
    // must be at least as long as the first.
    if (vectors.empty()) return {};
    std::vector<double> mean(vectors.front().size(), 0.0);
    for (const auto& v : vectors) {
        for (std::size_t j = 0; j < mean.size(); ++j) mean[j] += v[j];
    }
    for (double& value : mean) value /= static_cast<double>(vectors.size());
    return mean;
}

DenseMatrix sample_covariance(const std::vector<EnsembleMember>& vectors, const std::vector<double>& mean) {
    const std::size_t n = mean.size();
    DenseMatrix p = DenseMatrix::zero(n, n);
    // Fewer than two vectors have no sample spread, and the early zero matrix avoids a divisor of
    // zero.
    if (vectors.size() < 2) return p;
    std::vector<double> d(n);
    for (const auto& v : vectors) {
        for (std::size_t j = 0; j < n; ++j) d[j] = v[j] - mean[j];
        for (std::size_t a = 0; a < n; ++a) {
            for (std::size_t b = 0; b < n; ++b) p(a, b) += d[a] * d[b];
        }
    }
    // Values 1 and 3 about their mean 2 sum to 2 in squares, and dividing by one less than the
    // count gives a variance of 2.
    const double divisor = static_cast<double>(vectors.size() - 1);
    for (double& value : p.values) value /= divisor;
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = a + 1; b < n; ++b) {
            const double s = 0.5 * (p(a, b) + p(b, a));
            p(a, b) = s;
            p(b, a) = s;
        }
    }
    return p;
}

std::vector<double> zero_vector(std::size_t m) { return std::vector<double>(m, 0.0); }

Status<EnsembleFilterError> forecast(EnsembleKalmanFilterCore& filter, const time::ModifiedJulianDate& target) {
    // Taken before the attempt because the message needs it after the failure: the current size,
    // or the requested one when no ensemble exists yet.
    const std::uint64_t count = filter.members ? filter.members->size() : filter.ensemble_size;
    try {
        return forecast_impl(filter, target);
    } catch (const std::bad_alloc&) {
        return Err{out_of_memory(count)};
    } catch (const std::length_error&) {
        return Err{out_of_memory(count)};
    }
}

Result<bool, EnsembleFilterError> update(EnsembleKalmanFilterCore& filter, const Observation& observation) {
    const std::uint64_t count = filter.members ? filter.members->size() : 0;
    try {
        return update_impl(filter, observation);
    } catch (const std::bad_alloc&) {
        return Err{out_of_memory(count)};
    } catch (const std::length_error&) {
        return Err{out_of_memory(count)};
    }
}

// Reports the mean of the Cartesian members, with their sample covariance about that same mean in
// place of whatever covariance the a priori carried.
Result<bodies::Satellite, std::string> current_estimate(const EnsembleKalmanFilterCore& filter) {
    if (!filter.epoch || !filter.members) return Err{std::string(kNotProcessed)};
    const std::vector<double> mean = ensemble_mean(*filter.members);
    FilterVector v(static_cast<Eigen::Index>(mean.size()));
    for (std::size_t i = 0; i < mean.size(); ++i) v(static_cast<Eigen::Index>(i)) = mean[i];
    auto satellite =
        kc::satellite_from_state_vector(v, *filter.epoch, filter.a_priori, filter.estimate_drag, filter.estimate_srp);
    if (!satellite) return Err{std::move(satellite).error()};
    satellite->covariance = CovarianceMatrix{sample_covariance(*filter.members, mean),
                                             CovarianceType{static_cast<std::uint8_t>(core::ReferenceFrame::TEME)}};
    return std::move(*satellite);
}

Result<CovarianceMatrix, std::string> covariance(const EnsembleKalmanFilterCore& filter) {
    if (!filter.members) return Err{std::string(kNotProcessed)};
    return CovarianceMatrix{sample_covariance(*filter.members, ensemble_mean(*filter.members)),
                            CovarianceType{static_cast<std::uint8_t>(core::ReferenceFrame::TEME)}};
}

Result<bool, EnsembleFilterError> process_observation(EnsembleKalmanFilterCore& filter,
                                                      const Observation& observation) {
    // The order is checked before the frame conversion and the forecast, so an observation that
    // fails the check leaves the ensemble and the stream counter untouched.
    if (auto ordered = kc::check_observation_order(observation.topocentric_state.epoch, filter.epoch); !ordered) {
        return Err{failure(std::move(ordered).error())};
    }
    auto teme = observation::to_teme(observation);
    if (!teme) return Err{failure(std::move(teme).error())};
    // The forecast is stored before the update runs. If the update then fails or the gate refuses,
    // the ensemble remains at the new observation's epoch.
    auto forecasted = forecast(filter, teme->topocentric_state.epoch);
    if (!forecasted) return Err{std::move(forecasted).error()};
    return update(filter, *teme);
}

Result<bodies::Satellite, EnsembleFilterError> solve(EnsembleKalmanFilterCore& filter) {
    // Preparation and the empty check come before the resets, so a call that fails here keeps the
    // results of the previous run.
    auto prepared = kc::prepare_observations(filter.observations);
    if (!prepared) return Err{failure(std::move(prepared).error())};
    if (prepared->empty()) return Err{failure("no observations to process")};
    filter.members.reset();
    filter.epoch.reset();
    // Starting the counter at zero again makes a repeated run with unchanged inputs open the same
    // streams.
    filter.stream_counter = 0;
    filter.accepted_observation_ids.clear();
    filter.rejected_observation_ids.clear();
    filter.last_update_accepted.reset();
    filter.last_innovation_chi_squared.reset();
    filter.last_measurement_dimension.reset();
    for (const Observation& observation : *prepared) {
        auto forecasted = forecast(filter, observation.topocentric_state.epoch);
        if (!forecasted) return Err{std::move(forecasted).error()};
        auto updated = update(filter, observation);
        // Only an error ends the run; an observation refused by the gate returns false and the
        // loop goes on.
        if (!updated) return Err{std::move(updated).error()};
    }
    // The prepared list replaces the stored one only after a complete pass, so a run that stops on
    // an error leaves the stored observations as they were given.
    filter.observations = std::move(*prepared);
    auto estimate = current_estimate(filter);
    if (!estimate) return Err{failure(std::move(estimate).error())};
    return std::move(*estimate);
}

}  // namespace velunor::estimation::ensemble_kalman_filter
