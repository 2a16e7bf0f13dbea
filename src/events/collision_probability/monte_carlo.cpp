#include "events/collision_probability/monte_carlo.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

#include <Eigen/Eigenvalues>

#include "core/float_text.hpp"
#include "core/interrupt.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "environment/earth_gravity_model.hpp"
#include "events/collision_probability/foster.hpp"
#include "eop/epoch_numbers.hpp"
#include "propagation/two_body.hpp"

namespace velunor::events::probability_of_collision {

double SplitMix64::normal() noexcept {
    double u1 = uniform();
    double u2 = uniform();
    while (u1 <= 1e-300) {
        u1 = uniform();
        u2 = uniform();
    }
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

namespace {

using Vec3 = std::array<double, 3>;

// Lower-triangular Cholesky factor (column-major) of the leading n x n block of a column-major
// matrix with leading dimension `ld`; false on a pivot that is not positive (NaN included).
template <std::size_t N>
bool cholesky(const double* c, std::size_t ld, std::array<double, N * N>& l) noexcept {
    l.fill(0.0);
    for (std::size_t j = 0; j < N; ++j) {
        double pivot = c[j * ld + j];
        for (std::size_t k = 0; k < j; ++k) pivot -= l[k * N + j] * l[k * N + j];
        if (!(pivot > 0.0)) return false;
        const double diagonal = std::sqrt(pivot);
        l[j * N + j] = diagonal;
        for (std::size_t i = j + 1; i < N; ++i) {
            double value = c[j * ld + i];
            for (std::size_t k = 0; k < j; ++k) value -= l[k * N + i] * l[k * N + j];
            l[j * N + i] = value / diagonal;
        }
    }
    return true;
}

// Eigenvalues within this fraction of the largest from zero are rounding, not information: a
// covariance built from a rank-deficient one (a zero normal-cross term rotated into an inertial
// frame, for example) comes out with one of them a hair below zero. NASA CARA remediates such
// matrices by clipping the eigenvalues, and so does this sampler.
constexpr double kClipRelative = 1e-10;

// The Cholesky factor of the leading n x n block, or, when that fails, of the block with its
// eigenvalues below kClipRelative x the largest raised to that floor (logged once per
// factorisation). False when an eigenvalue lies clearly below zero (or nothing is finite).
template <std::size_t N>
bool sampling_factor(const double* c, std::size_t ld, std::array<double, N * N>& l, const char* what) {
    if (cholesky<N>(c, ld, l)) return true;
    using Matrix = Eigen::Matrix<double, static_cast<int>(N), static_cast<int>(N)>;
    Matrix m;
    for (std::size_t j = 0; j < N; ++j) {
        for (std::size_t i = 0; i < N; ++i) m(i, j) = 0.5 * (c[j * ld + i] + c[i * ld + j]);
    }
    if (!m.allFinite()) return false;
    const Eigen::SelfAdjointEigenSolver<Matrix> solver(m);
    if (solver.info() != Eigen::Success) return false;
    auto values = solver.eigenvalues().eval();
    const double largest = values.maxCoeff();
    const double smallest = values.minCoeff();
    const double floor = kClipRelative * largest;
    if (!(largest > 0.0) || smallest < -floor) return false;
    for (Eigen::Index i = 0; i < values.size(); ++i) values(i) = std::fmax(values(i), floor);
    const Matrix clipped = solver.eigenvectors() * values.asDiagonal() * solver.eigenvectors().transpose();
    if (!cholesky<N>(clipped.data(), N, l)) return false;
    VELUNOR_LOG(log::Level::Warn, "velunor::events::probability_of_collision",
                "{} is not positive-definite (smallest eigenvalue {} against largest {}); eigenvalues within {} of "
                "the largest from zero were clipped to {}",
                what, core::float_display(smallest), core::float_display(largest),
                core::float_display(kClipRelative), core::float_display(floor));
    return true;
}

// Runs `hits_of_chunk(seed, count)` over every chunk of `samples`, the chunk list cut into one
// contiguous group per pool thread; the group counts are summed in group order.
template <class ChunkHits>
std::uint64_t count_hits(std::uint64_t samples, std::uint64_t seed, const ChunkHits& hits_of_chunk) {
    const std::uint64_t chunks = (samples + kChunkSamples - 1) / kChunkSamples;
    const std::uint64_t threads = std::max<std::uint64_t>(core::thread_count(), 1);
    const std::uint64_t per_group = (chunks + threads - 1) / threads;
    const std::uint64_t groups = (chunks + per_group - 1) / per_group;
    std::vector<std::uint64_t> counts(groups, 0);
    core::parallel_for_each_task(groups, [&](std::size_t g) {
        const std::uint64_t first = g * per_group;
        const std::uint64_t last = std::min(first + per_group, chunks);
        std::uint64_t hits = 0;
        for (std::uint64_t k = first; k < last; ++k) {
            const std::uint64_t count = k + 1 == chunks ? samples - k * kChunkSamples : kChunkSamples;
            hits += hits_of_chunk(chunk_seed(seed, k), count);
        }
        counts[g] = hits;
    });
    std::uint64_t total = 0;
    for (std::uint64_t c : counts) total += c;
    return total;
}

// The straight-line sampler's constants.
struct LinearContext {
    std::array<double, 9> l{};  // Cholesky factor of the combined position covariance
    Vec3 mean{};                // r_B − r_A
    Vec3 velocity{};            // v_B − v_A
    double speed_squared = 0.0;
    bool straight = false;  // relative velocity too small to define a line
    double radius_squared = 0.0;
};

// A straight-line sample takes tens of nanoseconds: the interrupt flag is read every 1024 of them.
std::uint64_t linear_relative_chunk_hits(const LinearContext& c, std::uint64_t seed, std::uint64_t count) {
    SplitMix64 rng{seed};
    std::uint64_t hits = 0;
    const auto& l = c.l;
    core::InterruptPoll poll;
    for (std::uint64_t s = 0; s < count; ++s) {
        poll();
        const double n1 = rng.normal();
        const double n2 = rng.normal();
        const double n3 = rng.normal();
        const double rx = c.mean[0] + l[0] * n1;
        const double ry = c.mean[1] + l[1] * n1 + l[4] * n2;
        const double rz = c.mean[2] + l[2] * n1 + l[5] * n2 + l[8] * n3;
        const double r2 = rx * rx + ry * ry + rz * rz;
        double d2 = r2;
        if (!c.straight) {
            const double along = rx * c.velocity[0] + ry * c.velocity[1] + rz * c.velocity[2];
            d2 = std::fmax(r2 - along * along / c.speed_squared, 0.0);
        }
        hits += d2 <= c.radius_squared ? 1 : 0;
    }
    return hits;
}

// The two-body sampler's constants.
struct TwoBodyContext {
    Mat6 la{};
    Mat6 lb{};
    std::array<double, 6> mean_a{};
    std::array<double, 6> mean_b{};
    double half_window = 0.0;  // s
    double mu = 0.0;
    double radius_squared = 0.0;
};

Vec3 position_after(const std::array<double, 6>& state, double dt, double mu) noexcept {
    const Vec3 r{state[0], state[1], state[2]};
    const Vec3 v{state[3], state[4], state[5]};
    try {
        auto moved = propagation::two_body::propagate(r, v, dt, mu, 50);
        if (moved.ok()) return moved->position;
    } catch (...) {
        // An error text that could not be allocated: the straight line below stands in.
    }
    return Vec3{r[0] + v[0] * dt, r[1] + v[1] * dt, r[2] + v[2] * dt};
}

double separation_squared(const std::array<double, 6>& a, const std::array<double, 6>& b, double t,
                          double mu) noexcept {
    const Vec3 pa = position_after(a, t, mu);
    const Vec3 pb = position_after(b, t, mu);
    const double dx = pb[0] - pa[0];
    const double dy = pb[1] - pa[1];
    const double dz = pb[2] - pa[2];
    return dx * dx + dy * dy + dz * dz;
}

void sample_state(SplitMix64& rng, const std::array<double, 6>& mean, const Mat6& l,
                  std::array<double, 6>& out) noexcept {
    double n[6];
    for (double& value : n) value = rng.normal();
    for (std::size_t i = 0; i < 6; ++i) {
        double value = mean[i];
        for (std::size_t k = 0; k <= i; ++k) value += l[k * 6 + i] * n[k];
        out[i] = value;
    }
}

// A two-body sample propagates both bodies 66 to 130 times (tens of microseconds): the interrupt
// flag is read at every sample.
std::uint64_t two_body_chunk_hits(const TwoBodyContext& c, std::uint64_t seed, std::uint64_t count) {
    constexpr double kPhi = 0.6180339887498948;
    SplitMix64 rng{seed};
    std::uint64_t hits = 0;
    std::array<double, 6> a{};
    std::array<double, 6> b{};
    const double h = c.half_window;
    const auto offset = [h](int k) { return k * 0.03125 * (2.0 * h) - h; };
    core::InterruptPoll poll(1);
    for (std::uint64_t s = 0; s < count; ++s) {
        poll();
        sample_state(rng, c.mean_a, c.la, a);
        sample_state(rng, c.mean_b, c.lb, b);
        const auto f = [&](double t) { return separation_squared(a, b, t, c.mu); };
        // The first smallest of the 33 coarse offsets; only a strictly smaller value replaces it.
        double best = f(offset(0));
        int best_k = 0;
        for (int k = 1; k <= 32; ++k) {
            const double value = f(offset(k));
            if (value < best) {
                best = value;
                best_k = k;
            }
        }
        if (best <= c.radius_squared) {
            ++hits;
            continue;
        }
        double lo = offset(std::max(best_k - 1, 0));
        double hi = offset(std::min(best_k + 1, 32));
        double x1 = hi - kPhi * (hi - lo);
        double x2 = lo + kPhi * (hi - lo);
        double f1 = f(x1);
        double f2 = f(x2);
        for (int i = 0; i < 30; ++i) {
            if (f2 <= f1) {
                lo = x1;
                x1 = x2;
                f1 = f2;
                x2 = lo + kPhi * (hi - lo);
                f2 = f(x2);
            } else {
                hi = x2;
                x2 = x1;
                f2 = f1;
                x1 = hi - kPhi * (hi - lo);
                f1 = f(x1);
            }
        }
        double minimum = best;
        if (f1 < minimum) minimum = f1;  // a NaN never replaces the minimum
        if (f2 < minimum) minimum = f2;
        hits += minimum <= c.radius_squared ? 1 : 0;
    }
    return hits;
}

std::array<double, 6> state_vector(const std::array<double, 3>& r, const std::array<double, 3>& v) noexcept {
    return {r[0], r[1], r[2], v[0], v[1], v[2]};
}

// The TwoBody sampler draws Cartesian states at TCA: a position drawn kσ along track lies on the
// orbit's tangent, (kσ)²/(2r) off the curved orbit, and moves on from there. While that offset at
// 3σ stays within the combined hard-body radius the draws stand for the orbit's own spread; past it
// the sampled encounters miss by the offset (a CARA conjunction with a 16 km along-track sigma and
// a 15 m radius: 0 hits in 10⁶ against a Pc of 1.1e-4), and the estimate is biased low.
void warn_when_two_body_does_not_apply(const MonteCarloEncounter& e) {
    for (const auto& [covariance, position, name] :
         {std::tuple{&e.cov_a, &e.position_a, "object A"}, std::tuple{&e.cov_b, &e.position_b, "object B"}}) {
        const auto curvature = two_body_curvature_offset(*covariance, *position);
        if (!curvature || !(curvature->offset > e.hard_body_radius)) continue;
        VELUNOR_LOG(log::Level::Warn, "velunor::events::probability_of_collision",
                    "TwoBody Monte Carlo does not apply: {}'s largest position sigma {} km at radius {} km puts a "
                    "3-sigma draw {} km off its curved orbit ((3 sigma)^2 / 2r), more than the combined hard-body "
                    "radius {} km; the Cartesian samples at TCA bias the estimate low (use LinearRelative or the "
                    "encounter-plane Pc)",
                    name, core::float_display(curvature->sigma), core::float_display(curvature->radius),
                    core::float_display(curvature->offset), core::float_display(e.hard_body_radius));
    }
}

}  // namespace

std::optional<CurvatureOffset> two_body_curvature_offset(const Mat6& covariance,
                                                         const std::array<double, 3>& position) noexcept {
    Eigen::Matrix3d block;
    for (Eigen::Index j = 0; j < 3; ++j) {
        for (Eigen::Index i = 0; i < 3; ++i) block(i, j) = 0.5 * (covariance[6 * j + i] + covariance[6 * i + j]);
    }
    if (!block.allFinite()) return std::nullopt;
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(block, Eigen::EigenvaluesOnly);
    if (solver.info() != Eigen::Success) return std::nullopt;
    const double largest = solver.eigenvalues().maxCoeff();
    const double radius = std::sqrt(position[0] * position[0] + position[1] * position[1] + position[2] * position[2]);
    if (!(largest >= 0.0) || !(radius > 0.0) || !std::isfinite(radius)) return std::nullopt;
    const double sigma = std::sqrt(largest);
    return CurvatureOffset{sigma, radius, 9.0 * largest / (2.0 * radius)};
}

Result<std::uint64_t, std::string> monte_carlo_linear_relative(const MonteCarloEncounter& e, std::uint64_t samples,
                                                               std::uint64_t seed) {
    std::array<double, 9> combined{};
    for (std::size_t j = 0; j < 3; ++j) {
        for (std::size_t i = 0; i < 3; ++i) combined[3 * j + i] = e.cov_a[6 * j + i] + e.cov_b[6 * j + i];
    }
    LinearContext context;
    if (!sampling_factor<3>(combined.data(), 3, context.l, "combined position covariance")) {
        return Err{std::string("combined position covariance must be positive-definite")};
    }
    for (std::size_t i = 0; i < 3; ++i) {
        context.mean[i] = e.position_b[i] - e.position_a[i];
        context.velocity[i] = e.velocity_b[i] - e.velocity_a[i];
    }
    const auto& v = context.velocity;
    context.speed_squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    context.straight = context.speed_squared < 1e-18;
    context.radius_squared = e.hard_body_radius * e.hard_body_radius;
    return count_hits(samples, seed, [&context](std::uint64_t chunk_seed_value, std::uint64_t count) {
        return linear_relative_chunk_hits(context, chunk_seed_value, count);
    });
}

Result<std::uint64_t, std::string> monte_carlo_two_body(const MonteCarloEncounter& e,
                                                        const MonteCarloPcSettings& settings) {
    warn_when_two_body_does_not_apply(e);
    TwoBodyContext context;
    if (!sampling_factor<6>(e.cov_a.data(), 6, context.la, "object A 6x6 covariance")) {
        return Err{std::string("object A 6x6 covariance must be positive-definite")};
    }
    if (!sampling_factor<6>(e.cov_b.data(), 6, context.lb, "object B 6x6 covariance")) {
        return Err{std::string("object B 6x6 covariance must be positive-definite")};
    }
    context.mean_a = state_vector(e.position_a, e.velocity_a);
    context.mean_b = state_vector(e.position_b, e.velocity_b);
    context.half_window = time::in_seconds(settings.half_window);
    context.mu = bodies::earth_model(bodies::EarthGravityModel::EGM96).mu;
    context.radius_squared = e.hard_body_radius * e.hard_body_radius;
    return count_hits(settings.samples, settings.seed, [&context](std::uint64_t chunk_seed_value, std::uint64_t count) {
        return two_body_chunk_hits(context, chunk_seed_value, count);
    });
}

double inverse_normal(double p) noexcept {
    static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                   1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                   6.680131188771972e+01, -1.328068155288572e+01};
    static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                   -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982699533e+00};
    static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                   3.754408661907416e+00};
    constexpr double kLow = 0.02425;
    constexpr double kHigh = 0.97575;
    if (!(p > 0.0)) return -std::numeric_limits<double>::infinity();
    if (!(p < 1.0)) return std::numeric_limits<double>::infinity();
    if (p < kLow) {
        const double q = std::sqrt(-2.0 * std::log(p));
        return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
               ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
    }
    if (p <= kHigh) {
        const double q = p - 0.5;
        const double r = q * q;
        return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
               (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
    }
    const double q = std::sqrt(-2.0 * std::log(1.0 - p));
    return -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
}

