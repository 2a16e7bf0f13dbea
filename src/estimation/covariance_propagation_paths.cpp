// The satellite-driven side of covariance propagation: the prepared integration copy with its
// shared third-body table, the chunked parallel propagation of member vectors, the Monte Carlo
// sampler, the unscented transform and the path selection of propagate_covariance.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <Eigen/Core>

#include "objects/satellite/satellite.hpp"
#include "core/thread_pool.hpp"
#include "estimation/covariance_propagation.hpp"
#include "elements/covariance_transforms.hpp"
#include "elements/kalman_common.hpp"
#include "propagation/integrator/epoch_context.hpp"

namespace velunor::estimation::covariance_propagation {
namespace {

using core::ReferenceFrame;
using Vector6d = Eigen::Matrix<double, 6, 1>;

// Shared by the unscented and Monte Carlo paths, which both need a factor L with L·Lᵀ equal to the
// input covariance before they can place or draw any point.
constexpr const char* kCholeskyFailed =
    "Cholesky decomposition of input covariance failed; matrix must be positive-definite";

// The scaled unscented transform with α = 1e-3, β = 2, κ = 0 on six dimensions: λ = α²(n + κ) − n.
constexpr double kAlpha = 1e-3;
constexpr double kBeta = 2.0;
// λ comes to 1e-6 · 6 − 6 = −5.999994, so 6 + λ is only 6e-6. That tiny sum sets both the spread
// of the sigma points and the size of the weights below.
constexpr double kLambda = kAlpha * kAlpha * 6.0 - 6.0;
// About −5.999994 / 6e-6 = −999999. The central weight is large and negative, and the twelve outer
// weights bring the total back to 1.
constexpr double kMeanWeight0 = kLambda / (6.0 + kLambda);
constexpr double kCovarianceWeight0 = kMeanWeight0 + 1.0 - kAlpha * kAlpha + kBeta;
// About 1 / (2 · 6e-6) = 83333.33 for each outer point; twelve of them add up to about 1000000,
// which cancels the central −999999 down to 1.
constexpr double kPointWeight = 1.0 / (2.0 * (6.0 + kLambda));
// Pins the rounded doubles, not just the formulas. Forming 6 + λ cancels two numbers near 6, and
// the rounding left over shows as the 0.0000082518 beyond −999999. An algebraically equal rewrite,
// such as using α² · 6 directly in the divisor, can change these digits and stop the build.
static_assert(kMeanWeight0 == -999999.0000082518 && kCovarianceWeight0 == -999996.0000092518 &&
              kPointWeight == 83333.33333402098);

constexpr std::size_t kMonteCarloMembers = 1000;
// A fixed seed makes repeated calls with the same inputs use the same draws, so a Precision
// covariance does not vary from call to call through sampling.
constexpr std::uint64_t kMonteCarloSeed = 0xcafef00dbeeff00dull;

CoreError generic(std::string text) { return CoreError::generic(std::move(text)); }

// The integration step of the span: |step_size|, capped for the orbit class of the reference
// position and velocity when that gives a finite positive value, at least 1 s.
double span_step(const bodies::Satellite& satellite, const std::vector<double>* reference) {
    double step = std::fabs(satellite.integrator.settings.step_size);
    if (reference != nullptr && reference->size() >= 6) {
        const auto& x = *reference;
        const double capped = propagation::integrator::cap_step_for_orbit({x[0], x[1], x[2]}, {x[3], x[4], x[5]}, step);
        // NaN, infinity, zero and negative caps are all rejected here, so a degenerate reference
        // orbit falls back to the configured step.
        if (std::isfinite(capped) && capped > 0.0) step = capped;
    }
    return std::max(step, 1.0);
}

// The satellite with the shared table of Earth rotations (and, where the force model reads the
// tabulated Sun and Moon, their positions) over [start, end], and no cached ephemeris.
void install_span_table(bodies::Satellite& satellite, const time::ModifiedJulianDate& start,
                        const time::ModifiedJulianDate& end, double step) {
    const auto& force = satellite.integrator.settings.force_model;
    // The bodies are tabulated on the same condition as in the batch integrator: only the
    // Horizons source is worth a table, and only when a force reads the Sun or the Moon.
    const bool tabulate_bodies = force.ephemeris_source == bodies::EphemerisSource::Horizons &&
                                 (!force.third_bodies.empty() || force.use_srp || force.include_tides ||
                                  (force.include_drag && force.drag_model == bodies::DragModel::HarrisPriester));
    // Built once for the whole span, before the per-member copies are made, so the cost of the
    // table is not paid again for each point.
    satellite.integrator.set_epoch_context_table(
        propagation::integrator::build_epoch_context_table(start, end, step, tabulate_bodies));
    // An ephemeris left from the source satellite describes its earlier orbit, while the copies
    // made from this satellite are given other states.
    satellite.ephemeris.reset();
}

// Runs concurrently on one const `prepared`, so the new state and the propagation touch only the
// local copy. The answer is in TEME whatever `member_frame` is, and a propagated state without
// velocity becomes an error through state_to_vector.
Result<Member, CoreError> propagate_point(const bodies::Satellite& prepared, const Member& point,
                                          const time::ModifiedJulianDate& member_epoch, ReferenceFrame member_frame,
                                          const time::ModifiedJulianDate& target_epoch) {
    bodies::Satellite copy = prepared.with_cartesian_state(vector_to_state(point, member_epoch, member_frame));
    auto state = copy.get_state_at_epoch(target_epoch, ReferenceFrame::TEME);
    if (!state) return Err{std::move(state).error()};
    return state_to_vector(*state);
}

// The points cut into one chunk per worker (ceil(N/t) points each), the chunks run on the pool,
// each point on its own copy of `prepared`; results in point order. After a failure no further
// chunk starts, and the failure of the earliest failed chunk is returned.
Result<std::vector<Member>, CoreError> propagate_chunked(const bodies::Satellite& prepared,
                                                         const std::vector<Member>& points,
                                                         const time::ModifiedJulianDate& member_epoch,
                                                         ReferenceFrame member_frame,
                                                         const time::ModifiedJulianDate& target_epoch,
                                                         std::size_t threads) {
    const std::size_t n = points.size();
    if (n == 0) return std::vector<Member>{};
    const std::size_t t = std::max<std::size_t>(threads, 1);
    // Rounding up can leave fewer chunks than workers: 12 points on 8 threads give chunks of 2 and
    // so 6 chunks, while 1000 points on 8 threads give 8 chunks of 125.
    const std::size_t chunk = std::max<std::size_t>((n + t - 1) / t, 1);
    const std::size_t chunks = (n + chunk - 1) / chunk;
    std::vector<Member> results(n);
    // One slot per chunk, as with one result slot per point: no two workers write the same
    // element, so neither vector needs a lock.
    std::vector<std::optional<CoreError>> failures(chunks);
    std::atomic<bool> failed{false};
    core::parallel_for(chunks, [&](std::size_t c) {
        // Relaxed ordering is enough because the flag only saves work and guards no data; the
        // errors themselves are read after parallel_for has returned.
        if (failed.load(std::memory_order_relaxed)) return;
        // The last chunk may be short: 10 points on 4 threads give chunks of 3, and chunk 3 then
        // holds point 9 alone.
        const std::size_t end = std::min(n, (c + 1) * chunk);
        for (std::size_t i = c * chunk; i < end; ++i) {
            auto member = propagate_point(prepared, points[i], member_epoch, member_frame, target_epoch);
            if (!member) {
                failures[c] = std::move(member).error();
                failed.store(true, std::memory_order_relaxed);
                // The rest of this chunk is abandoned, leaving empty members in `results`. They do
                // not reach the caller, since the scan after the loop finds the stored error and
                // returns it instead.
                return;
            }
            results[i] = std::move(*member);
        }
    });
    for (auto& failure : failures) {
        if (failure) return Err{std::move(*failure)};
    }
    return results;
}

// One filter member forecast: the coefficients the member carries set on the satellite copy, the
// copy propagated, the coefficients appended again after the propagated state.
Result<Member, std::string> forecast_member(const bodies::Satellite& prepared, const Member& v,
                                            const time::ModifiedJulianDate& member_epoch,
                                            const time::ModifiedJulianDate& target_epoch, bool estimate_drag,
                                            bool estimate_srp) {
    const std::size_t n = v.size();
    if (n < 6) return Err{std::string("cartesian state vector must have at least 6 elements")};
    // Each member gets its own copy, so the coefficients set below cannot carry over into the next
    // member's forecast.
    bodies::Satellite copy = prepared.clone();
    // A drag-estimating member of six entries carries no coefficient at all.
    if (!(estimate_drag && n == 6)) {
        // `next` walks the optional tail. With both flags set, an eight-entry member gives v[6] to
        // drag and v[7] to radiation pressure; with only `estimate_srp`, v[6] is the
        // radiation-pressure coefficient. With both flags and seven entries, the satellite keeps
        // its own radiation-pressure value.
        std::size_t next = 6;
        if (estimate_drag) copy.drag_coefficient = v[next++];
        if (estimate_srp && next < n) copy.srp_coefficient = v[next];
    }
    copy.set_cartesian_state(vector_to_state(v, member_epoch, ReferenceFrame::TEME));
    auto state = copy.get_state_at_epoch(target_epoch, ReferenceFrame::TEME);
    if (!state) return Err{state.error().display()};
    // Checked by hand because this function reports plain strings and reads the velocity
    // components directly below.
    if (!state->velocity) return Err{std::string("state is missing velocity")};
    Member out{state->position.inner[0], state->position.inner[1], state->position.inner[2],
               state->velocity->inner[0], state->velocity->inner[1], state->velocity->inner[2]};
    // Read from the copy, not from `v`, so the output length follows the flags even when the input
    // carried no coefficient: a six-entry member with `estimate_drag` comes back with seven
    // entries, the last being the satellite's own value.
    if (estimate_drag) out.push_back(copy.drag_coefficient);
    if (estimate_srp) out.push_back(copy.srp_coefficient);
    return out;
}

// The reference state on TEME axes, the axes of the working covariance: from another inertial frame
// by the rotation the covariance conversion itself uses, from any other frame through the frame
// library. Position and velocity are then consistent with the covariance they are paired with.
Result<elements::CartesianState, CoreError> teme_reference(const elements::CartesianState& state,
                                                           frames::PerformancePriority priority) {
    const ReferenceFrame frame = state.reference_frame;
    // A state already in TEME is returned whole, including any acceleration, unlike the rotated
    // case below.
    if (frame == ReferenceFrame::TEME) return state;
    if (frame == ReferenceFrame::J2000 || frame == ReferenceFrame::GCRS) {
        auto rotation = inertial_rotation(frame, ReferenceFrame::TEME, state.epoch);
        if (!rotation) return Err{std::move(rotation).error()};
        // The same 3 × 3 block turns both position and velocity. That holds between inertial axes,
        // where no term for a rotating frame has to be added to the velocity; other frames go
        // through the general conversion further down.
        const Eigen::Matrix3d m = rotation->topLeftCorner<3, 3>();
        elements::CartesianState out = state;
        const Eigen::Vector3d r = m * Eigen::Map<const Eigen::Vector3d>(state.position.inner.data());
        out.position = elements::CartesianVector{{r(0), r(1), r(2)}};
        if (state.velocity) {
            const Eigen::Vector3d v = m * Eigen::Map<const Eigen::Vector3d>(state.velocity->inner.data());
            out.velocity = elements::CartesianVector{{v(0), v(1), v(2)}};
        }
        // The acceleration is not rotated here, so keeping it would leave a vector on the old axes
        // in a state labelled TEME.
        out.acceleration.reset();
        out.reference_frame = ReferenceFrame::TEME;
        return out;
    }
    auto converted = elements::to_reference_frame(state, ReferenceFrame::TEME, priority);
    if (!converted) return Err{generic(std::move(converted).error())};
    return std::move(*converted);
}

// Carries the prepared satellite along with the TEME state at the target epoch, so the unscented
// path can reuse the span table for its sigma points instead of building another.
struct Nominal {
    bodies::Satellite prepared;
    Vector6d state;
};

// The satellite prepared for the span (table installed, cache cleared) and its own TEME state at
// the target epoch.
Result<Nominal, CoreError> propagate_nominal(const elements::CartesianState& reference_state,
                                             const bodies::Satellite& satellite,
                                             const time::ModifiedJulianDate& target_epoch) {
    std::optional<std::vector<double>> reference;
    // A reference without velocity is not an error at this point; it only means that the step is
    // chosen without the orbit cap.
    if (auto vector = state_to_vector(reference_state)) reference = std::move(*vector);
    Nominal nominal{satellite.clone(), Vector6d::Zero()};
    install_span_table(nominal.prepared, reference_state.epoch, target_epoch,
                       span_step(satellite, reference ? &*reference : nullptr));
    // The nominal runs on a second copy, so `nominal.prepared` is handed on just as
    // install_span_table left it.
    bodies::Satellite copy = nominal.prepared.clone();
    auto state = copy.get_state_at_epoch(target_epoch, ReferenceFrame::TEME);
    if (!state) return Err{std::move(state).error()};
    auto vector = state_to_vector(*state);
    if (!vector) return Err{std::move(vector).error()};
    for (int i = 0; i < 6; ++i) nominal.state(i) = (*vector)[i];
    return nominal;
}

// Expects `c` to be 6 × 6 and on the same axes as `reference_state`, because columns of its factor
// are added directly to the state's components. The sigma points are then mapped by the numerical
// propagation and recombined into a mean and covariance.
Result<Eigen::MatrixXd, CoreError> propagate_unscented(const bodies::Satellite& prepared, const Eigen::MatrixXd& c,
                                                       const elements::CartesianState& reference_state,
                                                       const time::ModifiedJulianDate& target_epoch,
                                                       const Vector6d& nominal, std::size_t threads) {
    const auto factor = kalman_common::robust_cholesky(c);
    if (!factor) return Err{generic(kCholeskyFailed)};
    auto centre = state_to_vector(reference_state);
    if (!centre) return Err{std::move(centre).error()};
    // √6e-6 is about 0.00245, so a diagonal factor entry of 1 km moves its pair of points by only
    // about 2.4 m either way. The points stay close to the centre, and the large weights undo the
    // small scale.
    const double scale = std::sqrt(6.0 + kLambda);
    // All twelve start at the centre; column j of the factor then shifts point j up and point j +
    // 6 down. The centre itself is not among them.
    std::vector<Member> points(12, *centre);
    for (int j = 0; j < 6; ++j) {
        for (int i = 0; i < 6; ++i) {
            points[j][i] += scale * (*factor)(i, j);
            points[j + 6][i] -= scale * (*factor)(i, j);
        }
    }
    auto propagated = propagate_chunked(prepared.clone_cartesian_only(), points, reference_state.epoch,
                                        reference_state.reference_frame, target_epoch, threads);
    if (!propagated) return Err{std::move(propagated).error()};
    std::vector<Vector6d> y(13);
    // The central point is the satellite's own propagated state, not a propagation of
    // `reference_state`. Its weight of about −999999 would turn a 1 m mismatch between the two
    // orbits into a shift of about 1000 km in the mean.
    y[0] = nominal;
    for (int k = 0; k < 12; ++k) y[k + 1] = Eigen::Map<const Vector6d>((*propagated)[k].data());
    Vector6d mean = kMeanWeight0 * y[0];
    // Summed on the calling thread in point order, so the rounding, which the large weights make
    // visible, does not depend on how the points were split into chunks.
    for (int k = 1; k <= 12; ++k) mean += kPointWeight * y[k];
    Eigen::Matrix<double, 6, 6> p = kCovarianceWeight0 * (y[0] - mean) * (y[0] - mean).transpose();
    // For a linear map the central deviation is zero and each pair gives 2 · 83333.33 · 6e-6 = 1
    // times the outer product of its mapped factor column, so the sum returns exactly the mapped
    // covariance up to rounding.
    for (int k = 1; k <= 12; ++k) p += kPointWeight * (y[k] - mean) * (y[k] - mean).transpose();
    return kalman_common::symmetrize(p);
}

// Maps the covariance by the sample statistics of propagated draws about `reference_state`. The
// deviations are taken about the propagated sample mean, so the satellite's nominal state is not
// needed on this path.
Result<Eigen::MatrixXd, CoreError> propagate_monte_carlo(const bodies::Satellite& satellite, const Eigen::MatrixXd& c,
                                                         const elements::CartesianState& reference_state,
                                                         const time::ModifiedJulianDate& target_epoch,
                                                         std::size_t threads) {
    const auto factor = kalman_common::robust_cholesky(c);
    if (!factor) return Err{generic(kCholeskyFailed)};
    auto mean = state_to_vector(reference_state);
    if (!mean) return Err{std::move(mean).error()};
    const SampleSpec spec{std::move(*mean), from_eigen(*factor), kMonteCarloMembers, kMonteCarloSeed};
    auto members = detail::sample_and_propagate(satellite, spec, reference_state.epoch, target_epoch,
                                                reference_state.reference_frame, threads);
    if (!members) return Err{std::move(members).error()};
    Vector6d m = Vector6d::Zero();
    for (const Member& x : *members) m += Eigen::Map<const Vector6d>(x.data());
    // Dividing by the constant is right because a successful call returns one member for every
    // draw; a single failed member has already ended this function with an error.
    m /= static_cast<double>(kMonteCarloMembers);
    Eigen::Matrix<double, 6, 6> p = Eigen::Matrix<double, 6, 6>::Zero();
    for (const Member& x : *members) {
        const Vector6d d = Eigen::Map<const Vector6d>(x.data()) - m;
        p += d * d.transpose();
    }
    // Divides by 999 and not 1000, since the mean was estimated from the same members and uses up
    // one degree of freedom.
    p /= static_cast<double>(kMonteCarloMembers - 1);
    return kalman_common::symmetrize(p);
}

}  // namespace

namespace detail {

Result<std::vector<Member>, CoreError> sample_and_propagate(const bodies::Satellite& satellite, const SampleSpec& spec,
                                                            const time::ModifiedJulianDate& member_epoch,
                                                            const time::ModifiedJulianDate& target_epoch,
                                                            ReferenceFrame member_frame, std::size_t threads) {
    // Tested before anything else, so an empty request costs neither a table nor a satellite copy
    // and cannot fail.
    if (spec.count == 0) return std::vector<Member>{};
    const std::vector<Member> members = sample_members(spec);
    bodies::Satellite prepared = satellite.clone_cartesian_only();
    // The step comes from the mean, not from the drawn members, so one table grid serves them all
    // and does not change with the draws.
    install_span_table(prepared, member_epoch, target_epoch, span_step(satellite, &spec.mean));
    return propagate_chunked(prepared, members, member_epoch, member_frame, target_epoch, threads);
}

std::vector<Result<Member, std::string>> propagate_members(const bodies::Satellite& satellite,
                                                          const std::vector<Member>& members,
                                                          const time::ModifiedJulianDate& member_epoch,
                                                          const time::ModifiedJulianDate& target_epoch,
                                                          bool estimate_drag, bool estimate_srp, std::string_view label,
                                                          std::size_t threads) {
    // The empty errors are only placeholders that give every slot a value; the loop below
    // overwrites each one with a forecast or a labelled error.
    std::vector<Result<Member, std::string>> results(members.size(), Err{std::string()});
    if (members.empty()) return results;
    bodies::Satellite prepared = satellite.clone_cartesian_only();
    // The first member stands for the whole set when the step is capped. If it has fewer than six
    // entries, span_step keeps the configured step, and forecast_member later reports that
    // member's error in its own slot.
    install_span_table(prepared, member_epoch, target_epoch, span_step(satellite, &members.front()));
    const std::size_t n = members.size();
    const std::size_t t = std::max<std::size_t>(threads, 1);
    const std::size_t chunk = std::max<std::size_t>((n + t - 1) / t, 1);
    const std::size_t chunks = (n + chunk - 1) / chunk;
    // Uses the same chunk arithmetic as propagate_chunked but no shared failure flag, because one
    // member's failure must not keep the others from being forecast.
    core::parallel_for(chunks, [&](std::size_t c) {
        const std::size_t end = std::min(n, (c + 1) * chunk);
        for (std::size_t i = c * chunk; i < end; ++i) {
            auto member = forecast_member(prepared, members[i], member_epoch, target_epoch, estimate_drag,
                                          estimate_srp);
            if (member) {
                results[i] = std::move(*member);
            } else {
                // The index is the position in the input, not within the chunk: label "particle"
                // and input index 3 give "particle 3: " followed by the error text.
                results[i] = Err{std::string(label) + " " + std::to_string(i) + ": " + member.error()};
            }
        }
    });
    return results;
}

// Every path works on a TEME covariance and a TEME reference. The input is converted first, mapped
// by one of three methods, and converted back only if it was not in TEME. Each failing step
// returns its own error at once, so no partly converted covariance gets out.
Result<CovarianceMatrix, CoreError> propagate_covariance(const bodies::Satellite& satellite,
                                                         const elements::CartesianState& reference_state_argument,
                                                         const CovarianceMatrix& covariance,
                                                         const time::ModifiedJulianDate& target_epoch,
                                                         frames::PerformancePriority priority, std::size_t threads) {
    using frames::PerformancePriority;
    const std::size_t n = covariance.dimension();
    if (n < 6) {
        return Err{generic("covariance propagation requires at least a 6x6 matrix, got " + std::to_string(n) + "x" +
                           std::to_string(n))};
    }
    const CovarianceType teme{static_cast<std::uint8_t>(ReferenceFrame::TEME)};
    // Takes the state as the caller gave it, still in its own frame, since the covariance type may
    // be defined relative to that state.
    auto working = covariance.to_type(teme, reference_state_argument);
    if (!working) return Err{std::move(working).error()};
    auto reference = teme_reference(reference_state_argument, priority);
    if (!reference) return Err{std::move(reference).error()};
    const elements::CartesianState& reference_state = *reference;
    const bool input_in_teme = covariance.covariance_type == teme;

    std::optional<Vector6d> nominal_state;
    Result<DenseMatrix, CoreError> propagated = DenseMatrix{};
    // The two sampling paths need exactly six dimensions. A 7 × 7 covariance therefore takes the
    // two-body map even under Precision or Balanced, as every covariance does under Speed.
    if (n == 6 && priority == PerformancePriority::Precision) {
        auto p = propagate_monte_carlo(satellite, to_eigen(working->matrix), reference_state, target_epoch, threads);
        if (!p) return Err{std::move(p).error()};
        propagated = from_eigen(*p);
    } else if (n == 6 && priority == PerformancePriority::Balanced) {
        auto nominal = propagate_nominal(reference_state, satellite, target_epoch);
        if (!nominal) return Err{std::move(nominal).error()};
        // Kept for the conversion at the end, so the Balanced path does not propagate the nominal
        // twice.
        nominal_state = nominal->state;
        auto p = propagate_unscented(nominal->prepared, to_eigen(working->matrix), reference_state, target_epoch,
                                     nominal->state, threads);
        if (!p) return Err{std::move(p).error()};
        propagated = from_eigen(*p);
    } else {
        propagated = propagate_two_body_stm(working->matrix, reference_state, target_epoch);
        if (!propagated) return Err{std::move(propagated).error()};
    }
    auto result = CovarianceMatrix::create(std::move(*propagated), teme);
    // One exit serves both a failed creation and an input already in TEME; in either case the
    // nominal state is not needed.
    if (!result || input_in_teme) return result;

    // Back to the caller's type about the nominal state at the target epoch.
    if (!nominal_state) {
        auto nominal = propagate_nominal(reference_state, satellite, target_epoch);
        if (!nominal) return Err{std::move(nominal).error()};
        nominal_state = nominal->state;
    }
    const Member nominal_vector(nominal_state->data(), nominal_state->data() + 6);
    // The state must be at `target_epoch`, because axes tied to the orbit have turned since the
    // reference epoch; using the starting state would rotate the covariance onto the old axes.
    return result->to_type(covariance.covariance_type,
                           vector_to_state(nominal_vector, target_epoch, ReferenceFrame::TEME));
}

}  // namespace detail

// The pool's size decides only how the members are grouped into chunks; the draws are finished
// before any chunk starts.
Result<std::vector<Member>, CoreError> sample_and_propagate(const bodies::Satellite& satellite, const SampleSpec& spec,
                                                            const time::ModifiedJulianDate& member_epoch,
                                                            const time::ModifiedJulianDate& target_epoch,
                                                            ReferenceFrame member_frame) {
    return detail::sample_and_propagate(satellite, spec, member_epoch, target_epoch, member_frame,
                                        core::thread_count());
}

std::vector<Result<Member, std::string>> propagate_members(const bodies::Satellite& satellite,
                                                          const std::vector<Member>& members,
                                                          const time::ModifiedJulianDate& member_epoch,
                                                          const time::ModifiedJulianDate& target_epoch,
                                                          bool estimate_drag, bool estimate_srp,
                                                          std::string_view label) {
    return detail::propagate_members(satellite, members, member_epoch, target_epoch, estimate_drag, estimate_srp, label,
                                     core::thread_count());
}

// The thread count has no effect on a covariance that takes the two-body map, as only the two
// sampling paths pass it on.
Result<CovarianceMatrix, CoreError> propagate_covariance(const bodies::Satellite& satellite,
                                                         const elements::CartesianState& reference_state,
                                                         const CovarianceMatrix& covariance,
                                                         const time::ModifiedJulianDate& target_epoch,
                                                         frames::PerformancePriority priority) {
    return detail::propagate_covariance(satellite, reference_state, covariance, target_epoch, priority,
                                        core::thread_count());
}

}  // namespace velunor::estimation::covariance_propagation
