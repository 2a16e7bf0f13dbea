// Ordinate coefficients of Gauss-Jackson 8, exact rationals: the second-sum (Störmer explicit)
// and Cowell implicit formulas through the eighth backward difference, the Adams-Bashforth 8-step
// and the Adams-Moulton formula through the eighth backward difference (Henrici, Discrete
// Variable Methods in Ordinary Differential Equations, 1962; Berry & Healy, J. Astronaut. Sci. 52,
// 2004), each converted from backward differences to ordinates.
#include "propagation/integrator/gauss_jackson.hpp"

namespace velunor::propagation::integrator {

const double kStormerPredictor[9] = {
    5537111.0 / 3628800.0, -2302297.0 / 907200.0, 5347667.0 / 907200.0,  -7830799.0 / 907200.0,
    616621.0 / 72576.0,    -5083159.0 / 907200.0, 2161547.0 / 907200.0, -537217.0 / 907200.0,
    33953.0 / 518400.0,
};

const double kAdamsBashforth8[8] = {
    16083.0 / 4480.0,     -1152169.0 / 120960.0, 242653.0 / 13440.0, -296053.0 / 13440.0,
    2102243.0 / 120960.0, -115747.0 / 13440.0,   32863.0 / 13440.0,  -5257.0 / 17280.0,
};

const double kCowellCorrector[9] = {
    33953.0 / 518400.0,  424759.0 / 453600.0, -81629.0 / 453600.0, 11143.0 / 28350.0,
    -27533.0 / 72576.0,  110563.0 / 453600.0, -23017.0 / 226800.0, 5627.0 / 226800.0,
    -9829.0 / 3628800.0,
};

const double kAdamsMoultonCorrector[9] = {
    1070017.0 / 3628800.0, 2233547.0 / 1814400.0, -2302297.0 / 1814400.0, 2797679.0 / 1814400.0,
    -31457.0 / 22680.0,    1573169.0 / 1814400.0, -645607.0 / 1814400.0,  156437.0 / 1814400.0,
    -33953.0 / 3628800.0,
};

}  // namespace velunor::propagation::integrator
