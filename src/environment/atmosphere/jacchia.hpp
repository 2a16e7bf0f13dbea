// The Jacchia density models: Jacchia-Bowman 2008 (solar indices and the DTC temperature change)
// and Jacchia-Roberts 1971 (the Jacchia 1971 exospheric temperature), both on the diffusive
// species profile of the published JB2008 model.
#pragma once

#include <array>

#include "environment/atmosphere/atmosphere_model.hpp"

namespace velunor::bodies::atmosphere {

// Natural logarithms of the number densities (m⁻³) of N2, O2, O, Ar, He, H at an altitude (km)
// for an exospheric temperature (K): the JB2008 integration of the barometric and diffusion
// equations from 90 km.
struct SpeciesProfile {
    std::array<double, 6> log_density{};
    double temperature = 0.0;  // K at the altitude
};
[[nodiscard]] SpeciesProfile jb2008_species_profile(double altitude_km, double exospheric_temperature_k) noexcept;

// The JB2008 correction of the exospheric temperature for local solar time and latitude (K): F10
// the daily flux, local solar time in hours, geocentric latitude in rad, altitude in km; 0
// outside 120-800 km.
[[nodiscard]] double jb2008_dtc_correction(double f10, double local_solar_time_h, double latitude_rad,
                                           double altitude_km) noexcept;

// The JB2008 inputs of one evaluation.
struct Jb2008Inputs {
    double f10 = 70.0, f81c = 70.0, s10 = 70.0, s81c = 70.0, m10 = 70.0, m81c = 70.0, y10 = 70.0, y81c = 70.0;
    double dtc = 0.0;               // K
    double day_of_year = 172.0;     // with fraction
    double local_solar_time = 12.0; // hours
    double mjd = 36204.0;           // for the seasonal-latitudinal term
};

// JB2008 at an altitude (km) and geocentric latitude (deg) with explicit inputs; 0 outside
// [90, 2500] km.
[[nodiscard]] double jb2008_density(double altitude_km, double latitude_deg, const Jb2008Inputs& inputs) noexcept;

// The registry's density functions: the inputs from the context and the tables, 0 outside
// [90, 2500] km. JB2008 falls back to indices 70 and dTc 0, Jacchia-Roberts to fluxes 150 and
// Kp 1; both to day 172, local solar time longitude/15 + 12 and the seasonal MJD 36204.
[[nodiscard]] double jacchia_bowman_2008_density(const AtmosphereContext& context, const AtmosphereTables& tables = {});
[[nodiscard]] double jacchia_roberts_71_density(const AtmosphereContext& context, const AtmosphereTables& tables = {});

}  // namespace velunor::bodies::atmosphere
