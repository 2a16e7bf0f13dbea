"""NaN in the float arguments of the functions and methods of velunor.math, frames, time, elements,
data and bodies: a pure computation carries it into its result (NaN out), a function that cannot
mean anything with it (a threshold, a bound, a yes-or-no question) refuses it by name. No NaN
argument may give a finite answer."""

import math

import pytest

from velunor import bodies, data, elements, frames
from velunor import math as vm
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.time import ModifiedJulianDate, TimeSpan

NAN = math.nan
INF = math.inf
V = elements.CartesianVector
EPOCH = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
EOP_EPOCH = ModifiedJulianDate(57750, 0, TimeSystem.UTC)  # inside the Earth-orientation excerpt of the tests
SITE = elements.GeodeticPosition(0.5, -1.4, 0.01)


def nan_vector():
    """A vector whose x is NaN, made by the library's own arithmetic (inf + -inf) rather than by
    the constructor."""
    big = V(1e308, 0.0, 0.0) + V(1e308, 0.0, 0.0)
    return big + (-big)


def floats(value):
    if isinstance(value, float):
        yield value
    elif isinstance(value, (list, tuple)):
        for item in value:
            yield from floats(item)
    elif isinstance(value, V):
        yield from (value.x, value.y, value.z)


def space_weather_fields():
    return data.VeluNorData.space_weather.at(ModifiedJulianDate(61105, 0, TimeSystem.UTC))


# (call, how many of the result's floats must be NaN: "all" or "some"). Every row either gave a
# finite answer before (a NaN that vanished into a clamp, a node hit, an empty-atmosphere or
# umbra zero, a selection) or pins a documented carry-through of its family.
CARRIED = {
    # velunor.math
    "median NaN last": (lambda: vm.median([1.0, 2.0, NAN]), "all"),
    "median NaN first of two": (lambda: vm.median([NAN, 1.0]), "all"),
    "median NaN of four": (lambda: vm.median([3.0, 1.0, 2.0, NAN]), "all"),
    "eval_chebyshev constant at NaN": (lambda: vm.eval_chebyshev([2.5], NAN), "all"),
    "eval_chebyshev empty at NaN": (lambda: vm.eval_chebyshev([], NAN), "all"),
    "fit_chebyshev degree 0, NaN abscissa": (lambda: vm.fit_chebyshev([0.1, NAN, 0.9], [2.0, 4.0, 9.0], 0), "all"),
    "fit_chebyshev_multi degree 0, NaN abscissa": (
        lambda: vm.fit_chebyshev_multi([NAN, 0.4, 0.9], [[2.0, 4.0, 9.0], [1.0, 1.0, 1.0]], 0), "all"),
    "barycentric at a node, NaN weight": (
        lambda: vm.get_4pt_barycentric_coefficients(2.0, (0.0, 1.0, 2.0, 3.0), (NAN, 1.0, 1.0, 1.0)), "all"),
    "barycentric at a node, NaN node": (
        lambda: vm.get_4pt_barycentric_coefficients(1.0, (0.0, 1.0, 2.0, NAN), (1.0, 1.0, 1.0, 1.0)), "all"),
    "wrap_angle": (lambda: vm.wrap_angle(NAN), "all"),
    "safe_acos": (lambda: vm.safe_acos(NAN), "all"),
    "mean": (lambda: vm.mean([1.0, NAN]), "all"),
    "linear_regression": (lambda: vm.linear_regression([1.0, 2.0, NAN], [1.0, 2.0, 3.0]), "all"),
    # velunor.frames
    "x rotation": (lambda: frames.get_x_rotation_matrix(NAN), "some"),
    "fw2m": (lambda: frames.fw2m(NAN, 0.1, 0.2, 0.4), "some"),
    "polar motion": (lambda: frames.get_polar_motion_matrix(NAN, 0.0, 0.0), "some"),
    # velunor.elements
    "mean motion from axis": (lambda: elements.mean_motion_from_semi_major_axis(NAN, 398600.4418), "all"),
    "kozai to brouwer": (lambda: elements.kozai_to_brouwer(0.001, NAN, 15.0), "all"),
    "vector distance": (lambda: V(1.0, 2.0, 3.0).distance(nan_vector()), "all"),
    # velunor.time: the day of year does not depend on the longitude; the local solar time does
    "local solar time": (lambda: EPOCH.doy_and_local_solar_time(NAN)[1], "all"),
    # velunor.data
    "ap_for_utc_hour": (lambda: space_weather_fields().ap_for_utc_hour(NAN), "all"),
    # velunor.bodies
    "JB2008 density": (lambda: bodies.AtmosphereModel.jacchia_bowman_2008().density(NAN), "all"),
    "NRLMSISE-00 density": (lambda: bodies.AtmosphereModel.nrlmsise00().density(NAN), "all"),
    "drag at rest, NaN altitude": (
        lambda: bodies.AtmosphereModel.exponential().drag_acceleration(NAN, V(0.0, 0.0, 0.0), 2.2, 0.01), "all"),
    "drag at rest, NaN cd": (
        lambda: bodies.AtmosphereModel.exponential().drag_acceleration(400.0, V(0.0, 0.0, 0.0), NAN, 0.01), "all"),
    "drag above the atmosphere, NaN area": (
        lambda: bodies.AtmosphereModel.exponential().drag_acceleration(5000.0, V(7.0, 0.0, 0.0), 2.2, NAN), "all"),
    "srp in the umbra, NaN cr": (
        lambda: bodies.Sun.get_srp_acceleration(V(-7000.0, 0.0, 0.0), V(1.5e8, 0.0, 0.0), NAN, 0.01), "all"),
    "srp in the umbra, NaN area": (
        lambda: bodies.Sun.get_srp_acceleration_with_shadow(V(-7000.0, 0.0, 0.0), V(1.5e8, 0.0, 0.0), 1.2, NAN,
                                                            True), "all"),
    "vismag to range": (lambda: bodies.normalize_vismag_to_range(5.0, NAN, 1000.0), "all"),
}


