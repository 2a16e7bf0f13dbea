// The particle filter's forecast (prior cloud, propagation, Hill-radius screen, survivor
// refill, process noise), its measurement update (gate, tempered reweighting, resample-and-move
// passes), its estimate and its runs. Every step works on its own copies and stores them only on
// success, so a failure leaves the cloud, the weights and the epoch as they were.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include <fmt/format.h>
#include <unistd.h>

#include <Eigen/Core>

#include "elements/covariance_transforms.hpp"
#include "elements/exponent_text.hpp"
#include "elements/kalman_common.hpp"
#include "estimation/covariance_propagation.hpp"
#include "estimation/kalman/equinoctial_state.hpp"
#include "estimation/kalman/filter_core.hpp"
#include "estimation/kalman/measurement_channels.hpp"
#include "estimation/kalman/member_forecast.hpp"
#include "estimation/kalman/member_innovations.hpp"
#include "estimation/kalman/particle_filter.hpp"
#include "estimation/kalman/particle_filter_internal.hpp"
#include "estimation/measurement_weights.hpp"

namespace velunor::estimation::particle_filter {
namespace {

using Eigen::Index;
using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
// m × m and m-vectors of one observation's channels, held in place (at most eight channels).
constexpr int kChannels = static_cast<int>(kMaxMeasurementChannels);
using ChannelMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, kChannels, kChannels>;
using ChannelVector = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, kChannels, 1>;

constexpr std::size_t kStateDimension = 6;
constexpr const char* kNoCartesianState = "a_priori must have a cartesian_state to initialize the particle filter";
constexpr const char* kNotProcessed = "filter has not processed any observation";
const CovarianceType kTemeCovariance{static_cast<std::uint8_t>(core::ReferenceFrame::TEME)};

ParticleFilterError failure(std::string text) { return ParticleFilterError{std::move(text), false}; }

DenseMatrix default_prior_covariance() {
    DenseMatrix p = DenseMatrix::zero(kStateDimension, kStateDimension);
    for (std::size_t i = 0; i < 3; ++i) {
        p(i, i) = 0.25;
        p(i + 3, i + 3) = 2.5e-9;
    }
    return p;
}

// Whether a cloud of `count` particles can be held: the cloud, its draws, the propagated copies and
// the weights together within the machine's physical memory.
bool cloud_fits(std::uint64_t count) {
    constexpr double kBytesPerParticle = 3.0 * (sizeof(Particle) + kStateDimension * sizeof(double) + 16.0) + 64.0;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return true;
    const double memory = static_cast<double>(pages) * static_cast<double>(page_size);
    return static_cast<double>(count) * kBytesPerParticle <= memory;
}

ParticleFilterError out_of_memory(std::uint64_t count) {
    return ParticleFilterError{fmt::format("cannot allocate a cloud of {} particles", count), true};
}

std::string hill_text(std::size_t index, double radius) {
    std::string text = fmt::format("particle {}: geocentric radius ", index);
    append_exponent_shortest(text, radius);
    text += fmt::format(" km is beyond the Earth's Hill radius ({} km), outside the regime the measurement model "
                        "describes",
                        kHillRadius);
    return text;
}

// The prior cloud drawn about the a priori and carried from its epoch to `target`.
Result<Cloud, ParticleFilterError> prior_cloud(ParticleFilterCore& filter, const time::ModifiedJulianDate& target) {
    const bodies::Satellite& a_priori = filter.a_priori;
    if (!a_priori.cartesian_state) return Err{failure(kNoCartesianState)};
    const time::ModifiedJulianDate ta = a_priori.cartesian_state->epoch;
    auto x0 = kalman_common::state_vector_from_cartesian(*a_priori.cartesian_state, a_priori.drag_coefficient,
                                                          a_priori.srp_coefficient, false, false);
    if (!x0) return Err{failure(std::move(x0).error())};
    DenseMatrix p0 = default_prior_covariance();
    if (a_priori.covariance) {
        auto teme = a_priori.covariance->to_type(kTemeCovariance, kalman_common::cartesian_state_from_vector(*x0, ta));
        if (!teme) return Err{failure(teme.error().display())};
        p0 = teme->matrix;
    }
    Eigen::MatrixXd resized = Eigen::MatrixXd::Zero(kStateDimension, kStateDimension);
    const auto keep = static_cast<Index>(std::min<std::size_t>({p0.rows, p0.columns, kStateDimension}));
    resized.topLeftCorner(keep, keep) = to_eigen(p0).topLeftCorner(keep, keep);
    auto f = detail::factor(resized);
    if (!f) return Err{failure("a-priori covariance is not factorable into a Cholesky factor")};
    auto span = kalman_common::seconds_between(target, ta);
    if (!span) return Err{failure(std::move(span).error())};
    if (!cloud_fits(filter.num_particles)) return Err{out_of_memory(filter.num_particles)};

    covariance_propagation::SampleSpec draw;
    draw.mean.assign(x0->data(), x0->data() + kStateDimension);
    draw.factor = from_eigen(Eigen::MatrixXd(f->triangularView<Eigen::Lower>()));
    draw.count = static_cast<std::size_t>(filter.num_particles);
    draw.seed = open_stream(filter);
    try {
        // No satellite is built for a step of no length: the draws are the cloud.
        if (std::fabs(*span) <= kMinimumNoiseStep) return covariance_propagation::sample_members(draw);
        auto cloud =
            covariance_propagation::sample_and_propagate(a_priori, draw, ta, target, core::ReferenceFrame::TEME);
        if (!cloud) return Err{failure(cloud.error().display())};
        return std::move(*cloud);
    } catch (const std::bad_alloc&) {
        return Err{out_of_memory(filter.num_particles)};
    } catch (const std::length_error&) {
        return Err{out_of_memory(filter.num_particles)};
    }
}

// The weighted mean of the rows of an N × m row-major buffer: Σ wᵢ rᵢ when there is one weight
// per row, else the plain average.
ChannelVector residual_mean(const RowMatrix& r, std::span<const double> w) {
    const Index n = r.rows();
    ChannelVector mean = ChannelVector::Zero(r.cols());
    if (n == 0) return mean;
    if (static_cast<std::size_t>(n) == w.size()) {
        for (Index i = 0; i < n; ++i) mean.noalias() += w[static_cast<std::size_t>(i)] * r.row(i).transpose();
    } else {
        for (Index i = 0; i < n; ++i) mean.noalias() += r.row(i).transpose();
        mean /= static_cast<double>(n);
    }
    return mean;
}

// The weighted spread Σ wᵢ (rᵢ − r̄)(rᵢ − r̄)ᵀ over the rows that have a weight, symmetrised: one
// rank-one update per particle into the fixed matrix `out` (returned), `delta` as scratch.
template <class Matrix, class Vector>
Matrix residual_spread(const RowMatrix& r, std::span<const double> w, const Vector& mean, Matrix& out,
                       Vector& delta) {
    const Index mm = r.cols();
    out.setZero(mm, mm);
    const std::size_t c = std::min(static_cast<std::size_t>(r.rows()), w.size());
    for (std::size_t i = 0; i < c; ++i) {
        delta = r.row(static_cast<Index>(i)).transpose() - mean;
        for (Index k = 0; k < mm; ++k) {
            const double wd = w[i] * delta(k);
            for (Index j = 0; j < mm; ++j) out(j, k) += delta(j) * wd;
        }
    }
    return kalman_common::symmetrize(out);
}

// The residuals of every particle into `r` and their validity; the lowest-indexed failure's text
// when every particle failed.
struct ResidualBuffers {
    RowMatrix r;
    std::vector<std::string> failures;
    std::vector<bool> valid;
};

Result<bool, std::string> particle_residuals(const Cloud& cloud, const time::ModifiedJulianDate& epoch,
                                             const Observation& observation, std::size_t m, ResidualBuffers& b) {
    b.r.resize(static_cast<Index>(cloud.size()), static_cast<Index>(m));
    kalman_common::state_vector_residuals_into(cloud, epoch, observation, m, "particle",
                                               std::span<double>(b.r.data(), cloud.size() * m), b.failures);
    b.valid.assign(cloud.size(), true);
    std::size_t failed = 0;
    const std::string* first = nullptr;
    for (std::size_t i = 0; i < cloud.size(); ++i) {
        if (!b.failures[i].empty()) {
            b.valid[i] = false;
            ++failed;
            if (first == nullptr) first = &b.failures[i];
        }
    }
    if (failed > 0 && failed == cloud.size()) return Err{*first};
    return failed > 0;
}

// The cloud resampled and moved about its weighted mean and covariance; the weights become 1/N.
Cloud resample_and_move(ParticleFilterCore& filter, const Cloud& cloud, std::vector<double>& weights) {
    const std::vector<double> mean = weighted_mean(cloud, weights);
    const DenseMatrix p = weighted_covariance(cloud, weights, mean);
    const std::size_t n = cloud.size();
    Cloud out = resample_and_regularize(filter, cloud, weights, p, n);
    weights.assign(n, 1.0 / static_cast<double>(n));
    return out;
}

// The weighted-mean innovation's normalised square beyond which a cloud is too narrow for its
// residual: the 99.9 % point of the chi-square distribution with m degrees of freedom (m ≤ 8).
constexpr double kConsistencyBound[kMaxMeasurementChannels + 1] = {0.0,    10.828, 13.816, 16.266, 18.467,
                                                                   20.515, 22.458, 24.322, 26.124};
// The widest spread of a cloud in one update (a factor on every deviation from the mean).
constexpr double kMaximumSpread = 1.0e3;

// The factor on the particles' deviations from their weighted mean that puts the weighted-mean
// innovation z̄ at one sigma of the cloud's own predicted spread (z̄ᵀ (k² P_zz)⁻¹ z̄ = m), when its
// normalised square under S = P_zz + R lies beyond the consistency bound; 1 otherwise.
double spread_factor(const ChannelMatrix& p_zz, const ChannelVector& mean, double nis, std::size_t m) {
    if (m == 0 || m > kMaxMeasurementChannels || !std::isfinite(nis) || !(nis > kConsistencyBound[m])) return 1.0;
    auto f = detail::factor(Eigen::MatrixXd(p_zz));
    if (!f) return kMaximumSpread;
    const double cloud_nis = f->triangularView<Eigen::Lower>().solve(Eigen::VectorXd(mean)).squaredNorm();
    const double k = std::sqrt(cloud_nis / static_cast<double>(m));
    if (!std::isfinite(k)) return kMaximumSpread;
    return std::clamp(k, 1.0, kMaximumSpread);
}

// Every particle moved away from the weighted mean x̄ to x̄ + k (x − x̄).
Cloud spread_about_mean(const Cloud& cloud, std::span<const double> weights, double k) {
    const std::vector<double> mean = weighted_mean(cloud, weights);
    Cloud out = cloud;
    for (Particle& x : out) {
        for (std::size_t j = 0; j < x.size() && j < mean.size(); ++j) x[j] = mean[j] + k * (x[j] - mean[j]);
    }
    return out;
}

}  // namespace

Status<ParticleFilterError> forecast(ParticleFilterCore& filter, const time::ModifiedJulianDate& target) {
    const auto start = kalman_common::forecast_start(filter);
    if (!start) return Err{failure(kNoCartesianState)};
    const time::ModifiedJulianDate t0 = *start;
    auto step = kalman_common::seconds_between(target, t0);
    if (!step) return Err{failure(std::move(step).error())};
    const double dt = std::fabs(*step);

    Cloud cloud;
    std::vector<double> weights;
    if (!filter.cloud) {
        auto drawn = prior_cloud(filter, target);
        if (!drawn) return Err{std::move(drawn).error()};
        cloud = std::move(*drawn);
        if (!cloud.empty()) weights.assign(cloud.size(), 1.0 / static_cast<double>(cloud.size()));
    } else if (dt <= kMinimumNoiseStep) {
        // A step of no length moves nothing and adds no noise; no satellite is built.
        filter.epoch = target;
        return Unit{};
    } else {
        const Cloud& current = *filter.cloud;
        auto results = covariance_propagation::propagate_members(filter.a_priori, current, t0, target, false, false,
                                                                 "particle");
        std::vector<std::size_t> survivors;
        std::string first_failure;
        for (std::size_t i = 0; i < results.size(); ++i) {
            std::string text;
            if (results[i]) {
                const Particle& y = *results[i];
                const double d = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
                if (d <= kHillRadius) {
                    survivors.push_back(i);
                    continue;
                }
                text = hill_text(i, d);
            } else {
                text = results[i].error();
            }
            if (first_failure.empty()) first_failure = std::move(text);
        }
        if (survivors.size() == results.size()) {
            cloud.reserve(results.size());
            for (auto& result : results) cloud.push_back(std::move(*result));
            weights = filter.weights;
        } else if (survivors.empty()) {
            return Err{failure(std::move(first_failure))};
        } else {
            Cloud kept;
            std::vector<double> kept_weights;
            kept.reserve(survivors.size());
            for (std::size_t i : survivors) {
                kept.push_back(std::move(*results[i]));
                kept_weights.push_back(i < filter.weights.size() ? filter.weights[i] : 1.0);
            }
            const std::vector<double> w = normalize_weights(kept_weights, kept.size());
            const std::vector<double> mean = weighted_mean(kept, w);
            const DenseMatrix p = weighted_covariance(kept, w, mean);
            const std::size_t c = results.size();
            cloud = resample_and_regularize(filter, kept, w, p, c);
            weights.assign(c, 1.0 / static_cast<double>(c));
        }
    }

    if (dt > kMinimumNoiseStep && !cloud.empty()) {
        const DenseMatrix q = filter.process_noise.get_discrete_q(dt);
        const std::size_t n = cloud.front().size();
        if (q.rows != n) {
            return Err{failure(
                fmt::format("process-noise dimension {} does not match the {}-element filter state", q.rows, n))};
        }
        if (auto f = detail::factor(to_eigen(q))) {
            covariance_propagation::SampleSpec draw;
            draw.mean.assign(n, 0.0);
            draw.factor = from_eigen(Eigen::MatrixXd(f->triangularView<Eigen::Lower>()));
            draw.count = cloud.size();
            draw.seed = open_stream(filter);
            const Cloud noise = covariance_propagation::sample_members(draw);
            for (std::size_t i = 0; i < cloud.size(); ++i) {
                for (std::size_t j = 0; j < n; ++j) cloud[i][j] += noise[i][j];
            }
        }
    }
    filter.cloud = std::move(cloud);
    filter.weights = std::move(weights);
    filter.epoch = target;
    return Unit{};
}

Result<bool, std::string> update(ParticleFilterCore& filter, const Observation& observation) {
    if (!filter.epoch) return Err{std::string("cloud has no epoch; forecast before updating")};
    if (!filter.cloud) return Err{std::string("cloud is empty; forecast before updating")};
    const std::size_t n = filter.cloud->size();
    if (n <= 1) return Err{std::string("particle filter must have at least two particles")};
    const time::ModifiedJulianDate epoch = *filter.epoch;

    const MeasurementWeights measured = observation::measurement_weights(observation);
    const std::size_t m = measured.count;
    const auto mm = static_cast<Index>(m);
    ChannelMatrix r_noise = ChannelMatrix::Zero(mm, mm);
    const double scale2 = filter.measurement_noise_scale * filter.measurement_noise_scale;
    for (std::size_t j = 0; j < m; ++j) {
        const double w = measured.weights[j];
        r_noise(static_cast<Index>(j), static_cast<Index>(j)) = (w > 0.0 ? 1.0 / w : 1.0) * scale2;
    }
    const double trace_r = r_noise.trace();

    // The working cloud and weights; the record keeps its own until the update succeeds.
    const Cloud* cloud = &*filter.cloud;
    Cloud moved;
    std::vector<double> weights = filter.weights;
    ResidualBuffers b;
    auto residuals = particle_residuals(*cloud, epoch, observation, m, b);
    if (!residuals) return Err{std::move(residuals).error()};
    if (*residuals) weights = mask_failed_weights(weights, b.valid);

    const double threshold = 0.5 * static_cast<double>(n);
    ChannelMatrix p_zz(mm, mm);
    ChannelVector delta(mm);
    Eigen::MatrixXd solved;
    std::vector<double> log_likelihood(n);
    std::vector<double> log_weights(n);
    std::vector<double> tempered;
    tempered.reserve(2 * n + 2);  // the tempering scratch: exponents and log-likelihoods
    bool spread = false;
    bool spread_applied = false;
    const std::vector<double> forecast_weights = weights;
    for (std::size_t pass = 0;;) {
        const ChannelVector mean = residual_mean(b.r, weights);
        p_zz = residual_spread(b.r, weights, mean, p_zz, delta);
        auto f = detail::factor(Eigen::MatrixXd(p_zz + r_noise));
        if (!f) return Err{std::string("Cholesky decomposition failed for innovation covariance")};
        const auto lower = f->triangularView<Eigen::Lower>();
        if (pass == 0 && !spread) {
            const double nis = lower.solve(mean).squaredNorm();
            if (filter.innovation_gate_chi_squared &&
                (!std::isfinite(nis) || !(nis <= *filter.innovation_gate_chi_squared))) {
                filter.weights = normalize_weights(weights, n);
                filter.rejected_observation_ids.push_back(observation.id);
                return false;
            }
            // A cloud whose weighted-mean innovation lies far outside its own predicted spread
            // cannot move towards the observation when that spread is within the noise: its
            // particles' likelihoods are all but equal, and the resample-and-move passes start
            // only for a spread wider than the noise. Such a cloud is spread about its weighted
            // mean until the innovation lies at one predicted sigma, and the pass is made again
            // on the wider cloud.
            const double k = p_zz.trace() <= trace_r ? spread_factor(p_zz, mean, nis, m) : 1.0;
            spread = true;
            if (k > 1.0) {
                spread_applied = true;
                moved = spread_about_mean(*cloud, weights, k);
                cloud = &moved;
                auto again = particle_residuals(*cloud, epoch, observation, m, b);
                if (!again) return Err{std::move(again).error()};
                if (*again) weights = mask_failed_weights(weights, b.valid);
                continue;
            }
        }
        ++pass;
        solved = lower.solve(b.r.transpose());
        for (std::size_t i = 0; i < n; ++i) {
            log_likelihood[i] =
                b.valid[i] ? -0.5 * solved.col(static_cast<Index>(i)).squaredNorm()
                           : -std::numeric_limits<double>::infinity();
        }
        log_weights.resize(weights.size());
        for (std::size_t i = 0; i < weights.size(); ++i) log_weights[i] = std::log(weights[i]);
        const double beta = detail::tempering_exponent(log_weights, log_likelihood, threshold, tempered);
        detail::tempered_into(log_weights, log_likelihood, beta, weights);
        if (m == 0 || p_zz.trace() <= trace_r) break;
        moved = resample_and_move(filter, *cloud, weights);
        cloud = &moved;
        auto again = particle_residuals(*cloud, epoch, observation, m, b);
        if (!again) return Err{std::move(again).error()};
        if (*again) weights = mask_failed_weights(weights, b.valid);
        if (pass >= kMaximumPasses) break;
    }
    if (spread_applied) {
        // The spread cloud must now explain the observation: its weighted-mean innovation within the
        // consistency bound of its own spread and the noise. When it does not, the filter cannot
        // follow the observations (a cloud far off its track or dynamics that do not fit them): the
        // observation is rejected and the cloud kept, so the rejections report the misfit.
        const ChannelVector mean = residual_mean(b.r, weights);
        const ChannelMatrix spread_zz = residual_spread(b.r, weights, mean, p_zz, delta);
        const auto f = detail::factor(Eigen::MatrixXd(spread_zz + r_noise));
        const double nis = f ? f->triangularView<Eigen::Lower>().solve(mean).squaredNorm()
                             : std::numeric_limits<double>::infinity();
        if (!(nis <= kConsistencyBound[m])) {
            filter.weights = normalize_weights(forecast_weights, n);
            filter.rejected_observation_ids.push_back(observation.id);
            return false;
        }
    }
    if (effective_sample_size(weights) < threshold) {
        moved = resample_and_move(filter, *cloud, weights);
        cloud = &moved;
    }
    if (cloud == &moved) filter.cloud = std::move(moved);
    filter.weights = std::move(weights);
    filter.accepted_observation_ids.push_back(observation.id);
    return true;
}

Result<CovarianceMatrix, std::string> covariance(const ParticleFilterCore& filter) {
    if (!filter.cloud) return Err{std::string(kNotProcessed)};
    const std::vector<double> mean = weighted_mean(*filter.cloud, filter.weights);
    CovarianceMatrix out;
    out.matrix = weighted_covariance(*filter.cloud, filter.weights, mean);
    out.covariance_type = kTemeCovariance;
    return out;
}

Result<bodies::Satellite, std::string> current_estimate(const ParticleFilterCore& filter) {
    if (!filter.epoch || !filter.cloud) return Err{std::string(kNotProcessed)};
    const std::vector<double> mean = weighted_mean(*filter.cloud, filter.weights);
    FilterVector x(static_cast<Index>(mean.size()));
    for (std::size_t j = 0; j < mean.size(); ++j) x(static_cast<Index>(j)) = mean[j];
    auto satellite = kalman_common::satellite_from_state_vector(x, *filter.epoch, filter.a_priori, false, false);
    if (!satellite) return Err{std::move(satellite).error()};
    CovarianceMatrix p;
    p.matrix = weighted_covariance(*filter.cloud, filter.weights, mean);
    p.covariance_type = kTemeCovariance;
    satellite->covariance = std::move(p);
    return std::move(*satellite);
}

Result<bodies::Satellite, ParticleFilterError> solve(ParticleFilterCore& filter) {
    auto prepared = kalman_common::prepare_observations(filter.observations);
    if (!prepared) return Err{failure(std::move(prepared).error())};
    if (prepared->empty()) return Err{failure("no observations to process")};
    filter.cloud.reset();
    filter.weights.clear();
    filter.epoch.reset();
    filter.stream_counter = 0;
    filter.accepted_observation_ids.clear();
    filter.rejected_observation_ids.clear();
    for (const Observation& observation : *prepared) {
        if (auto ok = forecast(filter, observation.topocentric_state.epoch); !ok) return Err{std::move(ok).error()};
        if (auto ok = update(filter, observation); !ok) return Err{failure(std::move(ok).error())};
    }
    filter.observations = std::move(*prepared);
    auto estimate = current_estimate(filter);
    if (!estimate) return Err{failure(std::move(estimate).error())};
    return std::move(*estimate);
}

Result<bool, ParticleFilterError> process_observation(ParticleFilterCore& filter, const Observation& observation) {
    if (auto ordered = kalman_common::check_observation_order(observation.topocentric_state.epoch, filter.epoch);
        !ordered) {
        return Err{failure(std::move(ordered).error())};
    }
    auto teme = observation::to_teme(observation);
    if (!teme) return Err{failure(std::move(teme).error())};
    if (auto ok = forecast(filter, teme->topocentric_state.epoch); !ok) return Err{std::move(ok).error()};
    auto accepted = update(filter, *teme);
    if (!accepted) return Err{failure(std::move(accepted).error())};
    return *accepted;
}

}  // namespace velunor::estimation::particle_filter