std::pair<double, double> confidence_interval(std::uint64_t hits, std::uint64_t samples,
                                              double confidence_level) noexcept {
    const double z = inverse_normal((1.0 + confidence_level) * 0.5);
    const double n = static_cast<double>(samples);
    const double p = static_cast<double>(hits) / n;
    const double z2 = z * z;
    const double denominator = 1.0 + z2 / n;
    const double centre = (p + z2 / (2.0 * n)) / denominator;
    const double half_width = (z / denominator) * std::sqrt(p * (1.0 - p) / n + z2 / (4.0 * n * n));
    double low = std::fmax(centre - half_width, 0.0);
    double high = std::fmin(centre + half_width, 1.0);
    if (std::isnan(centre - half_width)) low = 0.0;
    if (std::isnan(centre + half_width)) high = 1.0;
    // With every sample a hit the upper end is exactly 1; the rounded sum can fall one ulp short.
    if (hits == samples) high = 1.0;
    return {low, high};
}

Mat6 leading_block6(const estimation::CovarianceMatrix& covariance) noexcept {
    Mat6 out{};
    for (std::size_t j = 0; j < 6; ++j) {
        for (std::size_t i = 0; i < 6; ++i) out[6 * j + i] = covariance.matrix(i, j);
    }
    return out;
}

