// The NRLMSISE-00 empirical atmosphere model (Picone, Hedin, Drob and Aikin, J. Geophys. Res.
// 107(A12), 1468, 2002) as published: the routines gtd7 and gtd7d with their inputs, switches and
// outputs. Self-contained (the coefficient tables and <cmath> only), so that the table scripts can
// build it on its own.
#pragma once

#include <array>

namespace velunor::bodies::atmosphere::nrlmsise {

// The inputs of one evaluation, as the published model names them.
struct ModelInput {
    double doy = 172.0;     // day of year (the year is not used)
    double sec = 43200.0;   // seconds of the UT day
    double alt = 0.0;       // altitude, km
    double g_lat = 0.0;     // geodetic latitude, degrees
    double g_long = 0.0;    // geodetic longitude, degrees
    double lst = 12.0;      // local apparent solar time, hours
    double f107a = 150.0;   // 81-day average F10.7 centred on the day
    double f107 = 150.0;    // daily F10.7 of the previous day
    double ap = 4.0;        // daily magnetic index
    // Used with switch 9 = -1: daily Ap; 3-hour ap of the current interval and of 3, 6 and 9 hours
    // before; the average of the eight 3-hour values from 12 to 33 hours before, and from 36 to 57.
    std::array<double, 7> ap_a{4.0, 4.0, 4.0, 4.0, 4.0, 4.0, 4.0};
};

// The 24 published switches: 0 selects the output units (1 metres and kilograms, 0 centimetres
// and grams); 1 to 23 turn variations on (1), off (0) or main effects only (2); switch 9 = -1
// makes the 3-hour ap history drive the geomagnetic terms instead of the daily Ap.
using Switches = std::array<int, 24>;

// Every variation on, daily Ap, centimetre-gram units: the switches of the published test cases.
inline constexpr Switches kPublishedSwitches = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// The same with switch 9 = -1: the 3-hour ap history.
inline constexpr Switches kApHistorySwitches = {0, 1, 1, 1, 1, 1, 1, 1, 1, -1, 1, 1,
                                                1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1, 1};

struct ModelOutput {
    // Number densities of He, O, N2, O2, Ar, the total mass density, then H, N and anomalous
    // oxygen (cm^-3 and g/cm^3, or m^-3 and kg/m^3 with switch 0 = 1).
    std::array<double, 9> d{};
    // Exospheric temperature and temperature at the altitude, K.
    std::array<double, 2> t{};
};

// gtd7: neutral temperature and densities from the ground up; below 72.5 km the lower-atmosphere
// profile. The total mass density d[5] excludes anomalous oxygen.
[[nodiscard]] ModelOutput gtd7(const ModelInput& input, const Switches& switches) noexcept;

// gtd7d: gtd7 with d[5] the effective total mass density for drag, anomalous oxygen included.
[[nodiscard]] ModelOutput gtd7d(const ModelInput& input, const Switches& switches) noexcept;

}  // namespace velunor::bodies::atmosphere::nrlmsise
