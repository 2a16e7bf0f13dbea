/*
 * Predicts every measured channel of one observation from a trial satellite state, with an
 * optional partial-derivative row per channel. The state is first brought into the observation's
 * frame, then reduced to unit vectors, distances and rates for one or two sites. The angle
 * channels use a separate, light-time-corrected line of sight, while the range and signal channels
 * use the uncorrected one. Results are appended through a small builder in a fixed order, and any
 * failure returns an error text instead of a partly filled record.
 */
#include "estimation/measurement_partials.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include "elements/topocentric_state/light_time.hpp"

namespace velunor::estimation {
namespace {

using elements::CartesianState;
using elements::CartesianVector;
using elements::light_time::RetardedLineOfSight;

constexpr double kSpeedOfLight = elements::SPEED_OF_LIGHT_KM_PER_S;
// Guards divisions by small lengths. Compared with a distance it means 1e-9 km; compared with the
// squared length l it means about 3.2e-5 km away from the frame's polar axis.
constexpr double kGeometryThreshold = 1e-9;

CartesianVector scaled(const CartesianVector& a, double s) noexcept {
    return {{a.inner[0] * s, a.inner[1] * s, a.inner[2] * s}};
}

// The row (p; w) with p and w three-vectors.
std::array<double, 6> row_of(const CartesianVector& p, const CartesianVector& w) noexcept {
    return {p.inner[0], p.inner[1], p.inner[2], w.inner[0], w.inner[1], w.inner[2]};
}

// A state in `frame`: the state itself when it is there already.
Result<CartesianState, std::string> in_frame(const CartesianState& state, core::ReferenceFrame frame) {
    if (state.reference_frame == frame) return state;
    return elements::to_reference_frame(state, frame, frames::PerformancePriority::Balanced);
}

// Appends channels to a record it only refers to, so the record must outlive the builder. There is
// no bounds check on the index: the capacity of eight suffices because each channel is added at
// most once.
class Builder {
public:
    Builder(MeasurementPrediction& out, bool with_jacobian) : out_(out), with_jacobian_(with_jacobian) {
        out_.has_jacobian = with_jacobian;
    }
    void add(MeasurementChannel channel, double value, const std::array<double, 6>& row) {
        const std::size_t i = out_.count++;
        out_.channels[i] = channel;
        out_.values[i] = value;
        // Without a requested Jacobian the row is dropped and the record keeps its initial zeros.
        if (with_jacobian_) out_.jacobian[i] = row;
    }

private:
    MeasurementPrediction& out_;
    bool with_jacobian_;
};

}  // namespace

// Entries are appended in the same order and under the same presence conditions as in
// measurement_weights, so entry i of both records describes the same channel. Changing the order
// or a condition here needs the same change there.
Result<MeasurementPrediction, std::string> measurement_partials(const Observation& observation,
                                                                const CartesianState& satellite_state,
                                                                bool with_jacobian) {
    const elements::TopocentricState& topo = observation.topocentric_state;
    const elements::TopocentricElements& measured = topo.elements;
    const core::ReferenceFrame frame = topo.reference_frame;

    auto converted = in_frame(satellite_state, frame);
    if (!converted) return Err{std::move(converted).error()};
    const CartesianState& satellite = converted.value();

    auto relative = elements::relative_to(satellite, topo.origin_state, frames::RelativeFrame::Inertial);
    if (!relative) return Err{std::move(relative).error()};
    const CartesianVector d = relative.value().position;
    const CartesianVector v_rel = *relative.value().velocity;
    const CartesianVector v = *satellite.velocity;  // relative_to has required it

    const double rho = elements::magnitude(d);
    // The finiteness test must stand beside the comparison: a NaN distance compares false with the
    // threshold and would otherwise pass.
    if (!std::isfinite(rho) || rho < kGeometryThreshold) {
        return Err{std::string("satellite too close to observer or state not finite")};
    }
    // u is also the gradient of the distance with respect to the satellite position, which is why
    // it reappears in the range, TDOA and FDOA rows.
    const CartesianVector u = scaled(d, 1.0 / rho);
    const double rho_dot = dot(u, v_rel);
    const CartesianVector zero{};

    const bool any_angle = measured.right_ascension || measured.declination || measured.right_ascension_rate ||
                           measured.declination_rate;
    // The light-time geometry is computed only when an angle channel needs it, so its failure
    // cannot reject a range-only observation. Otherwise the values derived from it below go
    // unused.
    RetardedLineOfSight angular{};
    if (any_angle) {
        auto geometry = elements::light_time::retarded_line_of_sight(observation.light_time_correction, d, v_rel, v);
        if (!geometry) return Err{std::move(geometry).error()};
        angular = geometry.value();
    }

    // The second site, when there is one.
    const SignalMeasurement* signal = observation.signal_measurement ? &*observation.signal_measurement : nullptr;
    CartesianVector u2{};
    double rho2 = 0.0;
    std::optional<CartesianVector> v_rel2;  // v − w2, when the second site carries a velocity
    double rho2_dot = 0.0;
    if (signal != nullptr) {
        auto second = in_frame(signal->second_origin_state, frame);
        if (!second) return Err{std::move(second).error()};
        const CartesianVector d2 = satellite.position - second.value().position;
        rho2 = elements::magnitude(d2);
        if (rho2 < kGeometryThreshold) return Err{std::string("satellite too close to second sensor")};
        u2 = scaled(d2, 1.0 / rho2);
        // A second site without velocity is acceptable here, because range and TDOA need only its
        // position. The range-rate and FDOA branches test v_rel2 themselves and return an error
        // when it is empty.
        if (second.value().velocity) {
            v_rel2 = v - *second.value().velocity;
            rho2_dot = dot(u2, *v_rel2);
        }
    }
    const bool tdoa_measured = signal != nullptr && signal->tdoa.has_value();
    // FDOA without a transmission frequency is left out rather than reported as an error, since
    // the frequency is the factor that turns a range-rate difference into hertz.
    const bool fdoa_measured =
        signal != nullptr && signal->fdoa.has_value() && signal->transmission_frequency.has_value();

    // Retarded geometry of the angle channels.
    const CartesianVector& dp = angular.line_of_sight;
    const CartesianVector& vp = angular.line_of_sight_rate;
    const double x = dp.inner[0], y = dp.inner[1], z = dp.inner[2];
    const double vx = vp.inner[0], vy = vp.inner[1], vz = vp.inner[2];
    // For a line of sight (3, 4, 12) these give l = 25, r_xy = 5, r2 = 169 and r_p = 13.
    const double l = x * x + y * y;
    const double r_xy = std::sqrt(l);
    const double r2 = l + z * z;
    const double r_p = std::sqrt(r2);

    MeasurementPrediction out;
    Builder builder(out, with_jacobian);
    const std::array<double, 6> zero_row{};

    if (measured.right_ascension) {
        std::array<double, 6> row = zero_row;
        if (with_jacobian && l > kGeometryThreshold) {
            // Gradient of atan2(y, x) by the line of sight: (-0.16, 0.12, 0) for (3, 4, 12). The
            // chain call turns it into a six-element row for the satellite state.
            row = elements::light_time::chain_position_gradient(angular, {{-y / l, x / l, 0.0}});
        }
        // The result of atan2 lies between -π and π and is not shifted towards the measured value,
        // so a difference taken across ±π still has to be wrapped.
        builder.add(MeasurementChannel::RightAscension, std::atan2(y, x), row);
    }
    if (measured.declination) {
        std::array<double, 6> row = zero_row;
        if (with_jacobian && r_xy > kGeometryThreshold) {
            const double q = r_xy * r2;
            // For (3, 4, 12), q is 845 and the gradient is (-36/845, -48/845, 5/169). Its dot
            // product with the line of sight is zero, because a change of distance alone leaves
            // the declination as it is.
            row = elements::light_time::chain_position_gradient(angular, {{-z * x / q, -z * y / q, r_xy / r2}});
        }
        builder.add(MeasurementChannel::Declination, std::atan2(z, r_xy), row);
    }
    if (measured.range) {
        if (signal != nullptr) {
            builder.add(MeasurementChannel::Range, rho + rho2, row_of(u + u2, zero));
        } else {
            builder.add(MeasurementChannel::Range, rho, row_of(u, zero));
        }
    }
    // ∂ρ̇/∂r of the first leg; the velocity part is u.
    const CartesianVector rate_gradient = scaled(v_rel - scaled(u, rho_dot), 1.0 / rho);
    if (measured.range_rate) {
        if (signal != nullptr) {
            if (!v_rel2) {
                return Err{std::string("bistatic range-rate requires velocity on satellite and second sensor")};
            }
            const CartesianVector rate_gradient2 = scaled(*v_rel2 - scaled(u2, rho2_dot), 1.0 / rho2);
            builder.add(MeasurementChannel::RangeRate, rho_dot + rho2_dot,
                        row_of(rate_gradient + rate_gradient2, u + u2));
        } else {
            builder.add(MeasurementChannel::RangeRate, rho_dot, row_of(rate_gradient, u));
        }
    }
    if (measured.right_ascension_rate) {
        // Unlike the right-ascension row, the rate's value itself divides by l, so this is an
        // error even when no Jacobian is requested.
        if (l <= kGeometryThreshold) {
            return Err{std::string("RA rate singularity: satellite near observer zenith/nadir")};
        }
        const double alpha_dot = (x * vy - y * vx) / l;
        std::array<double, 6> row = zero_row;
        if (with_jacobian) {
            // g is the quotient rule applied to alpha_dot by position, and k is its derivative by
            // the line-of-sight rate.
            const CartesianVector g{{(vy - 2.0 * x * alpha_dot) / l, (-vx - 2.0 * y * alpha_dot) / l, 0.0}};
            const CartesianVector k{{-y / l, x / l, 0.0}};
            row = elements::light_time::chain_line_of_sight_gradient(angular, g, k);
        }
        builder.add(MeasurementChannel::RightAscensionRate, alpha_dot, row);
    }
    if (measured.declination_rate) {
        if (r_xy <= kGeometryThreshold || r_p <= kGeometryThreshold) return Err{std::string("Dec rate singularity")};
        const double s = x * vx + y * vy;
        // The declination rate is n / den, the time derivative of atan2(z, r_xy) brought to a
        // common denominator.
        const double n = vz * l - z * s;
        const double den = r_xy * r2;
        std::array<double, 6> row = zero_row;
        if (with_jacobian) {
            const double den2 = den * den;
            // x·c and y·c are the derivatives of den by x and y. For (3, 4, 12), c is 43.8 and the
            // x derivative 131.4, equal to 3/5 · 169 + 5 · 6.
            const double c = (2.0 * l + r2) / r_xy;
            const CartesianVector g{{((2.0 * x * vz - z * vx) * den - n * x * c) / den2,
                                     ((2.0 * y * vz - z * vy) * den - n * y * c) / den2,
                                     (-s * den - 2.0 * z * r_xy * n) / den2}};
            const CartesianVector k{{-z * x / den, -z * y / den, r_xy / r2}};
            row = elements::light_time::chain_line_of_sight_gradient(angular, g, k);
        }
        builder.add(MeasurementChannel::DeclinationRate, n / den, row);
    }
    if (tdoa_measured) {
        // Second leg minus first: a second site 300 km farther away gives about +1.0007 ms.
        builder.add(MeasurementChannel::Tdoa, (rho2 - rho) / kSpeedOfLight,
                    row_of(scaled(u2 - u, 1.0 / kSpeedOfLight), zero));
    }
    if (fdoa_measured) {
        // Without this test rho2_dot would still be its initial zero and yield a plausible but
        // meaningless value.
        if (!v_rel2) return Err{std::string("FDOA requires velocity on satellite and second sensor")};
        // Hertz per km/s: at 1e9 Hz a range-rate difference of 1 km/s gives about 3336 Hz, with
        // the same second-minus-first sign as TDOA.
        const double f = *signal->transmission_frequency / kSpeedOfLight;
        const CartesianVector rate_gradient2 = scaled(*v_rel2 - scaled(u2, rho2_dot), 1.0 / rho2);
        builder.add(MeasurementChannel::Fdoa, (rho2_dot - rho_dot) * f,
                    row_of(scaled(rate_gradient2 - rate_gradient, f), scaled(u2 - u, f)));
    }
    return out;
}

}  // namespace velunor::estimation
