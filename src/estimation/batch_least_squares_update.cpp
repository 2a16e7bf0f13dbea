// The solution update of a batch fit and its outputs: the limits on a step, the next estimate
// (an osculating state or a mean element set), the state at the solve epoch, the mean element set
// a fit starts from, and the post-fit covariance in RIC.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include <Eigen/Cholesky>
#include <Eigen/Core>

#include "core/log.hpp"
#include "core/uuid.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"
#include "elements/equinoctial_jacobian.hpp"
#include "elements/keplerian.hpp"
#include "estimation/batch_least_squares.hpp"
#include "frames/transform.hpp"

namespace velunor::estimation {

using elements::KeplerianType;
namespace bls = batch_least_squares;

namespace batch_least_squares {
namespace {

bool is_gp_output(KeplerianType type) noexcept {
    return type == KeplerianType::MeanKozaiGP || type == KeplerianType::MeanBrouwerGP;
}

// The SGP4 (WGS-72) gravitational parameter and the Earth radius whose cube enters the Kozai to
// Brouwer conversion of the mean motion.
constexpr double kSgp4Mu = 398600.8;
constexpr double kSgp4RadiusCubed = 259466397448.73962;
constexpr double kSgp4J2Term = 0.000811962;
constexpr double kDefaultEarthMu = 398600.4415;

// The mean argument of latitude M + ω in revolutions, in [0, 1): where in its revolution (counted
// from the ascending node) a set's epoch falls.
double revolution_fraction(const elements::KeplerianElements& k) noexcept {
    const double u = (k.mean_anomaly + k.argument_of_periapsis) / elements::kTwoPi;
    return u - std::floor(u);
}

}  // namespace

std::uint32_t revolution_number_at(const elements::TLE& reference, const elements::KeplerianState& state) {
    // The count at the reference epoch plus the revolutions flown since: the running count
    // revolution number + fraction advances by the mean motion, and the new set's own fraction
    // fixes where its epoch falls, so the whole count is the nearest integer. The mean of the two
    // sets' mean motions times the elapsed days is far closer than half a revolution over any
    // span a fit moves its epoch (the nodal and the anomalistic periods differ by parts per
    // thousand in low orbits).
    const auto elapsed = time::difference(state.epoch, reference.keplerian_state.epoch);
    const double n_reference = elements::mean_motion(reference.keplerian_state);
    const double n_state = elements::mean_motion(state);
    if (!elapsed || !std::isfinite(n_reference) || !std::isfinite(n_state)) return reference.revolution_number;
    const double days = time::in_seconds(*elapsed) / 86400.0;
    const double flown = 0.5 * (n_reference + n_state) * days;
    const double count = static_cast<double>(reference.revolution_number) +
                         revolution_fraction(reference.keplerian_state.keplerian_elements) + flown -
                         revolution_fraction(state.keplerian_elements);
    if (!std::isfinite(count)) return reference.revolution_number;
    // The element-set field holds five digits and wraps, as the count does on the sets themselves.
    const double wrapped = std::fmod(std::nearbyint(count), 100000.0);
    return static_cast<std::uint32_t>(wrapped < 0.0 ? wrapped + 100000.0 : wrapped);
}

Status<std::string> clamp_parameter_step(const BatchLeastSquares& fit, std::span<double> delta) {
    const std::vector<FitParameter> params = fit_parameters(fit.estimate_drag, fit.estimate_srp);
    if (delta.size() != params.size()) return Err{std::string("delta vector size does not match parameterization")};
    const bodies::Satellite& estimate = fit.current_estimate;
    for (std::size_t j = 6; j < params.size(); ++j) {
        double current = 0.0;
        if (params[j] == FitParameter::Drag) {
            if (fit.output_type == KeplerianType::MeanKozaiPPT3) {
                current = estimate.tle ? estimate.tle->force_terms.mean_motion_dot : 0.0;
            } else if (estimate.tle) {
                // The value the step is added to: a GP set's B* in ballistic units, so that a
                // legitimate decrease is not cut to the raw B*.
                current = estimate.tle->force_terms.b_term;
                if (is_gp_output(fit.output_type)) current *= kBStarToBallistic;
            } else {
                current = estimate.drag_coefficient;
            }
        } else {
            current = estimate.tle && estimate.tle->force_terms.agom ? *estimate.tle->force_terms.agom
                                                                    : estimate.srp_coefficient;
        }
        current = std::max(current, 0.0);
        if (current + delta[j] < 0.0) delta[j] = -current;
    }
    return Unit{};
}

Result<elements::CartesianState, std::string> solve_epoch_state(const BatchLeastSquares& fit) {
    if (!fit.solve_epoch) return Err{std::string("missing solve epoch")};
    bodies::Satellite copy = fit.current_estimate.clone_without_caches();
    auto state = copy.get_state_at_epoch(*fit.solve_epoch, core::ReferenceFrame::TEME);
    if (!state) return Err{error_display_text(state.error())};
    if (!state->velocity) return Err{std::string("state is missing velocity")};
    return std::move(state).value();
}

Result<bodies::Satellite, std::string> updated_estimate(const BatchLeastSquares& fit, std::span<const double> delta) {
    const std::vector<FitParameter> params = fit_parameters(fit.estimate_drag, fit.estimate_srp);
    if (delta.size() != params.size()) return Err{std::string("delta vector size does not match parameterization")};
    const double mu = elements::theory_gravity_parameter(fit.output_type);
    const bodies::Satellite& estimate = fit.current_estimate;

    if (!estimate.tle) {
        auto state = solve_epoch_state(fit);
        if (!state) return Err{std::move(state).error()};
        auto k = elements::to_keplerian(state.value(), mu);
        if (!k) return Err{std::move(k).error()};
        Equinoctial e = equinoctial_from_keplerian(k.value());
        for (std::size_t j = 0; j < 6; ++j) perturb_equinoctial(e, params[j], delta[j]);
        auto next = estimate_from_equinoctial(fit, e);
        if (!next) return next;
        bodies::Satellite& sat = next.value();
        for (std::size_t j = 6; j < params.size(); ++j) {
            if (params[j] == FitParameter::Drag) {
                sat.drag_coefficient = std::max(sat.drag_coefficient + delta[j], 0.0);
            } else {
                sat.srp_coefficient = std::max(sat.srp_coefficient + delta[j], 0.0);
            }
        }
        return next;
    }

    VELUNOR_LOG(log::Level::Debug, kLogTarget, "updated_estimate: taking TLE path (output_type={})",
                elements::variant_name(fit.output_type));
    if (!fit.solve_epoch) return Err{std::string("missing solve epoch")};
    elements::TLE tle = *estimate.tle;
    Equinoctial e = equinoctial_from_keplerian(tle.keplerian_state.keplerian_elements);
    elements::TLEForceTerms& terms = tle.force_terms;
    for (std::size_t j = 0; j < params.size(); ++j) {
        const double d = delta[j];
        if (params[j] == FitParameter::Drag) {
            if (fit.output_type == KeplerianType::MeanKozaiPPT3) {
                terms.mean_motion_dot = std::max(terms.mean_motion_dot + d, 0.0);
            } else if (is_gp_output(fit.output_type)) {
                terms.b_term = std::max(terms.b_term * kBStarToBallistic + d, 0.0) / kBStarToBallistic;
            } else {
                terms.b_term = std::max(terms.b_term + d, 0.0);
            }
        } else if (params[j] == FitParameter::Srp) {
            terms.agom = std::max(terms.agom.value_or(0.0) + d, 0.0);
        } else {
            perturb_equinoctial(e, params[j], d);
        }
    }
    const elements::TLE before = tle;
    tle.keplerian_state.keplerian_elements = keplerian_from_equinoctial(e);
    tle.keplerian_state.epoch = *fit.solve_epoch;
    tle.keplerian_state.mu = mu;
    tle.keplerian_state.keplerian_type = fit.output_type;
    tle.revolution_number = revolution_number_at(before, tle.keplerian_state);
    const double b_term = tle.force_terms.b_term;
    const std::optional<double> agom = tle.force_terms.agom;
    bodies::Satellite next = estimate.clone_without_caches().with_tle(std::move(tle));
    if (fit.estimate_drag) {
        const double factor = fit.output_type == KeplerianType::MeanBrouwerXP ? 1.0 : kBStarToBallistic;
        next.drag_coefficient = std::max(b_term * factor, 0.0);
    }
    if (fit.estimate_srp) next.srp_coefficient = agom ? std::max(*agom, 0.0) : 0.0;
    return next;
}

elements::TLE mean_element_set_from_equinoctial(const Equinoctial& equinoctial, const time::ModifiedJulianDate& epoch,
                                                KeplerianType output_type, const ForceTerms& force_terms,
                                                const elements::TLE* reference,
                                                std::optional<std::uint32_t> catalog_number) {
    elements::KeplerianElements k = keplerian_from_equinoctial(equinoctial);
    if (output_type == KeplerianType::MeanBrouwerGP && k.semi_major_axis > 0.0) {
        // The semi-major axis belongs to a Kozai mean motion; the set carries Brouwer's.
        const double a = k.semi_major_axis;
        const double n = std::sqrt(kSgp4Mu / (a * a * a));
        const double ke = std::sqrt(kSgp4Mu / kSgp4RadiusCubed);
        const double a1 = std::pow(ke / n, 2.0 / 3.0);
        const double cosi = std::cos(k.inclination);
        const double t = (3.0 * cosi * cosi - 1.0) * kSgp4J2Term;
        const double beta = std::sqrt(1.0 - k.eccentricity * k.eccentricity);
        const double beta3 = beta * beta * beta;
        const double d1 = t / (a1 * a1 * beta3);
        const double a0 = a1 * (1.0 - d1 * (1.0 / 3.0 + d1 * (1.0 + d1 * 134.0 / 81.0)));
        const double d0 = t / (a0 * a0 * beta3);
        const double brouwer_n = n / (1.0 + d0);
        if (brouwer_n > 0.0) k.semi_major_axis = std::cbrt(kSgp4Mu / (brouwer_n * brouwer_n));
    }
    elements::TLE tle;
    tle.id = core::random_uuid();
    tle.name.reset();
    tle.element_set_number = 0;
    if (reference != nullptr) {
        tle.satellite_number = reference->satellite_number;
        tle.classification = reference->classification;
        tle.international_designator = reference->international_designator;
        tle.revolution_number = reference->revolution_number;
    } else {
        tle.satellite_number = 99999;
        tle.classification = core::Classification::Unclassified;
        tle.international_designator.clear();
        tle.revolution_number = 0;
    }
    if (catalog_number) tle.satellite_number = *catalog_number;
    tle.ephemeris_type = static_cast<std::uint8_t>(elements::tle_ephemeris_type(output_type));
    tle.force_terms.agom = force_terms.srp_term;
    tle.force_terms.mean_motion_dot = force_terms.mean_motion_dot;
    tle.force_terms.mean_motion_dot_dot = force_terms.mean_motion_dot_dot;
    tle.force_terms.b_term = force_terms.drag_term;
    tle.keplerian_state.epoch = epoch;
    tle.keplerian_state.keplerian_elements = k;
    tle.keplerian_state.mu = output_type == KeplerianType::MeanBrouwerXP ? kDefaultEarthMu : kSgp4Mu;
    tle.keplerian_state.keplerian_type = output_type;
    if (reference != nullptr) tle.revolution_number = revolution_number_at(*reference, tle.keplerian_state);
    return tle;
}

}  // namespace batch_least_squares

Result<CovarianceMatrix, std::string> BatchLeastSquares::covariance() const {
    if (!normal_matrix) return Err{std::string("covariance unavailable: solve() has not been called or did not converge")};
    const double scale = weighted_rms ? std::max(*weighted_rms * *weighted_rms, 1.0) : 1.0;
    const FitMatrix& nm = *normal_matrix;
    const auto n = static_cast<Eigen::Index>(nm.rows);
    if (nm.rows < 6 || nm.columns != nm.rows) {
        return Err{std::string("normal matrix is not positive definite; cannot compute covariance")};
    }
    const Eigen::Map<const Eigen::MatrixXd> full(nm.values.data(), n, n);

    // The orbit block of the full inverse: the uncertainty of an estimated drag or radiation
    // pressure term widens the orbit's. Only when the full matrix is not positive definite while
    // its orbit block is does the inverse of that block stand in.
    Eigen::Matrix<double, 6, 6> p_eq;
    const Eigen::LLT<Eigen::MatrixXd> llt(full);
    if (llt.info() == Eigen::Success) {
        const Eigen::MatrixXd inverse = llt.solve(Eigen::MatrixXd::Identity(n, n));
        p_eq = inverse.topLeftCorner<6, 6>();
    } else {
        const Eigen::Matrix<double, 6, 6> block = full.topLeftCorner<6, 6>();
        const Eigen::LLT<Eigen::Matrix<double, 6, 6>> block_llt(block);
        if (block_llt.info() != Eigen::Success) {
            return Err{std::string("normal matrix is not positive definite; cannot compute covariance")};
        }
        p_eq = block_llt.solve(Eigen::Matrix<double, 6, 6>::Identity());
    }
    p_eq *= scale;

    auto x = bls::solve_epoch_state(*this);
    if (!x) return Err{std::move(x).error()};
    const double mu = elements::theory_gravity_parameter(output_type);
    auto jacobian = equinoctial_jacobian::cartesian_to_equinoctial(x.value(), mu);
    if (!jacobian) return Err{std::move(jacobian).error()};
    Eigen::Matrix<double, 6, 6> j;
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) j(r, c) = jacobian->matrix[r][c];
    }
    const Eigen::Matrix<double, 6, 6> p_cart = j * p_eq * j.transpose();

    auto rotation = frames::rotations::ric_rotation_from_state(x->position.inner, x->velocity->inner);
    if (!rotation) return Err{std::move(rotation).error()};
    Eigen::Matrix<double, 6, 6> t = Eigen::Matrix<double, 6, 6>::Zero();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            t(r, c) = rotation.value()[r][c];
            t(r + 3, c + 3) = rotation.value()[r][c];
        }
    }
    const Eigen::Matrix<double, 6, 6> p_ric = t * p_cart * t.transpose();
    DenseMatrix dense = DenseMatrix::zero(6, 6);
    for (std::size_t r = 0; r < 6; ++r) {
        for (std::size_t c = 0; c < 6; ++c) {
            dense(r, c) = p_ric(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c));
        }
    }
    auto made = CovarianceMatrix::create(std::move(dense), CovarianceType::relative());
    if (!made) return Err{made.error().display()};
    return std::move(made).value();
}

}  // namespace velunor::estimation
