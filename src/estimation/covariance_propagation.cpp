/*
 * Carries a position-velocity covariance from one epoch to another under two-body motion, and
 * draws Gaussian sample vectors that convert to and from Cartesian states. The covariance path
 * propagates the reference state once, builds the transition matrix Φ about that trajectory and
 * applies it to the covariance. Φ comes from a closed form where that can be had, else from finite
 * differences around the same nominal end state. Six-component vectors and the rows and columns of
 * Φ share one order: position in 0 to 2, velocity in 3 to 5.
 */
#include "estimation/covariance_propagation.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <Eigen/Core>
#include <Eigen/LU>

#include "environment/earth_gravity_model.hpp"
#include "elements/covariance_transforms.hpp"
#include "elements/equinoctial_jacobian.hpp"
#include "elements/iod_common.hpp"
#include "elements/kalman_common.hpp"
#include "math/random.hpp"
#include "propagation/two_body.hpp"

namespace velunor::estimation::covariance_propagation {
namespace {

using kalman_common::Matrix6d;
using Vector6d = Eigen::Matrix<double, 6, 1>;

constexpr std::uint64_t kTwoBodyIterationCap = 200;
constexpr const char* kVelocityRequired = "CartesianState must carry velocity for covariance propagation";

double earth_mu() { return bodies::earth_model(bodies::EarthGravityModel::EGM96).mu; }

// The closed-form Φ through equinoctial elements, or nothing where the element set cannot serve.
std::optional<Matrix6d> analytic_stm(const elements::CartesianState& start,
                                     const propagation::two_body::PositionVelocity& end, double dt, double mu) {
    // A failed Jacobian is not an error here: the empty result sends the caller to finite
    // differences.
    auto j0 = equinoctial_jacobian::cartesian_to_equinoctial(start, mu);
    if (!j0) return std::nullopt;
    Matrix6d j;
    for (int i = 0; i < 6; ++i) {
        for (int k = 0; k < 6; ++k) j(i, k) = j0->matrix[i][k];
    }
    // The closed form needs the inverse of the Jacobian, which does not exist when a diagonal
    // entry of U is zero.
    const Eigen::PartialPivLU<Matrix6d> lu(j);
    for (int i = 0; i < 6; ++i) {
        if (lu.matrixLU()(i, i) == 0.0) return std::nullopt;
    }
    // The copy keeps the start epoch and frame; elapsed time is passed separately as dt.
    elements::CartesianState end_state = start;
    end_state.position = elements::CartesianVector{end.position};
    end_state.velocity = elements::CartesianVector{end.velocity};
    return kalman_common::two_body_stm(lu.inverse(), j0->semi_major_axis, end_state, dt, mu);
}

// Forward differences of the two-body propagator, one column per perturbed component.
Result<Matrix6d, CoreError> finite_difference_stm(const propagation::two_body::Vector3& r0,
                                                 const propagation::two_body::Vector3& v0,
                                                 const propagation::two_body::PositionVelocity& nominal, double dt,
                                                 double mu) {
    const double r_norm = std::sqrt(r0[0] * r0[0] + r0[1] * r0[1] + r0[2] * r0[2]);
    const double v_norm = std::sqrt(v0[0] * v0[0] + v0[1] * v0[1] + v0[2] * v0[2]);
    // The step scales with the vector's length but has a floor, so a zero vector never gives a
    // zero divisor. A radius of 7000 gives 7e-4, so the floor 1e-3 applies; 42000 gives 4.2e-3.
    const double position_step = std::max(1e-7 * r_norm, 1e-3);
    const double velocity_step = std::max(1e-7 * v_norm, 1e-6);
    Matrix6d phi;
    for (int k = 0; k < 6; ++k) {
        // Fresh copies for each column, so that exactly one component differs from the nominal
        // start.
        auto r = r0;
        auto v = v0;
        const double step = k < 3 ? position_step : velocity_step;
        (k < 3 ? r[k] : v[k - 3]) += step;
        auto moved = propagation::two_body::propagate(r, v, dt, mu, kTwoBodyIterationCap);
        if (!moved) return Err{CoreError::generic(std::move(moved).error())};
        for (int i = 0; i < 3; ++i) {
            phi(i, k) = (moved->position[i] - nominal.position[i]) / step;
            phi(i + 3, k) = (moved->velocity[i] - nominal.velocity[i]) / step;
        }
    }
    return phi;
}

}  // namespace

// Each member is mean + factor·z with independent standard normal z, so the members' covariance is
// factor·factorᵀ. With n = 1, mean 10, factor 2 and z 1.5 the member is 13. One generator state
// runs through all members in order, so a seed reproduces its batch.
std::vector<Member> sample_members(const SampleSpec& spec) {
    const std::size_t n = spec.mean.size();
    std::vector<Member> members(spec.count, Member(n));
    std::vector<double> z(n);
    std::uint64_t state = spec.seed;
    for (Member& member : members) {
        for (double& value : z) value = math::standard_normal(state);
        for (std::size_t i = 0; i < n; ++i) {
            // The whole row of the factor is summed, so it need not be triangular, but it must be
            // n by n.
            double sum = spec.mean[i];
            for (std::size_t j = 0; j < n; ++j) sum += spec.factor(i, j) * z[j];
            member[i] = sum;
        }
    }
    return members;
}

// Epoch and frame are dropped; a caller going back through vector_to_state must supply them.
Result<Member, CoreError> state_to_vector(const elements::CartesianState& state) {
    if (!state.velocity) return Err{CoreError::generic(kVelocityRequired)};
    const auto& r = state.position.inner;
    const auto& v = state.velocity->inner;
    return Member{r[0], r[1], r[2], v[0], v[1], v[2]};
}

// The member must hold at least six values; its size is not checked.
elements::CartesianState vector_to_state(const Member& member, const time::ModifiedJulianDate& epoch,
                                         core::ReferenceFrame frame) {
    return elements::CartesianState{epoch,
                                    elements::CartesianVector{{member[0], member[1], member[2]}},
                                    elements::CartesianVector{{member[3], member[4], member[5]}},
                                    std::nullopt,
                                    frame};
}

Result<DenseMatrix, CoreError> propagate_two_body_stm(const DenseMatrix& covariance,
                                                      const elements::CartesianState& reference_state,
                                                      const time::ModifiedJulianDate& target_epoch) {
    auto dt = iod::seconds_between(target_epoch, reference_state.epoch);
    if (!dt) return Err{CoreError::generic(std::move(dt).error())};
    if (!reference_state.velocity) return Err{CoreError::generic(kVelocityRequired)};
    // The nominal and perturbed runs must share one μ, or its difference would be divided by the
    // tiny step and swamp Φ.
    const double mu = earth_mu();
    // With equal epochs Φ stays the identity and no propagation runs, though a velocity is still
    // required.
    Matrix6d phi = Matrix6d::Identity();
    if (*dt != 0.0) {
        const auto& r0 = reference_state.position.inner;
        const auto& v0 = reference_state.velocity->inner;
        auto nominal = propagation::two_body::propagate(r0, v0, *dt, mu, kTwoBodyIterationCap);
        if (!nominal) return Err{CoreError::generic(std::move(nominal).error())};
        if (auto analytic = analytic_stm(reference_state, *nominal, *dt, mu)) {
            phi = *analytic;
        } else {
            auto numeric = finite_difference_stm(r0, v0, *nominal, *dt, mu);
            if (!numeric) return Err{std::move(numeric).error()};
            phi = *numeric;
        }
    }
    return from_eigen(congruence_transform(to_eigen(covariance), phi));
}

}  // namespace velunor::estimation::covariance_propagation
