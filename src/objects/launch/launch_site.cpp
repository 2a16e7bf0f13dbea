/*
 * Admits a pad and azimuth corridor only if they pass range checks, and tests headings against the
 * result. The factory returns the first failure as text, pad before corridor. The heading test
 * relies on both bounds lying in [0, 2π), as it reduces only the heading.
 */
#include "objects/launch/launch_site.hpp"

#include <cmath>
#include <utility>

#include "core/float_text.hpp"
#include "elements/cartesian.hpp"

namespace velunor::bodies {
namespace {

// NaN fails both comparisons and so counts as outside.
bool in_domain(double bound) noexcept { return bound >= 0.0 && bound < elements::kTwoPi; }

std::string outside_domain(const char* which, double bound) {
    std::string out = "launch-site corridor ";
    out += which;
    out += " azimuth ";
    core::append_float_display(out, bound);
    out += " is outside the domain [0, 2\u03c0)";
    return out;
}

// "launch-site <what> <value> <unit> is not finite and <bound>", as the vehicle's and the ascent's
// refusals read: a pad no ascent can start from (a NaN latitude flies nowhere and would screen as
// no intercepts at all).
std::string bad_pad(const char* what, double value, const char* condition) {
    std::string out = "launch-site ";
    out += what;
    out += ' ';
    core::append_float_display(out, value);
    out += condition;
    return out;
}

}  // namespace

Result<LaunchSite, std::string> LaunchSite::make(elements::GeodeticPosition position, double corridor_min,
                                                 double corridor_max) {
    constexpr double kHalfPi = 1.5707963267948966;
    // Negated so that NaN, for which the comparison is false, is refused too; an infinite latitude
    // exceeds π/2.
    if (!(std::fabs(position.latitude) <= kHalfPi)) {
        return Err{bad_pad("latitude", position.latitude, " rad is not finite and within [-pi/2, pi/2]")};
    }
    if (!std::isfinite(position.longitude)) return Err{bad_pad("longitude", position.longitude, " rad is not finite")};
    if (!std::isfinite(position.altitude)) return Err{bad_pad("altitude", position.altitude, " km is not finite")};
    if (!in_domain(corridor_min)) return Err{outside_domain("min", corridor_min)};
    if (!in_domain(corridor_max)) return Err{outside_domain("max", corridor_max)};
    return LaunchSite{std::move(position), corridor_min, corridor_max};
}

bool LaunchSite::contains_azimuth(double azimuth) const noexcept {
    if (!std::isfinite(azimuth)) return false;
    // fmod keeps the heading's sign: -0.5 stays -0.5 and becomes about 5.783 once 2π is added.
    double a = std::fmod(azimuth, elements::kTwoPi);
    if (a < 0.0) a += elements::kTwoPi;
    if (corridor_min <= corridor_max) return corridor_min <= a && a <= corridor_max;
    // Wrapped band, where one bound is enough: for min 6 and max 0.5, 6.1 and 0.2 pass while 3
    // fails both tests.
    return a >= corridor_min || a <= corridor_max;
}

std::string repr(const LaunchSite& site) {
    std::string out = "LaunchSite(corridor_min=";
    core::append_float_display(out, site.corridor_min);
    out += ", corridor_max=";
    core::append_float_display(out, site.corridor_max);
    out += ')';
    return out;
}

}  // namespace velunor::bodies
