/*
 * Builds the 6 × 6 derivative of position and velocity with respect to the equinoctial elements by
 * the chain rule, as the product of two analytic matrices. The state is first checked and reduced
 * to classical elements, from which a position and velocity are rebuilt. The first matrix
 * differentiates that rebuilt state by the classical elements, and the second differentiates the
 * classical elements by the equinoctial ones. Both must keep the same order a, e, i, Ω, ω, M,
 * since the columns of one meet the rows of the other in the final product.
 */
#include "elements/equinoctial_jacobian.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "elements/keplerian.hpp"
#include "elements/exponent_text.hpp"
#include "frames/matrix3.hpp"

namespace velunor::estimation::equinoctial_jacobian {
namespace {

using frames::cross;
using frames::Vector3;

// Since tan(i/2) is about 2/(π − i) near π, this bound refuses inclinations within roughly 2e-6
// rad of π.
constexpr double kRetrogradeBound = 1e6;

double dot3(const Vector3& a, const Vector3& b) noexcept { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm3(const Vector3& a) noexcept { return std::sqrt(dot3(a, a)); }

// For a tangent of 1.633e16 the text starts "retrograde singularity: tan(i/2) = 1.633e16 >= 1e6 at
// inclination 3.141593".
std::string retrograde_text(double tan_half, double inclination) {
    std::string text = "retrograde singularity: tan(i/2) = ";
    append_exponent_fixed(text, tan_half, 3);
    text += " >= ";
    append_exponent_shortest(text, kRetrogradeBound);
    text += " at inclination ";
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, "%.6f", inclination);
    text.append(buffer, static_cast<std::size_t>(length));
    text +=
        " rad (i -> pi); the prograde equinoctial Jacobian is catastrophically ill-conditioned and its inverse is "
        "unreliable here";
    return text;
}

// Column j of a 6 × 6 matrix from a position part and a velocity part.
void set_column(Matrix6& m, int j, const Vector3& top, const Vector3& bottom) noexcept {
    for (int k = 0; k < 3; ++k) {
        m[k][j] = top[k];
        m[k + 3][j] = bottom[k];
    }
}

}  // namespace

Result<Jacobian, std::string> cartesian_to_equinoctial(const elements::CartesianState& state, double mu) {
    if (!state.velocity) return Err{std::string("state is missing velocity")};
    const Vector3 r = state.position.inner;
    const Vector3 v = state.velocity->inner;
    const double r2 = dot3(r, r);
    // Both r_norm divisions below rely on this check.
    if (r2 == 0.0) return Err{std::string("position magnitude must be positive")};
    const Vector3 h = cross(r, v);
    const double h2 = dot3(h, h);
    // Parallel position and velocity span no orbital plane, so the inclination could not be formed
    // from h.
    if (h2 == 0.0) return Err{std::string("angular momentum magnitude must be positive")};
    const double r_norm = std::sqrt(r2);
    const Vector3 v_cross_h = cross(v, h);
    // Points towards periapsis, and its length is the eccentricity.
    const Vector3 e_vec{v_cross_h[0] / mu - r[0] / r_norm, v_cross_h[1] / mu - r[1] / r_norm,
                        v_cross_h[2] / mu - r[2] / r_norm};
    const double e = norm3(e_vec);
    // Keeps √(1 − e²) real and nonzero and 1 + e cos ν positive; both are divisors later.
    if (e >= 1.0) return Err{std::string("eccentricity must be less than 1")};
    const double energy = dot3(v, v) / 2.0 - mu / r_norm;
    if (energy >= 0.0) return Err{std::string("non-elliptic state is unsupported")};

    // Intermediate Keplerian elements, with the circular and equatorial conventions.
    const double h_norm = std::sqrt(h2);
    // Rounding can push the ratio slightly past ±1, where acos would return NaN.
    const double inclination = std::acos(std::clamp(h[2] / h_norm, -1.0, 1.0));
    // The z axis crossed with h, which points to the ascending node.
    const Vector3 node{-h[1], h[0], 0.0};
    double raan = 0.0;
    double argp = 0.0;
    double nu = 0.0;
    if (norm3(node) > 1e-14) {
        raan = elements::wrap_two_pi(std::atan2(node[1], node[0]));
        if (e > 1e-12) {
            // Both atan2 arguments carry the same factor |h|·|node|·|e_vec|, so nothing needs
            // normalising; the triple product with h gives the angle its sign in the direction of
            // motion.
            argp = elements::wrap_two_pi(std::atan2(dot3(h, cross(node, e_vec)), h_norm * dot3(node, e_vec)));
            nu = std::atan2(dot3(h, cross(e_vec, r)), h_norm * dot3(e_vec, r));
        } else {
            // A near-circular orbit has no usable periapsis, so argp stays 0 and the anomaly is
            // counted from the node.
            nu = std::atan2(dot3(h, cross(node, r)), h_norm * dot3(node, r));
        }
    } else {
        nu = std::atan2(r[1], r[0]);
    }
    nu = elements::wrap_two_pi(nu);
    const double tan_half = std::tan(inclination / 2.0);
    if (tan_half >= kRetrogradeBound) return Err{retrograde_text(tan_half, inclination)};
    const double a = -mu / (2.0 * energy);
    const double root = std::sqrt(1.0 - e * e);
    const double denominator = 1.0 + e * std::cos(nu);
    // Cosine and sine of the eccentric anomaly come straight from ν, with no iteration on Kepler's
    // equation. For e = 0.5 and ν = 90° they are 0.5 and 0.866, so E = 60°.
    const double cos_e = (e + std::cos(nu)) / denominator;
    const double sin_e = root * std::sin(nu) / denominator;

    // Perifocal axes P, Q: the first two columns of R3(−Ω)·R1(−i)·R3(−ω).
    const double co = std::cos(raan), so = std::sin(raan);
    const double cw = std::cos(argp), sw = std::sin(argp);
    const double ci = std::cos(inclination), si = std::sin(inclination);
    const Vector3 p{co * cw - so * sw * ci, so * cw + co * sw * ci, sw * si};
    const Vector3 q{-co * sw - so * cw * ci, -so * sw + co * cw * ci, cw * si};

    // The two-body map at these elements (E fixed by M through Kepler's equation).
    const double rho = a * (1.0 - e * cos_e);
    const double speed_scale = std::sqrt(mu * a) / rho;
    Vector3 rm{};
    Vector3 vm{};
    for (int k = 0; k < 3; ++k) {
        rm[k] = a * ((cos_e - e) * p[k] + root * sin_e * q[k]);
        vm[k] = speed_scale * (-sin_e * p[k] + root * cos_e * q[k]);
    }

    // A = ∂(r, v)/∂(a, e, i, Ω, ω, M).
    Matrix6 kepler{};
    // At fixed angles position scales with a and velocity with 1/√a, hence r/a and −v/(2a).
    set_column(kepler, 0, {rm[0] / a, rm[1] / a, rm[2] / a}, {-vm[0] / (2 * a), -vm[1] / (2 * a), -vm[2] / (2 * a)});
    {
        // Differentiating M = E − e sin E at constant M gives sin E / (1 − e cos E); e = 0.5 and E
        // = 60° yield 0.866 / 0.75 = 1.155.
        const double de_e = sin_e * a / rho;  // ∂E/∂e at fixed M
        const double drho = a * (-cos_e + e * sin_e * de_e);
        const double droot = -e / root;  // ∂√(1 − e²)/∂e
        Vector3 dr{};
        Vector3 dv{};
        for (int k = 0; k < 3; ++k) {
            dr[k] = a * ((-sin_e * de_e - 1.0) * p[k] + (droot * sin_e + root * cos_e * de_e) * q[k]);
            const double bracket = -sin_e * p[k] + root * cos_e * q[k];
            const double dbracket = -cos_e * de_e * p[k] + (droot * cos_e - root * sin_e * de_e) * q[k];
            // Product rule: the first term comes from the 1/rho inside speed_scale, the second
            // from the bracket.
            dv[k] = -speed_scale / rho * drho * bracket + speed_scale * dbracket;
        }
        set_column(kepler, 1, dr, dv);
    }
    const Vector3 node_hat{co, so, 0.0};
    // A small turn about a unit axis u moves a vector w by u × w. Inclination turns the orbit
    // about the node line, Ω about z and ω about the orbit normal, so these three columns are
    // cross products.
    set_column(kepler, 2, cross(node_hat, rm), cross(node_hat, vm));
    const Vector3 z_hat{0.0, 0.0, 1.0};
    set_column(kepler, 3, cross(z_hat, rm), cross(z_hat, vm));
    const Vector3 hm = cross(rm, vm);
    const double hm_norm = norm3(hm);
    const Vector3 h_hat{hm[0] / hm_norm, hm[1] / hm_norm, hm[2] / hm_norm};
    set_column(kepler, 4, cross(h_hat, rm), cross(h_hat, vm));
    {
        const double n = std::sqrt(mu / (a * a * a));
        const double g = -mu / (n * rho * rho * rho);
        // M advances at rate n, so its derivatives are the time derivatives, velocity and two-body
        // acceleration, divided by n.
        set_column(kepler, 5, {vm[0] / n, vm[1] / n, vm[2] / n}, {g * rm[0], g * rm[1], g * rm[2]});
    }

    // B = ∂(a, e, i, Ω, ω, M)/∂(a, af, ag, chi, psi, L).
    const double af = e * std::cos(argp + raan);
    const double ag = e * std::sin(argp + raan);
    const double chi = tan_half * so;
    const double psi = tan_half * co;
    const double tau2 = chi * chi + psi * psi;
    const double tau = std::sqrt(tau2);
    const double e2 = e * e;
    Matrix6 b{};
    b[0][0] = 1.0;
    // Here and in the blocks below, entries whose divisor vanishes stay zero instead of becoming
    // NaN or infinite.
    if (e > 1e-14) {
        b[1][1] = af / e;
        b[1][2] = ag / e;
    }
    if (tau > 1e-14) {
        // From i = 2·atan(tau): chi = 0.3 and psi = 0.4 give tau = 0.5 and entries 0.96 and 1.28.
        b[2][3] = 2.0 * chi / (tau * (1.0 + tau2));
        b[2][4] = 2.0 * psi / (tau * (1.0 + tau2));
    }
    // The limit is 1e-14 squared, matching the test on tau above.
    if (tau2 > 1e-28) {
        b[3][3] = psi / tau2;
        b[3][4] = -chi / tau2;
    }
    if (e2 > 1e-28) {
        b[4][1] = -ag / e2;
        b[4][2] = af / e2;
        if (tau2 > 1e-28) {
            // ω is atan2(ag, af) − Ω, so these entries are the Ω row negated.
            b[4][3] = -psi / tau2;
            b[4][4] = chi / tau2;
        }
        // M is L − atan2(ag, af), which reverses the signs of the ω row.
        b[5][1] = ag / e2;
        b[5][2] = -af / e2;
    }
    // L enters M alone, so the last column of the result equals the M column of the first matrix.
    b[5][5] = 1.0;

    Jacobian result;
    result.semi_major_axis = a;
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 6; ++column) {
            double sum = 0.0;
            for (int k = 0; k < 6; ++k) sum += kepler[row][k] * b[k][column];
            result.matrix[row][column] = sum;
        }
    }
    return result;
}

}  // namespace velunor::estimation::equinoctial_jacobian
