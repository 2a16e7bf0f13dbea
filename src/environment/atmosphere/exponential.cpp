// The piecewise-exponential atmosphere of the US Standard Atmosphere 1976 (the band table of
// Vallado, Fundamentals of Astrodynamics and Applications, table 8-4), scaled by the temperature
// factor of the exospheric temperature.
#include <cmath>

#include "environment/atmosphere/atmosphere_model.hpp"

namespace velunor::bodies::atmosphere {
namespace {

struct Band {
    double base_km;
    double density;  // kg/m³ at the base
    double scale_height_km;
};

// clang-format off
constexpr Band kBands[] = {
    {0.0, 1.225, 7.249},        {25.0, 3.899e-2, 6.349},    {30.0, 1.774e-2, 6.682},
    {40.0, 3.972e-3, 7.554},    {50.0, 1.057e-3, 8.382},    {60.0, 3.206e-4, 7.714},
    {70.0, 8.770e-5, 6.549},    {80.0, 1.905e-5, 5.799},    {90.0, 3.396e-6, 5.382},
    {100.0, 5.297e-7, 5.877},   {110.0, 9.661e-8, 7.263},   {120.0, 2.438e-8, 9.473},
    {130.0, 8.484e-9, 12.636},  {140.0, 3.845e-9, 16.149},  {150.0, 2.070e-9, 22.523},
    {180.0, 5.464e-10, 29.74},  {200.0, 2.789e-10, 37.105}, {250.0, 7.248e-11, 45.546},
    {300.0, 2.418e-11, 53.628}, {350.0, 9.518e-12, 53.298}, {400.0, 3.725e-12, 58.515},
    {450.0, 1.585e-12, 60.828}, {500.0, 6.967e-13, 63.822}, {600.0, 1.454e-13, 71.835},
    {700.0, 3.614e-14, 88.667}, {800.0, 1.170e-14, 124.64}, {900.0, 5.245e-15, 181.05},
};
// clang-format on

}  // namespace

double exponential_density(const AtmosphereContext& context, const AtmosphereTables& tables) {
    const double h = context.altitude;
    if (h < 0.0) return 1.225;
    if (h >= 1000.0) return 0.0;
    if (std::isnan(h)) return h;
    const Band* band = &kBands[0];
    for (const Band& b : kBands) {
        if (b.base_km <= h) band = &b;
    }
    const double rho = band->density * std::exp(-(h - band->base_km) / band->scale_height_km);
    // Without space weather the factor is 1 and the table value comes back unchanged.
    if (!context.use_space_weather) return rho;
    return rho * temperature_density_factor(h, exospheric_temperature(context, tables));
}

}  // namespace velunor::bodies::atmosphere
