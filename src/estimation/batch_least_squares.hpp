// BatchLeastSquares: the batch weighted-least-squares orbit determination of one satellite from a
// list of observations. The fit works in the equinoctial elements [a, af, ag, chi, psi, L] at the
// latest observation epoch, optionally with a drag and a radiation-pressure parameter, by damped
// Gauss-Newton (Levenberg-Marquardt) steps, and delivers the estimate as an osculating state or a
// mean element set of the chosen theory, with a post-fit covariance in RIC.
//
// The record keeps its inputs, its settings, its results and the caches that consecutive
// iterations share (normalised observations, stacked measurements and weights, predictions, the
// Jacobian, the normal matrix). The observation list is shared read-only between the estimator and
// its copies; the fit itself works in epoch order, while every per-observation result follows the
// caller's order.
//
// Sources: batch_least_squares.cpp (record, ordering, results), batch_least_squares_measurements.cpp
// (normalised observations, measurement caches, predictions and cost), batch_least_squares_jacobian.cpp
// (parameters, perturbations, Jacobians), batch_least_squares_normal.cpp (normal equations and the
// damped step), batch_least_squares_update.cpp (step limits, updated estimate, covariance) and
// batch_least_squares_solve.cpp (the driver).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/core_error.hpp"
#include "core/function_ref.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/covariance_matrix.hpp"
#include "elements/estimation_kinds.hpp"
#include "elements/observation.hpp"
#include "elements/tle/tle.hpp"
#include "environment/keplerian_type.hpp"
#include "estimation/observation_residual.hpp"
#include "objects/satellite/satellite.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation {

// A dense matrix stored column by column: entry (row, column) at values[column · rows + row]. The
// Jacobian is read column by column when the normal equations are formed.
struct FitMatrix {
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::vector<double> values;

    [[nodiscard]] static FitMatrix zero(std::size_t rows, std::size_t columns) {
        return {rows, columns, std::vector<double>(rows * columns, 0.0)};
    }
    [[nodiscard]] double operator()(std::size_t row, std::size_t column) const noexcept {
        return values[column * rows + row];
    }
    [[nodiscard]] double& operator()(std::size_t row, std::size_t column) noexcept {
        return values[column * rows + row];
    }
    [[nodiscard]] std::span<const double> column(std::size_t c) const noexcept {
        return {values.data() + c * rows, rows};
    }
    [[nodiscard]] std::span<double> column(std::size_t c) noexcept { return {values.data() + c * rows, rows}; }
    bool operator==(const FitMatrix&) const = default;
};

using ObservationList = std::shared_ptr<const std::vector<Observation>>;

struct BatchLeastSquares {
    // ---- Inputs and configuration ---------------------------------------------------------
    ObservationList observations;          // caller's order; replaced as a whole, never edited
    std::vector<std::size_t> epoch_order;  // observation indices in ascending epoch order
    bodies::Satellite a_priori;            // initial guess and force-model template
    std::uint64_t max_iterations = 20;
    bool estimate_drag = false;
    bool estimate_srp = false;
    bool estimate_maneuver = false;
    bool allow_radial_delta_v = true;
    double radial_delta_v_penalty = 0.0;  // 0 while radial Δv is allowed, 1e12 otherwise
    std::optional<time::ModifiedJulianDate> minimum_maneuver_epoch;
    std::optional<time::TimeSpan> minimum_fit_span;
    bool reject_bad_observations = false;
    bool analytic_jacobian = true;
    elements::KeplerianType output_type = elements::KeplerianType::MeanKozaiGP;

    // ---- Results --------------------------------------------------------------------------
    bodies::Satellite current_estimate;
    bool converged = false;
    std::optional<BLSTerminationReason> termination_reason;
    std::uint64_t iteration_count = 0;
    std::optional<double> weighted_rms;  // in measurement-sigma units
    std::optional<elements::CartesianVector> delta_v;  // km/s
    std::optional<time::ModifiedJulianDate> maneuver_epoch;
    // Rejection flag per observation, indexed like `observations`; an index at or beyond the
    // length counts as not rejected.
    std::vector<bool> rejected;