@pytest.mark.parametrize("name", list(CARRIED))
def test_nan_is_carried_into_the_result(name):
    call, how = CARRIED[name]
    values = list(floats(call()))
    assert values, name
    flags = [math.isnan(v) for v in values]
    assert all(flags) if how == "all" else any(flags), (name, values)


def terrasar_x():
    return bodies.Satellite.from_tle(elements.TLE(
        "1 31698U 07026A   26150.34141933  .00001204  00000+0  60517-4 0  9993",
        "2 31698  97.4458 158.3023 0001860 101.5968 258.5476 15.19152389 50515", "TERRASAR-X"))


def refusing_stability(method, *args):
    return lambda: getattr(bodies.Satellite(), method)([], *args)


# (call, exact message of the ValueError).
REFUSED = {
    "is_land latitude": (lambda: elements.is_land(NAN, 0.0), "latitude must be finite; got NaN"),
    "is_land longitude": (lambda: elements.is_land(0.1, NAN), "longitude must be finite; got NaN"),
    "GeodeticGrid.is_land latitude": (lambda: elements.GeodeticGrid.is_land(NAN, 0.0),
                                      "latitude must be finite; got NaN"),
    "GeodeticGrid.is_land longitude": (lambda: elements.GeodeticGrid.is_land(10.0, NAN),
                                       "longitude must be finite; got NaN"),
    "GeodeticGrid.regular": (lambda: elements.GeodeticGrid.regular(NAN, 10.0, 0.0, 10.0, 1.0),
                             "latitude_min must be finite; got NaN"),
    "GeodeticGrid.regular_land": (lambda: elements.GeodeticGrid.regular_land(0.0, 10.0, 0.0, NAN, 1.0),
                                  "longitude_max must be finite; got NaN"),
    "in_earth_shadow sun": (lambda: V(-7000.0, 0.0, 0.0).in_earth_shadow(nan_vector()),
                            "sun_position must be finite; got NaN"),
    "in_earth_shadow position": (lambda: nan_vector().in_earth_shadow(V(1.5e8, 0.0, 0.0)),
                                 "position must be finite; got NaN"),
    "contains_azimuth": (
        lambda: bodies.LaunchSite(elements.GeodeticPosition(0.5, -1.4, 0.01), 5.5, 0.5).contains_azimuth(NAN),
        "azimuth must be finite; got NaN"),
    # A satellite against itself meets at once with no velocity change, which a NaN gate admitted.
    "get_maneuver_event": (
        lambda: terrasar_x().get_maneuver_event(terrasar_x(), EPOCH, EPOCH + TimeSpan.from_seconds(600.0), 1.0, NAN),
        "velocity_threshold must be finite and >= 0 m/s; got NaN"),
    "get_maneuver_events": (
        lambda: bodies.Constellation().get_maneuver_events(bodies.Constellation(), EPOCH, EPOCH, 1.0, NAN),
        "velocity_threshold must be finite and >= 0 m/s; got NaN"),
    "field-of-view half-angle": (
        lambda: SITE.get_field_of_view_report(EOP_EPOCH, elements.TopocentricElements(1.0, 0.0), NAN,
                                              bodies.Constellation(), ReferenceFrame.TEME),
        "angular_threshold must be >= 0 rad (float('inf') allowed); got NaN"),
    "waypoint accepts": (
        lambda: elements.RelativeWaypointTarget(V(1.0, 0.0, 0.0)).accepts(
            elements.CartesianState(EOP_EPOCH, ReferenceFrame.TEME, nan_vector(), None)),
        "state.position must be finite; got NaN"),
    "constellation placement bonus": (
        lambda: bodies.Constellation().optimize_sensor_locations(
            [bodies.Sensor()], [SITE], EOP_EPOCH, EOP_EPOCH + TimeSpan.from_seconds(600.0),
            TimeSpan.from_seconds(60.0), co_detection_bonus=NAN),
        "co_detection_bonus must be finite; got NaN"),
    "satellite placement bonus": (
        lambda: terrasar_x().optimize_sensor_locations(
            [bodies.Sensor()], [SITE], EPOCH, EPOCH + TimeSpan.from_seconds(600.0), TimeSpan.from_seconds(60.0),
            co_detection_bonus=NAN),
        "co_detection_bonus must be finite; got NaN"),
    "string length min_period": (refusing_stability("characterize_stability", NAN, 1200.0),
                                 "min_period must be finite; got NaN"),
    "string length threshold": (refusing_stability("characterize_stability", 300.0, 1200.0, 0.001, NAN),
                                "threshold_odds_ratio must be finite; got NaN"),
    "Gregory-Loredo max_period": (refusing_stability("characterize_stability_gregory_loredo", 300.0, NAN),
                                  "max_period must be finite; got NaN"),
    # An infinite longest period never ended the Gregory-Loredo period grid.
    "Gregory-Loredo infinite max_period": (refusing_stability("characterize_stability_gregory_loredo", 300.0, INF),
                                           "max_period must be finite; got inf"),
    "quasi-periodic resolution": (
        refusing_stability("characterize_stability_quasi_periodic_gp", 300.0, 1200.0, NAN),
        "max_fractional_error must be finite; got NaN"),
    "quasi-periodic threshold": (
        refusing_stability("characterize_stability_quasi_periodic_gp", 300.0, 1200.0, 0.01, NAN),
        "log_odds_threshold must be finite; got NaN"),
}


