// The deep-space parts of SGP4 (the former SDP4): the lunar-solar and resonance initialisation
// (dscom and dsinit of the published theory), the secular and resonance update (dspace) and the
// lunar-solar periodics (dpper).
#pragma once

#include "propagation/sgp4/satrec.hpp"

namespace velunor::propagation::deep_space {

// Fills the lunar-solar coefficients, the secular rates, the resonance kind and its coefficients
// of a record whose near-Earth initialisation is done, and starts the resonance integrator at
// time 0 with the Brouwer mean motion. Sets method 'd' and isimp 1.
void initialize(Satrec& satrec);

// The mean elements dspace and dpper work on.
struct MeanElements {
    double em = 0.0;     // eccentricity
    double inclm = 0.0;  // inclination
    double nodem = 0.0;  // right ascension of the ascending node
    double argpm = 0.0;  // argument of perigee
    double mm = 0.0;     // mean anomaly
};

// The elements at t after the lunar-solar secular rates and the resonance, with the mean motion
// (rad/min).
struct SecularState {
    MeanElements elements;
    double nm = 0.0;
};

// Adds the lunar-solar secular rates at time t to the elements and, for a resonant record,
// integrates the resonance terms from the integrator's stored state (restarting from the epoch
// when t lies on the other side of it or closer to it), writing the integrator back.
[[nodiscard]] SecularState dspace(Satrec& satrec, double t, MeanElements elements) noexcept;

// The elements with the lunar-solar periodics, and sin and cos of the perturbed inclination.
struct PerturbedElements {
    MeanElements elements;
    double sinip = 0.0;
    double cosip = 0.0;
};

// The lunar-solar periodic terms at the record's time t added to (e, i, Ω, ω, M). With an init
// flag other than 'n' the elements are returned unchanged (and sinip, cosip are 0).
[[nodiscard]] PerturbedElements dpper(const Satrec& satrec, char init, MeanElements elements) noexcept;

}  // namespace velunor::propagation::deep_space
