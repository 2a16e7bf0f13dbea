// Equinoctial elements (free of the singularities of circular and equatorial orbits, with no
// retrograde factor) and spherical vectors (range, right ascension, declination).
#pragma once

#include <string>

#include "core/debug_text.hpp"
#include "core/record_fields.hpp"
#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/keplerian.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {

// From classical a, e, i, Ω, ω, M: a; af = e cos(Ω + ω); ag = e sin(Ω + ω); chi = tan(i/2) sin Ω;
// psi = tan(i/2) cos Ω; mean longitude Ω + ω + M. chi and psi grow without bound as i nears π,
// and i = π cannot be written. Nothing is validated.
struct EquinoctialElements {
    double semi_major_axis = 0.0;
    double af = 0.0;
    double ag = 0.0;
    double chi = 0.0;
    double psi = 0.0;
    double mean_longitude = 0.0;

    bool operator==(const EquinoctialElements&) const = default;
};

struct EquinoctialState {
    EquinoctialElements elements{};
    double mu = 0.0;
    time::ModifiedJulianDate epoch{};

    bool operator==(const EquinoctialState&) const = default;
};

// Range [km], right ascension and declination [rad]; from_cartesian gives right ascension in
// [−π, π] (a raw atan2) and declination in [−π/2, π/2].
struct SphericalVector {
    double range = 0.0;
    double right_ascension = 0.0;
    double declination = 0.0;

    [[nodiscard]] static SphericalVector from_cartesian(const CartesianVector& vector) noexcept;
    bool operator==(const SphericalVector&) const = default;
};

// The equinoctial form of classical elements; no check (the mean longitude wrapped into [0, 2π]).
[[nodiscard]] EquinoctialElements to_equinoctial(const KeplerianElements& elements) noexcept;

// The classical elements, Ω, ω and M in [0, 2π); no check, so e ≥ 1 or a ≤ 0 pass through.
[[nodiscard]] KeplerianElements to_keplerian(const EquinoctialElements& elements) noexcept;

// The classical elements through `to_cartesian` of keplerian.hpp, with its texts.
[[nodiscard]] Result<CartesianState, std::string> to_cartesian(const EquinoctialElements& elements,
                                                               const time::ModifiedJulianDate& epoch,
                                                               core::ReferenceFrame frame, double mu);

// √(mu/a³)·86400/2π [rev/day]; "Semi-major axis must be positive" when a ≤ 0.
[[nodiscard]] Result<double, std::string> mean_motion(const EquinoctialState& state);

[[nodiscard]] CartesianVector to_cartesian(const SphericalVector& vector) noexcept;

void write_debug_text(std::string& out, const EquinoctialElements& elements, const core::DebugOptions& options);
void write_debug_text(std::string& out, const EquinoctialState& state, const core::DebugOptions& options);
void write_debug_text(std::string& out, const SphericalVector& vector, const core::DebugOptions& options);

}  // namespace velunor::elements

template <>
struct velunor::core::RecordFields<velunor::elements::EquinoctialElements> {
    using R = velunor::elements::EquinoctialElements;
    static constexpr std::string_view name = "EquinoctialElements";
    static constexpr std::tuple fields{
        field("semi_major_axis", &R::semi_major_axis, "Semi-major axis a [km]."),
        field("af", &R::af, "e·cos(Ω + ω)."),
        field("ag", &R::ag, "e·sin(Ω + ω)."),
        field("chi", &R::chi, "tan(i/2)·sin(Ω)."),
        field("psi", &R::psi, "tan(i/2)·cos(Ω)."),
        field("mean_longitude", &R::mean_longitude, "Mean longitude Ω + ω + M [rad]."),
    };
};

template <>
struct velunor::core::RecordFields<velunor::elements::EquinoctialState> {
    using R = velunor::elements::EquinoctialState;
    static constexpr std::string_view name = "EquinoctialState";
    static constexpr std::tuple fields{
        field("elements", &R::elements, "The equinoctial elements."),
        field("mu", &R::mu, "Gravitational parameter of the central body [km³/s²]."),
        field("epoch", &R::epoch, "Epoch of the elements."),
    };
};

template <>
struct velunor::core::RecordFields<velunor::elements::SphericalVector> {
    using R = velunor::elements::SphericalVector;
    static constexpr std::string_view name = "SphericalVector";
    static constexpr std::tuple fields{
        field("range", &R::range, "Range [km]."),
        field("right_ascension", &R::right_ascension, "Right ascension [rad]."),
        field("declination", &R::declination, "Declination [rad]."),
    };
};