@pytest.mark.parametrize("name", list(REFUSED))
def test_nan_is_refused_by_name(name):
    call, message = REFUSED[name]
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


@pytest.mark.parametrize("call, phrase", [
    (vm.median, "A NaN sample gives NaN."),
    (vm.wrap_angle, "A NaN argument gives NaN in the result."),
    (frames.get_x_rotation_matrix, "A NaN argument gives NaN in the result."),
    (frames.TEME.to_pef, "A NaN component gives NaN in the result."),
    (bodies.acceleration_zonal, "A NaN argument gives NaN in the result."),
    (elements.mean_motion_from_semi_major_axis, "A NaN argument gives NaN in the result."),
    (vm.eval_chebyshev, "NaN when ``x`` is NaN"),
    (vm.get_4pt_barycentric_coefficients, "gives NaN coefficients"),
    (bodies.AtmosphereModel.drag_acceleration, "A NaN argument gives a NaN vector."),
    (bodies.Sun.get_srp_acceleration, "A NaN argument gives a NaN vector."),
    (data.SpaceWeatherFields.ap_for_utc_hour, "NaN for a NaN hour"),
    (elements.is_land, "ValueError: if latitude or longitude is not finite."),
    (bodies.LaunchSite.contains_azimuth, "ValueError: if azimuth is not finite."),
])
def test_docs_say_what_nan_does(call, phrase):
    assert phrase in " ".join(call.__doc__.split())