    // ---- State kept between iterations (absent after create and reset) ---------------------
    std::optional<std::vector<Observation>> normalized_observations;  // epoch order, in TEME
    std::optional<std::vector<double>> cached_measurements;           // stacked measured values y
    std::optional<std::vector<double>> cached_weights;                // stacked weights w
    std::optional<std::vector<std::size_t>> cached_measurement_sizes;    // rows per observation
    std::optional<std::vector<std::size_t>> cached_measurement_offsets;  // first row per observation
    std::optional<std::vector<double>> cached_predicted_measurements;    // stacked predictions h
    std::optional<FitMatrix> cached_jacobian;                            // m × n
    std::optional<FitMatrix> normal_matrix;        // n × n of the last evaluation
    std::optional<std::vector<double>> original_weights;  // weights before outlier down-weighting
    std::optional<time::ModifiedJulianDate> solve_epoch;
    bool warm_start = false;  // the next iterate continues the fit in progress

    // ---- Construction and results (batch_least_squares.cpp) --------------------------------
    // The record on a shared observation list (possibly empty) and an a-priori satellite, with
    // every default; `output_type` is the kind of the satellite's element set, else MeanKozaiGP.
    [[nodiscard]] static BatchLeastSquares create(ObservationList observations, const bodies::Satellite& a_priori);
    // A new shared list of copies.
    [[nodiscard]] static ObservationList share(std::vector<Observation> observations);

    // Number of observations in the list.
    [[nodiscard]] std::size_t observation_count() const noexcept { return observations ? observations->size() : 0; }
    // Replaces the list, rebuilds the epoch order, then resets.
    void set_observations(ObservationList list);
    // Results and caches dropped, `current_estimate` a copy of `a_priori`; inputs and settings kept.
    void reset();
    // One Gauss-Newton step: `max_iterations` 1 for a solve that resumes after a successful step;
    // `max_iterations` is restored whatever the outcome.
    [[nodiscard]] Status<std::string> iterate();
    // One residual per observation at `current_estimate`, in the order of `observations`.
    [[nodiscard]] Result<std::vector<ObservationResidual>, std::string> residuals() const;
    // RMS [km] of the range (else cross-line-of-sight) residuals of the active observations.
    [[nodiscard]] std::optional<double> rms() const;
    // Identifiers of the flagged observations, in list order.
    [[nodiscard]] std::vector<std::string> rejected_observation_ids() const;
    // Whether observation i (caller's order) is flagged.
    [[nodiscard]] bool is_rejected(std::size_t i) const noexcept { return i < rejected.size() && rejected[i]; }

    // ---- Measurement evaluation (batch_least_squares_measurements.cpp) ---------------------
    [[nodiscard]] Status<std::string> ensure_normalized_observations();
    [[nodiscard]] Status<std::string> ensure_measurement_cache();
    // Fills `cached_predicted_measurements` with the prediction of `satellite` (not changed).
    [[nodiscard]] Status<std::string> predict_measurements(const bodies::Satellite& satellite);
    // Σ w·r² of `satellite`; may store an ephemeris in it; overwrites the predicted vector.
    [[nodiscard]] Result<double, std::string> trial_cost(bodies::Satellite& satellite);
    // observation::to_teme of the listed entries of `observations`, in list order.
    [[nodiscard]] Result<std::vector<Observation>, std::string> normalize_selected(
        std::span<const std::size_t> indices) const;

    // ---- Jacobians (batch_least_squares_jacobian.cpp) --------------------------------------
    // Predicted vector and Jacobian at `current_estimate` in one pass (analytic orbit columns).
    [[nodiscard]] Status<std::string> evaluate_analytic();
    // Jacobian by forward differences against `cached_predicted_measurements`.
    [[nodiscard]] Status<std::string> finite_difference_jacobian();

    // ---- Outputs (batch_least_squares_update.cpp) ------------------------------------------
    // The post-fit covariance, 6 × 6 in RIC (km, km/s) at the solve epoch.
    [[nodiscard]] Result<CovarianceMatrix, std::string> covariance() const;

    // ---- The fit (batch_least_squares_solve.cpp) -------------------------------------------
    // The fit on this record; `resume` continues the fit in progress instead of starting afresh.
    [[nodiscard]] Status<std::string> solve(bool resume = false);
};

