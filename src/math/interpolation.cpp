// The blends below are written in a fixed evaluation order (left-to-right sums, products as
// bracketed) and this file must be compiled without floating-point contraction: ephemeris
// lookup, access sampling and the integrators all go through these kernels, and identical
// inputs must give identical bits wherever they are interpolated.
#include "math/interpolation.hpp"

#include <cmath>
#include <limits>

namespace velunor::math {

namespace {

struct CubicPositionWeights {
    double p0;
    double v0;
    double p1;
    double v1;
};

CubicPositionWeights cubic_position_weights(double h, double t) noexcept {
    const double t2 = t * t;
    const double t3 = t * t2;
    return {
        (2.0 * t3 - 3.0 * t2) + 1.0,
        h * (t + (t3 - 2.0 * t2)),
        3.0 * t2 - 2.0 * t3,
        h * (t3 - t2),
    };
}

Vector3 blend_position(const CubicPositionWeights& w, const Vector3& p0, const Vector3& v0,
                       const Vector3& p1, const Vector3& v1) noexcept {
    Vector3 out;
    for (int i = 0; i < 3; ++i) {
        out[i] = ((p0[i] * w.p0 + v0[i] * w.v0) + p1[i] * w.p1) + v1[i] * w.v1;
    }
    return out;
}

}  // namespace

PositionVelocity cubic_hermite(Vector3 p0, Vector3 v0, Vector3 p1, Vector3 v1, double h,
                               double tau) noexcept {
    const double t = tau;
    const double t2 = t * t;
    const Vector3 position = blend_position(cubic_position_weights(h, t), p0, v0, p1, v1);

    // Derivative of the position blend with respect to tau; dividing by h turns it into a rate.
    const double d_p = 6.0 * t2 - 6.0 * t;
    const double d_v0 = h * ((3.0 * t2 - 4.0 * t) + 1.0);
    const double d_v1 = h * (3.0 * t2 - 2.0 * t);
    Vector3 velocity;
    for (int i = 0; i < 3; ++i) {
        velocity[i] = (((p0[i] * d_p + v0[i] * d_v0) - p1[i] * d_p) + v1[i] * d_v1) / h;
    }
    return {position, velocity};
}

Vector3 cubic_hermite_position(Vector3 p0, Vector3 v0, Vector3 p1, Vector3 v1, double h,
                               double tau) noexcept {
    return blend_position(cubic_position_weights(h, tau), p0, v0, p1, v1);
}

PositionVelocity quintic_hermite(const HermiteEndpoint& start, const HermiteEndpoint& end,
                                 double h, double tau) noexcept {
    const double t = tau;
    const double t2 = t * t;
    const double t3 = t * t2;
    const double t4 = t * t3;
    const double t5 = t * t4;
    const double hh = h * h;

    // Basis weights, already scaled by the powers of h that turn derivatives per second into
    // derivatives per unit tau.
    const double w_p0 = 1.0 - 10.0 * t3 + 15.0 * t4 - 6.0 * t5;
    const double w_v0 = h * (t - 6.0 * t3 + 8.0 * t4 - 3.0 * t5);
    const double w_a0 = hh * (0.5 * t2 - 1.5 * t3 + 1.5 * t4 - 0.5 * t5);
    const double w_a1 = hh * (0.5 * t3 - t4 + 0.5 * t5);
    const double w_v1 = h * (-4.0 * t3 + 7.0 * t4 - 3.0 * t5);
    const double w_p1 = 10.0 * t3 - 15.0 * t4 + 6.0 * t5;

    const double d_p0 = -30.0 * t2 + 60.0 * t3 - 30.0 * t4;
    const double d_v0 = h * (1.0 - 18.0 * t2 + 32.0 * t3 - 15.0 * t4);
    const double d_a0 = hh * (t - 4.5 * t2 + 6.0 * t3 - 2.5 * t4);
    const double d_a1 = hh * (1.5 * t2 - 4.0 * t3 + 2.5 * t4);
    const double d_v1 = h * (-12.0 * t2 + 28.0 * t3 - 15.0 * t4);
    const double d_p1 = 30.0 * t2 - 60.0 * t3 + 30.0 * t4;

    Vector3 position;
    Vector3 velocity;
    for (int i = 0; i < 3; ++i) {
        position[i] = w_p0 * start.position[i] + w_v0 * start.velocity[i] +
                      w_a0 * start.acceleration[i] + w_p1 * end.position[i] +
                      w_v1 * end.velocity[i] + w_a1 * end.acceleration[i];
        velocity[i] = (d_p0 * start.position[i] + d_v0 * start.velocity[i] +
                       d_a0 * start.acceleration[i] + d_p1 * end.position[i] +
                       d_v1 * end.velocity[i] + d_a1 * end.acceleration[i]) /
                      h;
    }
    return {position, velocity};
}

Vector3 quintic_hermite_position(const HermiteEndpoint& start, const HermiteEndpoint& end, double h,
                                 double tau) noexcept {
    const double t = tau;
    const double t2 = t * t;
    const double t3 = t * t2;
    const double t4 = t * t3;
    const double t5 = t * t4;
    const double hh = h * h;

    const double w_p0 = 1.0 - 10.0 * t3 + 15.0 * t4 - 6.0 * t5;
    const double w_v0 = h * (t - 6.0 * t3 + 8.0 * t4 - 3.0 * t5);
    const double w_a0 = hh * (0.5 * t2 - 1.5 * t3 + 1.5 * t4 - 0.5 * t5);
    const double w_a1 = hh * (0.5 * t3 - t4 + 0.5 * t5);
    const double w_v1 = h * (-4.0 * t3 + 7.0 * t4 - 3.0 * t5);
    const double w_p1 = 10.0 * t3 - 15.0 * t4 + 6.0 * t5;

    Vector3 position;
    for (int i = 0; i < 3; ++i) {
        position[i] = w_p0 * start.position[i] + w_v0 * start.velocity[i] +
                      w_a0 * start.acceleration[i] + w_p1 * end.position[i] +
                      w_v1 * end.velocity[i] + w_a1 * end.acceleration[i];
    }
    return position;
}

Vector4 get_4pt_barycentric_weights(Vector4 xs) noexcept {
    // The other three nodes of each node, in ascending index order.
    constexpr int others[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
    Vector4 w;
    for (int i = 0; i < 4; ++i) {
        const double xi = xs[i];
        w[i] = 1.0 / (((xi - xs[others[i][0]]) * (xi - xs[others[i][1]])) *
                      (xi - xs[others[i][2]]));
    }
    return w;
}

Vector4 get_4pt_barycentric_coefficients(double x, Vector4 xs, Vector4 weights) noexcept {
    // A NaN node or weight leaves the interpolant unknown; it must not vanish into the unit
    // coefficient of another node the query happens to sit on.
    for (int i = 0; i < 4; ++i) {
        if (std::isnan(xs[i]) || std::isnan(weights[i])) {
            const double nan = std::numeric_limits<double>::quiet_NaN();
            return {nan, nan, nan, nan};
        }
    }
    // A query exactly on a node must not divide by zero; the first equal node takes it all.
    for (int i = 0; i < 4; ++i) {
        if (x == xs[i]) {
            Vector4 unit{0.0, 0.0, 0.0, 0.0};
            unit[i] = 1.0;
            return unit;
        }
    }
    Vector4 m;
    for (int i = 0; i < 4; ++i) {
        m[i] = weights[i] / (x - xs[i]);
    }
    const double sum = (((0.0 + m[0]) + m[1]) + m[2]) + m[3];
    return {m[0] / sum, m[1] / sum, m[2] / sum, m[3] / sum};
}

double apply_4pt_coefficients(Vector4 coefficients, Vector4 ys) noexcept {
    return ((coefficients[0] * ys[0] + coefficients[1] * ys[1]) + coefficients[2] * ys[2]) +
           coefficients[3] * ys[3];
}

}  // namespace velunor::math
