// Prints the static Jacchia density of the library's diffusion profile (bodies/atmosphere/jacchia)
// for exospheric temperatures and altitudes given on the command line as "T h" pairs, one line
// "T h log10_density_g_cm3" each: the mass density of the six species of
// `jb2008_species_profile`, without the model's seasonal, semiannual or high-altitude terms.
// Built by CMake as the target `xp_density_profile` (not part of `all`) and run by
// scripts/gen_xp_tables.py density.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "environment/atmosphere/jacchia.hpp"
#include "environment/atmosphere/jb2008_tables.hpp"

namespace {

namespace atmosphere = velunor::bodies::atmosphere;

// Avogadro's number per kmol, the value the Jacchia models use with their molecular weights.
constexpr double kAvogadro = 6.02257e26;

// log10 of the static mass density in g/cm³.
double log10_density(double exospheric_temperature, double altitude_km) {
    const auto profile = atmosphere::jb2008_species_profile(altitude_km, exospheric_temperature);
    double kg_per_m3 = 0.0;
    for (std::size_t k = 0; k < profile.log_density.size(); ++k) {
        kg_per_m3 += atmosphere::jb2008_tables::kMolecularWeights[k] * std::exp(profile.log_density[k]);
    }
    return std::log10(kg_per_m3 / kAvogadro / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: xp_density_profile T1 h1 [T2 h2 ...]\n");
        return 2;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        char* end_t = nullptr;
        char* end_h = nullptr;
        const double t = std::strtod(argv[i], &end_t);
        const double h = std::strtod(argv[i + 1], &end_h);
        if (*end_t != '\0' || *end_h != '\0' || !(t > 0.0) || !(h >= 90.0 && h <= 2500.0)) {
            std::fprintf(stderr, "xp_density_profile: bad pair '%s' '%s' (T > 0 K, 90 <= h <= 2500 km)\n",
                         argv[i], argv[i + 1]);
            return 2;
        }
        std::printf("%.17g %.17g %.17g\n", t, h, log10_density(t, h));
    }
    return 0;
}
