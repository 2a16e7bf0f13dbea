// NRLMSISE-00 as a density model of the registry, and its space-weather inputs formed from the
// daily space-weather table by the model's published definitions: F10.7 of the previous UTC day,
// F10.7A and Ap of the current day (both the observed flux, the flux at the Earth's distance that
// the model was fitted on), and the 3-hour ap of the slots holding t, t − 3 h, ..., t − 57 h, each
// from its own day's row. Between the monthly predictions at the file's end (F10.7 alone) the flux
// is interpolated between them and every ap is the held daily Ap of the file's last geomagnetic
// forecast (held_ap).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "environment/atmosphere/atmosphere_model.hpp"

namespace velunor::bodies::atmosphere {

// The space-weather inputs for every instant of one 3-hour UTC slot. The inputs do not change
// inside a slot, so a holder (an integration's workspace, a chunk of GPU epoch contexts, a density
// table pass) builds one per slot and reuses it: one build instead of the twenty-odd row lookups
// of every evaluation.
struct NrlmsiseApWindow {
    bool valid = false;
    // The 3-hour ap of the slot holding t − 3k hours, k = 0 ... 19, each from its own day's row.
    std::array<double, 20> samples{};
    double f107 = 150.0;   // observed F10.7 of day − 1
    double f107a = 150.0;  // observed 81-day centred F10.7 of the day
    double ap = 4.0;       // daily Ap of the day
    std::int64_t day = 0;  // UTC MJD day of the slot
    std::int32_t slot = 0;  // 3-hour slot of the day, 0 to 7

    // The window of the slot holding the UTC MJD t; none when a row it needs (the day, the day
    // before, and the days of the twenty slots, back to 57 hours earlier) is missing or t is not
    // finite.
    [[nodiscard]] static std::optional<NrlmsiseApWindow> build(double mjd_utc, const AtmosphereTables& tables = {});

    // Whether the UTC MJD t falls in this window's day and slot.
    [[nodiscard]] bool covers(double mjd_utc) const noexcept;

    // The inputs of any instant inside the window.
    [[nodiscard]] NrlmsiseSpaceWeather inputs_at(double mjd_utc) const noexcept;
};

// The inputs at a UTC MJD by direct lookups: as the window gives them where every row exists; a
// missing previous day gives the day's own flux, a missing sample row the daily Ap; none when the
// instant's own day is missing.
[[nodiscard]] std::optional<NrlmsiseSpaceWeather> nrlmsise_inputs_at(double mjd_utc,
                                                                     const AtmosphereTables& tables = {});

// Why NRLMSISE-00 drag at a UTC MJD cannot have its inputs from a loaded space-weather table,
// naming the file, the date and the lookup's reason: past the file's last row, in a gap of its
// daily rows, or where no Ap can be held. None where the inputs exist, where no table is loaded (a
// missing file leaves the reference inputs; damaged_inputs refuses a damaged one) and before the
// file's first row (the reference inputs, as without the file). Propagation refuses drag with it
// instead of running on the reference inputs.
[[nodiscard]] std::optional<std::string> nrlmsise_inputs_refusal(double mjd_utc, const AtmosphereTables& tables = {});

// How far the previous day's F10.7 may lie above the 81-day mean F10.7A for NRLMSISE-00 [sfu]. The
// model's exospheric temperature is a quadratic in F10.7 - F10.7A: within 300 sfu it stays above
// 640 K at every place, season and hour for F10.7A of 65 to 250 sfu, beyond that it falls (about
// 240 K at 500 sfu) and below zero at 600 sfu, where the density is no longer a number. Every
// published day but six lies within 250 sfu; the six are flare-contaminated readings (707.6 sfu on
// 2005-09-09 against a mean of 98.8, 938.6 sfu on 2011-03-07 against 115.4).
inline constexpr double kNrlmsiseMaxFluxExcessSfu = 300.0;

// Why NRLMSISE-00 cannot take `inputs`, the inputs from the loaded space-weather table at a UTC MJD,
// naming the model, the file, the date and the input beyond the model's range; none when they lie
// within it (or no table is loaded: the reference inputs do).
[[nodiscard]] std::optional<std::string> nrlmsise_range_refusal(const NrlmsiseSpaceWeather& inputs, double mjd_utc,
                                                                const AtmosphereTables& tables = {});

// The NRLMSISE-00 total mass density including anomalous oxygen (gtd7d), kg/m³, with every
// variation on and the 3-hour ap history; 0 from 1500 km up; the lower-atmosphere branch below
// 72.5 km. Space weather: the context's precomputed inputs, else the table's at the date, else the
// quiet defaults (fluxes 150, every ap 4).
[[nodiscard]] double nrlmsise00_density(const AtmosphereContext& context, const AtmosphereTables& tables = {});

}  // namespace velunor::bodies::atmosphere
