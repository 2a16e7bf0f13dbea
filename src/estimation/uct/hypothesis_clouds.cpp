#include "estimation/uct/hypothesis_clouds.hpp"

#include <cmath>

#include "elements/covariance_matrix.hpp"
#include "elements/covariance_type.hpp"
#include "estimation/uct/admissible_region_sampler.hpp"

namespace velunor::estimation::uct {
namespace {

// The single hypothesis of a fit with a measured topocentric range and range rate.
HypothesisCloud measured_range_cloud(const TrackletFit& fit, double rho, double rho_dot) {
    HypothesisCloud cloud{fit.epoch, {}};
    if (!fit.observer_state.velocity) return cloud;
    const auto frame = fit.observer_state.reference_frame;
    const auto covariance_type = inertial_covariance_type(frame);
    if (!covariance_type) return cloud;
    const double sigmas[6] = {UCTIODDispatcher::kMeasuredPositionSigma, UCTIODDispatcher::kMeasuredPositionSigma,
                              UCTIODDispatcher::kMeasuredPositionSigma, UCTIODDispatcher::kMeasuredVelocitySigma,
                              UCTIODDispatcher::kMeasuredVelocitySigma, UCTIODDispatcher::kMeasuredVelocitySigma};
    auto covariance = CovarianceMatrix::from_sigmas(sigmas, *covariance_type);
    if (!covariance) return cloud;

    const auto geometry = admissible_region::make_geometry(fit, ARBounds{.curvature_k_sigma = std::nullopt});
    elements::CartesianState state;
    state.epoch = fit.epoch;
    state.reference_frame = frame;
    const auto& observer_velocity = fit.observer_state.velocity->inner;
    for (int k = 0; k < 3; ++k) {
        state.position.inner[k] = geometry.observer_position[k] + rho * geometry.u[k];
    }
    elements::CartesianVector velocity;
    for (int k = 0; k < 3; ++k) {
        velocity.inner[k] = observer_velocity[k] + rho_dot * geometry.u[k] + rho * geometry.u_dot[k];
    }
    state.velocity = velocity;
    cloud.hypotheses.push_back(Hypothesis{fit.epoch, std::move(state), std::move(*covariance), 1.0});
    return cloud;
}

}  // namespace

HypothesisCloud UCTIODDispatcher::hypothesize(const TrackletFit& fit) const {
    // Only a radar range is a topocentric range. A bistatic range is the path length receiver →
    // object → transmitter: placing the object at that distance along the line of sight would put
    // it hundreds of km beyond its true position, so bistatic fits sample the region of their
    // angles like any other fit.
    if (fit.modality == TrackletModality::Radar && fit.range) {
        return measured_range_cloud(fit, fit.range->first, fit.range->second);
    }
    const auto region = admissible_region::sample_particles(fit, ar_bounds, ar_sampling, mu);
    auto cloud = admissible_region::promote_particles(fit, region.particles, kRangeSigma, kRangeRateSigma);
    cloud.epoch = fit.epoch;
    return cloud;
}

}  // namespace velunor::estimation::uct