Result<MonteCarloPcResult, std::string> monte_carlo_probability_of_collision(
    const elements::CartesianState& state_a, const elements::CartesianState& state_b, const Mat6& cov_a,
    const Mat6& cov_b, double hard_body_radius, const MonteCarloPcSettings& settings) {
    if (settings.samples < 1000) {
        return Err{"Monte Carlo Pc requires at least 1000 samples; got " + std::to_string(settings.samples)};
    }
    const bool two_body = settings.motion == PcSampleMotion::TwoBody;
    const std::uint64_t most = two_body ? kMaxTwoBodySamples : kMaxLinearRelativeSamples;
    if (settings.samples > most) {
        return Err{"Monte Carlo Pc accepts at most " + std::to_string(most) + " samples (settings.samples) with the " +
                   std::string(variant_name(settings.motion)) + " motion model; got " +
                   std::to_string(settings.samples)};
    }
    if (!(settings.confidence_level > 0.0 && settings.confidence_level < 1.0)) {
        return Err{"confidence_level must be in (0, 1); got " + core::float_display(settings.confidence_level)};
    }
    if (settings.motion == PcSampleMotion::TwoBody) {
        const double h = time::in_seconds(settings.half_window);
        if (!(h > 0.0) || !std::isfinite(h)) {
            return Err{std::string("half_window must be positive for the TwoBody motion model")};
        }
    }
    if (!(hard_body_radius > 0.0) || !std::isfinite(hard_body_radius)) {
        return Err{std::string("combined hard-body radius must be a positive finite number")};
    }
    if (!state_a.velocity) return Err{std::string("state_a must have a velocity")};
    if (!state_b.velocity) return Err{std::string("state_b must have a velocity")};
    // The analytic method's refusals of non-finite values: NaN or infinity in a sample never hits,
    // nor does it always, so without them the estimate would come back as a confident 0 or 1.
    // Every non-finite component of either state leaves its mark on the difference.
    const auto& ra = state_a.position.inner;
    const auto& rb = state_b.position.inner;
    const auto& va = state_a.velocity->inner;
    const auto& vb = state_b.velocity->inner;
    for (std::size_t i = 0; i < 3; ++i) {
        if (!std::isfinite(rb[i] - ra[i]) || !std::isfinite(vb[i] - va[i])) {
            return Err{std::string("relative state contains non-finite components")};
        }
    }
    // The blocks a model samples (the position blocks, or both whole 6 x 6 blocks), summed as the
    // analytic method sums its position blocks.
    const std::size_t sampled = settings.motion == PcSampleMotion::TwoBody ? 6 : 3;
    for (std::size_t j = 0; j < sampled; ++j) {
        for (std::size_t i = 0; i < sampled; ++i) {
            if (!std::isfinite(cov_a[6 * j + i] + cov_b[6 * j + i])) {
                return Err{std::string("combined covariance contains non-finite components")};
            }
        }
    }

    // A covariance that is not one (a correlation beyond ±1, as some producers' messages carry, or a
    // position block with a negative eigenvalue) is refused by name before the combined or
    // per-object factorisation could hide whose it is: the sum of an indefinite block and the other
    // object's block may still factor. The rest of a 6 x 6 block is judged by its own factorisation.
    for (const auto& [block, name] : {std::pair{&cov_a, "cov_a"}, std::pair{&cov_b, "cov_b"}}) {
        if (auto used = check_used_block(block->data(), 6, sampled, name); !used) return Err{std::move(used).error()};
        if (auto used = check_position_semidefinite(block->data(), 6, name); !used) {
            return Err{std::move(used).error()};
        }
    }

    MonteCarloEncounter encounter;
    encounter.cov_a = cov_a;
    encounter.cov_b = cov_b;
    encounter.position_a = state_a.position.inner;
    encounter.position_b = state_b.position.inner;
    encounter.velocity_a = state_a.velocity->inner;
    encounter.velocity_b = state_b.velocity->inner;
    encounter.hard_body_radius = hard_body_radius;
    auto hits = settings.motion == PcSampleMotion::TwoBody
                    ? monte_carlo_two_body(encounter, settings)
                    : monte_carlo_linear_relative(encounter, settings.samples, settings.seed);
    if (!hits.ok()) return Err{std::move(hits).error()};

    MonteCarloPcResult result;
    result.hits = *hits;
    result.samples = settings.samples;
    result.probability = static_cast<double>(result.hits) / static_cast<double>(result.samples);
    result.confidence_interval = confidence_interval(result.hits, result.samples, settings.confidence_level);
    result.confidence_level = settings.confidence_level;
    result.seed = settings.seed;
    result.motion = settings.motion;
    return result;
}

}  // namespace velunor::events::probability_of_collision
