// Classical Keplerian elements: the osculating elements of a Cartesian state and back, and the
// period and semi-major-axis routines that go with them.
#pragma once

#include <string>

#include "core/debug_text.hpp"
#include "core/record_fields.hpp"
#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "environment/keplerian_type.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {

// a [km], e, i, Ω, ω, M [rad]. Documented ranges a > 0, e in [0, 1), i in [0, π], the angles in
// [0, 2π); a record takes any six floats, and only `to_cartesian` tests a and e.
struct KeplerianElements {
    double semi_major_axis = 0.0;
    double eccentricity = 0.0;
    double inclination = 0.0;
    double ascending_node = 0.0;
    double argument_of_periapsis = 0.0;
    double mean_anomaly = 0.0;

    bool operator==(const KeplerianElements&) const = default;
};

// The elements with the epoch, the gravitational parameter [km³/s²] and the theory they belong to.
struct KeplerianState {
    time::ModifiedJulianDate epoch{};
    KeplerianElements keplerian_elements{};
    double mu = 0.0;
    KeplerianType keplerian_type = KeplerianType::Osculating;

    bool operator==(const KeplerianState&) const = default;
};

// An angle brought into [0, 2π): fmod(x, 2π), plus 2π when the remainder is negative; a tiny
// negative remainder that rounds up to 2π itself when raised is returned as 0, the angle it is.
[[nodiscard]] double wrap_two_pi(double x) noexcept;

// Periapsis a(1 − e) and apoapsis a(1 + e) radii [km].
[[nodiscard]] constexpr double periapsis(const KeplerianElements& elements) noexcept {
    return elements.semi_major_axis * (1.0 - elements.eccentricity);
}
[[nodiscard]] constexpr double apoapsis(const KeplerianElements& elements) noexcept {
    return elements.semi_major_axis * (1.0 + elements.eccentricity);
}

// Osculating elements of an elliptic state for mu [km³/s²]. Circular orbits (e ≤ 1e-12) report
// ω = 0 and the argument of latitude as M; equatorial ones (‖K × h‖ ≤ 1e-14, prograde or
// retrograde) report Ω = 0 and measure ω (or, when also circular, M) from +x in the x–y plane
// in the direction of motion, so that `to_cartesian` gives the state back.
// Texts: "state is missing velocity", "position magnitude must be positive", "angular momentum
// magnitude must be positive", "non-elliptic state is unsupported".
[[nodiscard]] Result<KeplerianElements, std::string> to_keplerian(const CartesianState& state, double mu);

// The state with velocity at `epoch` in `frame` (the frame the elements refer to), without
// acceleration. Kepler's equation is solved from E = M as given, unreduced. Texts: "semi-major
// axis must be positive" (a ≤ 0; NaN passes), "eccentricity must be in [0,1)" (NaN included).
[[nodiscard]] Result<CartesianState, std::string> to_cartesian(const KeplerianElements& elements,
                                                               const time::ModifiedJulianDate& epoch,
                                                               core::ReferenceFrame frame, double mu);

// The state's elements with its own epoch and mu, always in TEME.
[[nodiscard]] Result<CartesianState, std::string> to_cartesian(const KeplerianState& state);

// 2π√(a³/mu) [s] and √(mu/a³)·86400/2π [rev/day]; both NaN when a ≤ 0.
[[nodiscard]] double period(const KeplerianState& state) noexcept;
[[nodiscard]] double mean_motion(const KeplerianState& state) noexcept;

// The Earth period [s] of a semi-major axis [km] with the EGM96 mu; 5400 s (90 minutes) for a
// semi-major axis that is not finite and positive.
[[nodiscard]] double period_from_semi_major_axis(double semi_major_axis) noexcept;

// ∛(mu/n²) [km] for a mean motion n [rad/s]; "Mean motion must be positive" when n ≤ 0 (NaN passes).
[[nodiscard]] Result<double, std::string> mean_motion_to_semi_major_axis(double mean_motion, double mu);

void write_debug_text(std::string& out, const KeplerianElements& elements, const core::DebugOptions& options);
void write_debug_text(std::string& out, const KeplerianState& state, const core::DebugOptions& options);
void write_debug_text(std::string& out, KeplerianType type, const core::DebugOptions& options);

}  // namespace velunor::elements

template <>
struct velunor::core::RecordFields<velunor::elements::KeplerianElements> {
    using R = velunor::elements::KeplerianElements;
    static constexpr std::string_view name = "KeplerianElements";
    static constexpr std::tuple fields{
        field("semi_major_axis", &R::semi_major_axis, "Semi-major axis a [km]."),
        field("eccentricity", &R::eccentricity, "Eccentricity e [0, 1)."),
        field("inclination", &R::inclination, "Inclination i [rad; 0..=π]."),
        field("ascending_node", &R::ascending_node, "Right ascension of the ascending node Ω [rad; 0..2π)."),
        field("argument_of_periapsis", &R::argument_of_periapsis, "Argument of periapsis ω [rad; 0..2π)."),
        field("mean_anomaly", &R::mean_anomaly, "Mean anomaly M [rad; 0..2π)."),
    };
};

template <>
struct velunor::core::RecordFields<velunor::elements::KeplerianState> {
    using R = velunor::elements::KeplerianState;
    static constexpr std::string_view name = "KeplerianState";
    static constexpr std::tuple fields{
        field("epoch", &R::epoch, "Epoch of the elements."),
        field("keplerian_elements", &R::keplerian_elements, "The six Keplerian elements."),
        field("mu", &R::mu, "Gravitational parameter that goes with the elements [km³/s²]."),
        field("keplerian_type", &R::keplerian_type, "Averaging theory or osculating convention of the elements."),
    };
};