namespace batch_least_squares {

inline constexpr const char* kLogTarget = "velunor::estimation::batch_least_squares";
// Ballistic coefficient Cd·A/m [m²/kg] = B* × this factor.
inline constexpr double kBStarToBallistic = 12.741621;
// Largest number of damped trials of one iteration.
inline constexpr int kMaxTrials = 7;
// Initial Levenberg-Marquardt damping of a fit and of each rejection re-solve.
inline constexpr double kInitialLambda = 0.001;

// ---- Ordering and spans ---------------------------------------------------------------------
// Observation indices in ascending epoch order (TAI epochs, or an epoch's own when it cannot be
// converted); equal epochs keep their input order.
[[nodiscard]] std::vector<std::size_t> order_by_epoch(std::span<const Observation> observations);
// Whether epoch a sorts before b: (days, nanoseconds) within one time system; otherwise b is first
// converted into a's system and (days, nanoseconds, system code) decide, unconverted on failure.
[[nodiscard]] bool epoch_is_less(const time::ModifiedJulianDate& a, const time::ModifiedJulianDate& b);
// (earliest, latest) topocentric epoch in natural order, none for an empty list.
[[nodiscard]] std::optional<std::pair<time::ModifiedJulianDate, time::ModifiedJulianDate>> observation_epoch_span(
    std::span<const Observation> observations);
// Runs body(begin, end) over the consecutive chunks of max(⌈n / T⌉, 1) items (T the pool size) on
// the pool and returns the failure of the first failing chunk in input order.
[[nodiscard]] Status<std::string> run_chunks(std::size_t n,
                                             core::FunctionRef<Status<std::string>(std::size_t, std::size_t)> body);
// The display text of a library error.
[[nodiscard]] std::string error_display_text(const CoreError& error);
// "normalized observations cache not initialized".
[[nodiscard]] std::string missing_normalized_observations();

// ---- Trial preparation ----------------------------------------------------------------------
// For Osculating output: an ephemeris over [earliest, latest] stored in the satellite unless one
// already covers it, stepped by the orbit-class cap of its integration step.
[[nodiscard]] Status<std::string> ensure_ephemeris_span(bodies::Satellite& satellite, elements::KeplerianType output_type,
                                                        const time::ModifiedJulianDate& earliest,
                                                        const time::ModifiedJulianDate& latest);
// One SGP4/SGP4-XP propagation to the farthest observation epoch, so that copies made afterwards
// need not extend the propagator's state.
void prime_analytic_propagator(bodies::Satellite& satellite, std::span<const Observation> observations);
// The predictions of one observation for `satellite` written to `out` (the size of `measured`),
// the right ascension brought within half a turn of its measured value.
[[nodiscard]] Status<std::string> predict_observation(const Observation& observation, bodies::Satellite& satellite,
                                                      std::span<const double> measured, std::span<double> out);
// Right-ascension residual rows wrapped into [−π, π): the first row of every block whose
// observation measured right ascension.
void wrap_right_ascension_rows(std::span<double> residual, std::span<const std::size_t> sizes,
                               std::span<const Observation> observations) noexcept;

// ---- Fit parameters -------------------------------------------------------------------------
// Codes 0–5 the equinoctial elements, 6 drag, 7 radiation pressure.
enum class FitParameter : std::uint8_t { A = 0, Af = 1, Ag = 2, Chi = 3, Psi = 4, L = 5, Drag = 6, Srp = 7 };
using Equinoctial = std::array<double, 6>;

[[nodiscard]] std::vector<FitParameter> fit_parameters(bool estimate_drag, bool estimate_srp);
[[nodiscard]] double finite_difference_step(const BatchLeastSquares& fit, FitParameter code);
[[nodiscard]] std::vector<double> finite_difference_steps(const BatchLeastSquares& fit,
                                                          std::span<const FitParameter> codes);
// The equinoctial elements of Keplerian ones, L in [0, 2π), and back (Ω, ω, M in [0, 2π)).
[[nodiscard]] Equinoctial equinoctial_from_keplerian(const elements::KeplerianElements& k) noexcept;
[[nodiscard]] elements::KeplerianElements keplerian_from_equinoctial(const Equinoctial& e) noexcept;
// Element `code` (0–5) moved by w, then a ≥ 1 km, |(af, ag)| < 0.999999, L in [0, 2π).
void perturb_equinoctial(Equinoctial& elements, FitParameter code, double w) noexcept;
// `current_estimate` with one parameter moved by its step.
[[nodiscard]] Result<bodies::Satellite, std::string> perturbed_estimate(const BatchLeastSquares& fit,
                                                                        FitParameter code);
// A satellite like `current_estimate` whose orbit at the solve epoch has these elements.
[[nodiscard]] Result<bodies::Satellite, std::string> estimate_from_equinoctial(const BatchLeastSquares& fit,
                                                                               const Equinoctial& elements);

// ---- Normal equations -----------------------------------------------------------------------
struct NormalEquations {
    FitMatrix normal;           // Jᵀ W J
    std::vector<double> gradient;  // Jᵀ W r
    double cost = 0.0;          // Σ w r²
};
[[nodiscard]] NormalEquations normal_equations(const FitMatrix& jacobian, std::span<const double> weights,
                                               std::span<const double> residual);
[[nodiscard]] double relative_gradient(const FitMatrix& normal, std::span<const double> gradient, double cost) noexcept;
// Weights > 0 (m without weights), at least 1.
[[nodiscard]] std::size_t active_measurement_count(const std::vector<double>* weights, std::size_t m) noexcept;
[[nodiscard]] double linearized_cost(const FitMatrix& jacobian, std::span<const double> weights,
                                     std::span<const double> residual, std::span<const double> delta) noexcept;
// δ of (N + λ·diag(max(Nᵢᵢ, 1))) δ = g; "unable to solve LM normal equations".
[[nodiscard]] Result<std::vector<double>, std::string> solve_damped_normal_equations(const FitMatrix& normal,
                                                                                    std::span<const double> gradient,
                                                                                    double lambda);

// ---- Update and outputs ---------------------------------------------------------------------
// The seed's force terms (initial_force_terms), as the driver adjusts them.
struct ForceTerms {
    std::optional<double> srp_term;
    double mean_motion_dot = 0.0;
    double mean_motion_dot_dot = 0.0;
    double drag_term = 0.0;
};
// Drag and radiation-pressure steps kept from taking their terms below zero.
[[nodiscard]] Status<std::string> clamp_parameter_step(const BatchLeastSquares& fit, std::span<double> delta);
// The next estimate: `current_estimate` moved by δ (the record is not changed).
[[nodiscard]] Result<bodies::Satellite, std::string> updated_estimate(const BatchLeastSquares& fit,
                                                                      std::span<const double> delta);
// TEME state with velocity of `current_estimate` at the solve epoch.
[[nodiscard]] Result<elements::CartesianState, std::string> solve_epoch_state(const BatchLeastSquares& fit);
// The revolution number at the epoch of `state` of the orbit that `reference` describes: the
// reference's count advanced by the revolutions flown between the two epochs (either direction).
// The reference's own count when the elapsed time or a mean motion cannot be formed.
[[nodiscard]] std::uint32_t revolution_number_at(const elements::TLE& reference,
                                                 const elements::KeplerianState& state);
// A mean element set of `output_type` (never Osculating) from equinoctial elements.
[[nodiscard]] elements::TLE mean_element_set_from_equinoctial(const Equinoctial& elements,
                                                              const time::ModifiedJulianDate& epoch,
                                                              elements::KeplerianType output_type,
                                                              const ForceTerms& force_terms,
                                                              const elements::TLE* reference,
                                                              std::optional<std::uint32_t> catalog_number);

// ---- The driver -----------------------------------------------------------------------------
[[nodiscard]] ForceTerms initial_force_terms(const BatchLeastSquares& fit);
// Whether the satellite's TEME state at the epoch is computable and finite.
[[nodiscard]] bool state_is_finite_at(const bodies::Satellite& satellite, const time::ModifiedJulianDate& epoch);
[[nodiscard]] std::string damping_exhausted_error(std::uint64_t iteration, double lambda, const std::string& reason);
// Which fit the iteration loop serves: the first fit logs "bls iter=" and the exhausted line; a
// re-solve after outlier rejection logs "bls reject-resolve iter=" without the exhausted line.
enum class LoopKind : std::uint8_t { Fit, RejectResolve };
// The iteration loop of a solve, from damping `lambda` (carried across iterations).
[[nodiscard]] Status<std::string> run_iteration_loop(BatchLeastSquares& fit, double lambda, LoopKind kind);

}  // namespace batch_least_squares
}  // namespace velunor::estimation
