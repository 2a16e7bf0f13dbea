// Prints, for every height and flux level of the Harris-Priester table, the minimum and maximum
// over local solar time of the library's NRLMSISE-00 total mass density (kg/m³) at latitude 0,
// day of year 80, Ap 4 and F10.7 = F10.7A = the level: "height flux minimum maximum" per line.
// Built and run by scripts/gen_atmosphere_tables.py --harris-priester.
#include <cmath>
#include <cstdio>
#include <vector>

#include "environment/atmosphere/nrlmsise/nrlmsise00_model.hpp"

using namespace velunor::bodies::atmosphere::nrlmsise;

namespace {

// The density at a local solar time (hours) on the Greenwich meridian, where UT is local time.
double density(double height, double flux, double lst) {
    ModelInput in;
    in.doy = 80.0;
    in.sec = lst * 3600.0;
    in.alt = height;
    in.g_lat = 0.0;
    in.g_long = 0.0;
    in.lst = lst;
    in.f107a = flux;
    in.f107 = flux;
    in.ap = 4.0;
    in.ap_a.fill(4.0);
    return gtd7d(in, kApHistorySwitches).d[5] * 1000.0;
}

// The extreme (sign +1 maximum, -1 minimum) over [0, 24) h: the best point of a 0.05 h grid,
// refined by golden-section search over the neighbouring grid steps.
double extreme(double height, double flux, double sign) {
    constexpr int kSteps = 480;
    constexpr double kStep = 24.0 / kSteps;
    int best = 0;
    double best_value = sign * density(height, flux, 0.0);
    for (int i = 1; i < kSteps; ++i) {
        const double v = sign * density(height, flux, i * kStep);
        if (v > best_value) {
            best_value = v;
            best = i;
        }
    }
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = (best - 1) * kStep;
    double b = (best + 1) * kStep;
    const auto f = [&](double t) { return sign * density(height, flux, std::fmod(t + 24.0, 24.0)); };
    double c = b - g * (b - a);
    double d = a + g * (b - a);
    for (int it = 0; it < 60; ++it) {
        if (f(c) > f(d)) {
            b = d;
        } else {
            a = c;
        }
        c = b - g * (b - a);
        d = a + g * (b - a);
    }
    return std::max(best_value, f((a + b) / 2.0)) * sign;
}

}  // namespace

int main() {
    std::vector<int> heights = {100};
    for (int h = 120; h < 300; h += 10) heights.push_back(h);
    for (int h = 300; h < 800; h += 20) heights.push_back(h);
    for (int h : {800, 840, 880, 920, 960, 1000}) heights.push_back(h);
    for (int h : heights) {
        for (int flux = 75; flux <= 225; flux += 25) {
            std::printf("%d %d %.17g %.17g\n", h, flux, extreme(h, flux, -1.0), extreme(h, flux, 1.0));
        }
    }
}
