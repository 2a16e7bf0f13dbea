/*
 * Runs three coordinates through the scalar checks one after another, so the first refusal is the
 * one the caller sees, and builds a site only when all three have passed.
 */
#include "elements/geodetic_checks.hpp"

#include <utility>

#include "core/value_checks.hpp"

namespace velunor::elements::geodetic {

Status<std::string> check_coordinates(double latitude, double longitude, double altitude) {
    if (auto checked = core::check_half_pi("latitude", latitude); !checked) return checked;
    if (auto checked = core::check_longitude_radians("longitude", longitude); !checked) return checked;
    return core::check_finite("altitude", altitude);
}

Status<std::string> check_site(const GeodeticPosition& site) {
    return check_coordinates(site.latitude, site.longitude, site.altitude);
}

Result<GeodeticPosition, std::string> make_checked(double latitude, double longitude, double altitude) {
    if (auto checked = check_coordinates(latitude, longitude, altitude); !checked) {
        return Err{std::move(checked).error()};
    }
    // Each success draws a fresh id, so two sites made from equal coordinates still differ in id.
    return GeodeticPosition::make(latitude, longitude, altitude);
}

}  // namespace velunor::elements::geodetic
