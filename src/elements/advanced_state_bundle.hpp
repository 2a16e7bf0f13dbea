// One satellite state at one epoch in four representations: the osculating Cartesian state, its
// osculating Keplerian elements and two fitted mean element sets (SGP4 Kozai and SGP4-XP Brouwer).
// A result record built by the satellite's element-set fit; it computes nothing itself.
#pragma once

#include "core/record_fields.hpp"
#include "core/reference_frame.hpp"
#include "elements/cartesian.hpp"
#include "elements/keplerian.hpp"
#include "elements/tle/tle.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {

struct AdvancedStateBundle {
    time::ModifiedJulianDate epoch{};
    // The frame of `cartesian_state` and `osculating_keplerian`; the element sets are TEME.
    core::ReferenceFrame reference_frame = core::ReferenceFrame::TEME;
    CartesianState cartesian_state{};
    KeplerianState osculating_keplerian{};
    TLE mean_kozai_gp{};
    TLE mean_brouwer_xp{};
    // The source satellite's coefficients as it carries them (Cd, or an element set's b term).
    double drag_coefficient = 0.0;
    double srp_coefficient = 0.0;
};

}  // namespace velunor::elements

template <>
struct velunor::core::RecordFields<velunor::elements::AdvancedStateBundle> {
    using R = velunor::elements::AdvancedStateBundle;
    static constexpr std::string_view name = "AdvancedStateBundle";
    static constexpr std::tuple fields{
        field("epoch", &R::epoch, "Common epoch of the snapshot."),
        field("reference_frame", &R::reference_frame,
              "Frame of cartesian_state and osculating_keplerian; the two element sets are TEME whatever this says."),
        field("cartesian_state", &R::cartesian_state, "Osculating position and velocity at epoch (km, km/s)."),
        field("osculating_keplerian", &R::osculating_keplerian, "Osculating Keplerian elements at epoch."),
        field("mean_kozai_gp", &R::mean_kozai_gp, "Fitted element set of kind MeanKozaiGP (SGP4)."),
        field("mean_brouwer_xp", &R::mean_brouwer_xp, "Fitted element set of kind MeanBrouwerXP (SGP4-XP)."),
        field("drag_coefficient", &R::drag_coefficient,
              "The source satellite's drag coefficient as carried on its properties (Cd, or the b term of an "
              "element set)."),
        field("srp_coefficient", &R::srp_coefficient,
              "The source satellite's solar-radiation-pressure coefficient as carried on its properties."),
    };
};
