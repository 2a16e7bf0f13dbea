// A launch site: a pad on the WGS-84 ellipsoid and the closed band of launch azimuths (clockwise
// from true north) that range safety permits there. A band whose minimum exceeds its maximum wraps
// through north. The bounds are stored as given once they pass the domain check.
#pragma once

#include <string>

#include "core/result.hpp"
#include "elements/geodetic.hpp"

namespace velunor::bodies {

struct LaunchSite {
    elements::GeodeticPosition position;
    double corridor_min = 0.0;  // rad in [0, 2π)
    double corridor_max = 0.0;  // rad in [0, 2π)

    // The pad first: "launch-site latitude 2 rad is not finite and within [-pi/2, pi/2]",
    // "launch-site longitude inf rad is not finite", "launch-site altitude NaN km is not finite";
    // then each bound in [0, 2π), the minimum checked first: "launch-site corridor min azimuth 7
    // is outside the domain [0, 2π)" (or "max"). NaN fails every check.
    [[nodiscard]] static Result<LaunchSite, std::string> make(elements::GeodeticPosition position, double corridor_min,
                                                              double corridor_max);

    // Whether the heading, reduced into [0, 2π), lies in the closed corridor; a non-finite heading
    // never does.
    [[nodiscard]] bool contains_azimuth(double azimuth) const noexcept;

    bool operator==(const LaunchSite&) const = default;
};

// "LaunchSite(corridor_min=1, corridor_max=2.5)".
[[nodiscard]] std::string repr(const LaunchSite& site);

}  // namespace velunor::bodies
