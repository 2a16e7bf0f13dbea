"""The element, frame, math and time records refuse, where a value enters them, NaN, infinities and
values outside their meaning (a negative range or eccentricity, a declination beyond pi/2, an
inclination beyond pi, a semi-major axis whose sign does not go with the eccentricity), naming the
value; what their docs give a meaning (None for an absent value, a hyperbolic orbit) is kept."""

import math

import pytest

from velunor.elements import (AdmissibleRegion, ARBounds, BoreToBodyAngles, CartesianState, CartesianVector,
                              EquinoctialElements, EquinoctialState, GeodeticPosition, HorizonElements, Hypothesis,
                              InjectionTarget, KeplerianElements, OrbitPlotState, RelativeVelocityConstraint,
                              RelativeWaypointTarget, SphericalVector, TopocentricElements, TrackletFit)
from velunor.enums import CovarianceType, ReferenceFrame, TimeSystem, TrackletModality
from velunor.estimation import CovarianceMatrix
from velunor.math import HermiteEndpoint
from velunor.time import ModifiedJulianDate

NAN, INF = math.nan, math.inf
MU = 398600.4418
EPOCH = ModifiedJulianDate(60000, 0, TimeSystem.UTC)
TEME = ReferenceFrame.TEME
STATE = CartesianState(EPOCH, TEME, CartesianVector(7000.0, 0.0, 0.0), CartesianVector(0.0, 7.5, 0.0))
COVARIANCE = CovarianceMatrix([1.0, 2.0, 3.0, 0.1, 0.2, 0.3], CovarianceType.Inertial(TEME))


def finite(name, value):
    return f"{name} must be finite; got {value}"


def non_negative(name, value):
    return f"{name} must be finite and >= 0; got {value}"


def positive(name, value):
    return f"{name} must be finite and > 0; got {value}"


def half_pi(name, value):
    return f"{name} must be finite and within [-pi/2, pi/2] rad; got {value}"


def within_pi(name, value):
    return f"{name} must be finite and within [0, pi] rad; got {value}"


def orbit(name, a, e):
    return (f"semi_major_axis and {name} must describe an orbit (semi_major_axis > 0 with eccentricity < 1, "
            f"or semi_major_axis < 0 with eccentricity > 1); got semi_major_axis={a}, eccentricity={e}")


def closed_orbit(a, e):
    return (f"semi_major_axis and eccentricity must describe a closed orbit (semi_major_axis > 0 with eccentricity "
            f"< 1); got semi_major_axis={a}, eccentricity={e}")


def kepler(**changes):
    values = dict(semi_major_axis=7000.0, eccentricity=0.01, inclination=0.9, ascending_node=1.0,
                  argument_of_periapsis=2.0, mean_anomaly=3.0)
    values.update(changes)
    return KeplerianElements(**values)


def topocentric():
    return TopocentricElements(1.0, 0.5)


def fit(angles=(1.0, 0.5), rates=(1e-4, -1e-4), range_=None):
    return TrackletFit(TrackletModality.OpticalAngles, EPOCH, angles, rates, range_, STATE)


def plot_state(orbital=(7000.0, 0.01, 0.9, 1.0), radii=(7000.0, 7070.0, 6930.0)):
    return OrbitPlotState(EPOCH, GeodeticPosition(0.1, 0.2, 600.0), orbital, radii)


# (call that builds a record, exact refusal text)
CONSTRUCTORS = [
    (lambda: CartesianVector(NAN, 0.0, 0.0), finite("x", "NaN")),
    (lambda: CartesianVector(0.0, INF, 0.0), finite("y", "inf")),
    (lambda: CartesianVector(0.0, 0.0, -INF), finite("z", "-inf")),
    (lambda: kepler(semi_major_axis=NAN), finite("semi_major_axis", "NaN")),
    (lambda: kepler(eccentricity=-1.0), non_negative("eccentricity", "-1")),
    (lambda: kepler(eccentricity=INF), non_negative("eccentricity", "inf")),
    (lambda: kepler(inclination=-0.1), within_pi("inclination", "-0.1")),
    (lambda: kepler(inclination=4.0), within_pi("inclination", "4")),
    (lambda: kepler(ascending_node=INF), finite("ascending_node", "inf")),
    (lambda: kepler(argument_of_periapsis=NAN), finite("argument_of_periapsis", "NaN")),
    (lambda: kepler(mean_anomaly=-INF), finite("mean_anomaly", "-inf")),
    (lambda: kepler(eccentricity=1.0), orbit("eccentricity", "7000", "1")),
    (lambda: kepler(eccentricity=1.2), orbit("eccentricity", "7000", "1.2")),
    (lambda: kepler(semi_major_axis=-7000.0), orbit("eccentricity", "-7000", "0.01")),
    (lambda: kepler(semi_major_axis=0.0), orbit("eccentricity", "0", "0.01")),
    (lambda: EquinoctialElements(NAN, 0.0, 0.0, 0.0, 0.0, 0.0), finite("semi_major_axis", "NaN")),
    (lambda: EquinoctialElements(7000.0, INF, 0.0, 0.0, 0.0, 0.0), finite("af", "inf")),
    (lambda: EquinoctialElements(7000.0, 0.0, NAN, 0.0, 0.0, 0.0), finite("ag", "NaN")),
    (lambda: EquinoctialElements(7000.0, 0.0, 0.0, INF, 0.0, 0.0), finite("chi", "inf")),
    (lambda: EquinoctialElements(7000.0, 0.0, 0.0, 0.0, NAN, 0.0), finite("psi", "NaN")),
    (lambda: EquinoctialElements(7000.0, 0.0, 0.0, 0.0, 0.0, INF), finite("mean_longitude", "inf")),
    (lambda: EquinoctialElements(7000.0, 0.6, 0.8, 0.0, 0.0, 0.0), orbit("hypot(af, ag)", "7000", "1")),
    (lambda: EquinoctialElements(-7000.0, 0.1, 0.0, 0.0, 0.0, 0.0), orbit("hypot(af, ag)", "-7000", "0.1")),
    (lambda: EquinoctialState(EPOCH, EquinoctialElements(7000.0, 0.0, 0.0, 0.0, 0.0, 0.0), -1.0),
     positive("mu", "-1")),
    (lambda: EquinoctialState(EPOCH, EquinoctialElements(7000.0, 0.0, 0.0, 0.0, 0.0, 0.0), NAN),
     positive("mu", "NaN")),
    (lambda: SphericalVector(-1.0, 0.0, 0.0), non_negative("range", "-1")),
    (lambda: SphericalVector(1.0, INF, 0.0), finite("right_ascension", "inf")),
    (lambda: SphericalVector(1.0, 0.0, NAN), half_pi("declination", "NaN")),
    (lambda: SphericalVector(1.0, 0.0, 2.0), half_pi("declination", "2")),
    (lambda: TopocentricElements(NAN, 0.0), finite("right_ascension", "NaN")),
    (lambda: TopocentricElements(0.0, -2.0), half_pi("declination", "-2")),
    (lambda: topocentric().with_range(-1.0), non_negative("range", "-1")),
    (lambda: topocentric().with_range_rate(INF), finite("range_rate", "inf")),
    (lambda: topocentric().with_right_ascension_rate(NAN), finite("right_ascension_rate", "NaN")),
    (lambda: topocentric().with_declination_rate(-INF), finite("declination_rate", "-inf")),
    (lambda: HorizonElements(INF, 0.0), finite("azimuth", "inf")),
    (lambda: HorizonElements(0.0, NAN), half_pi("elevation", "NaN")),
    (lambda: HorizonElements(0.0, 1.6), half_pi("elevation", "1.6")),
    (lambda: HorizonElements(0.0, 0.1).with_range(NAN), non_negative("range", "NaN")),
    (lambda: HorizonElements(0.0, 0.1).with_range_rate(NAN), finite("range_rate", "NaN")),
    (lambda: HorizonElements(0.0, 0.1).with_azimuth_rate(INF), finite("azimuth_rate", "inf")),
    (lambda: HorizonElements(0.0, 0.1).with_elevation_rate(NAN), finite("elevation_rate", "NaN")),
    (lambda: BoreToBodyAngles(-1.0, 1.0, 1.0), within_pi("earth_angle", "-1")),
    (lambda: BoreToBodyAngles(0.0, INF, 1.0), within_pi("sun_angle", "inf")),
    (lambda: BoreToBodyAngles(0.0, 1.0, NAN), within_pi("moon_angle", "NaN")),
    (lambda: BoreToBodyAngles(0.0, 1.0, 3.2), within_pi("moon_angle", "3.2")),
    (lambda: ARBounds(-1.0, 50000.0, 0.9), non_negative("perigee_altitude_min", "-1")),
    (lambda: ARBounds(150.0, -1.0, 0.9), positive("apogee_altitude_max", "-1")),
    (lambda: ARBounds(150.0, INF, 0.9), positive("apogee_altitude_max", "inf")),
    (lambda: ARBounds(500.0, 200.0, 0.9), "apogee_altitude_max must be >= perigee_altitude_min; got 200 < 500"),
    (lambda: ARBounds(150.0, 50000.0, -1.0), "eccentricity_max must be finite and within [0, 1]; got -1"),
    (lambda: ARBounds(150.0, 50000.0, 1.5), "eccentricity_max must be finite and within [0, 1]; got 1.5"),
    (lambda: ARBounds(150.0, 50000.0, 0.9, -1.0), positive("curvature_k_sigma", "-1")),
    (lambda: ARBounds(150.0, 50000.0, 0.9, NAN), positive("curvature_k_sigma", "NaN")),
    (lambda: AdmissibleRegion(EPOCH, ARBounds.default(), [(1.0, 0.0, 1.0), (-1.0, 0.0, 1.0)]),
     non_negative("particle range", "-1")),
    (lambda: AdmissibleRegion(EPOCH, ARBounds.default(), [(1.0, INF, 1.0)]), finite("particle range rate", "inf")),
    (lambda: AdmissibleRegion(EPOCH, ARBounds.default(), [(1.0, 0.0, NAN)]), non_negative("particle weight", "NaN")),
    (lambda: fit(angles=(INF, 0.0)), finite("right_ascension", "inf")),
    (lambda: fit(angles=(0.0, 3.0)), half_pi("declination", "3")),
    (lambda: fit(rates=(0.0, NAN)), finite("angle_rates", "NaN")),
    (lambda: fit(range_=(-1.0, 0.0)), non_negative("range", "-1")),
    (lambda: fit(range_=(1000.0, INF)), finite("range rate", "inf")),
    (lambda: plot_state(orbital=(NAN, 0.01, 0.9, 1.0)), "orbital: " + finite("semi_major_axis", "NaN")),
    (lambda: plot_state(orbital=(7000.0, -0.5, 0.9, 1.0)), "orbital: " + non_negative("eccentricity", "-0.5")),
    (lambda: plot_state(orbital=(7000.0, 0.01, 4.0, 1.0)), "orbital: " + within_pi("inclination", "4")),
    # Only a closed orbit is a snapshot's: the text offers no hyperbolic pair, whatever a and e are.
    (lambda: plot_state(orbital=(-7000.0, 1.5, 0.9, 1.0)), "orbital: " + closed_orbit("-7000", "1.5")),
    (lambda: plot_state(orbital=(-7000.0, 0.1, 0.9, 1.0)), "orbital: " + closed_orbit("-7000", "0.1")),
    (lambda: plot_state(orbital=(7000.0, 1.0, 0.9, 1.0)), "orbital: " + closed_orbit("7000", "1")),
    (lambda: plot_state(radii=(7000.0, -1.0, 6930.0)), positive("radii", "-1")),
    (lambda: InjectionTarget.from_suspected(kepler(), 0.0), positive("mu", "0")),
    (lambda: InjectionTarget.from_suspected(kepler(), NAN), positive("mu", "NaN")),
    (lambda: RelativeWaypointTarget(CartesianVector(1.0, 0.0, 0.0)).with_position_tolerance(
        CartesianVector(0.1, 0.0, 0.1)), positive("position_tolerance", "0")),
    (lambda: RelativeVelocityConstraint(CartesianVector(0.0, 0.0, 0.0)).with_tolerance(
        CartesianVector(1e-4, -1e-4, 1e-4)), positive("tolerance", "-0.0001")),
    (lambda: HermiteEndpoint((0, 0, 0), (1, NAN, 1), (0, 0, 0)), finite("velocity", "NaN")),
    (lambda: HermiteEndpoint((INF, 0, 0), (1, 1, 1), (0, 0, 0)), finite("position", "inf")),
    (lambda: Hypothesis(EPOCH, STATE, COVARIANCE, -1.0), non_negative("weight", "-1")),
    (lambda: Hypothesis(EPOCH, STATE, COVARIANCE, NAN), non_negative("weight", "NaN")),
]


@pytest.mark.parametrize("build, text", CONSTRUCTORS)
def test_constructors_refuse_values_outside_their_meaning(build, text):
    with pytest.raises(ValueError) as raised:
        build()
    assert str(raised.value) == text


# Conversions take a gravitational parameter: finite and > 0 (a NaN one used to leave a finite
# inclination in the osculating elements).
@pytest.mark.parametrize("call, text", [
    (lambda: STATE.to_keplerian(NAN), positive("mu", "NaN")),
    (lambda: STATE.to_keplerian(-MU), positive("mu", f"{-MU!r}")),
    (lambda: STATE.get_period(0.0), positive("mu", "0")),
    (lambda: kepler().to_cartesian(EPOCH, TEME, INF), positive("mu", "inf")),
    (lambda: EquinoctialElements(7000.0, 0.0, 0.0, 0.0, 0.0, 0.0).to_cartesian(EPOCH, TEME, NAN),
     positive("mu", "NaN")),
])
def test_conversions_refuse_a_gravitational_parameter_that_is_not_positive(call, text):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == text


# (record, property, refused value, text); the property keeps its value.
SETTERS = [
    (topocentric, "range", -1.0, non_negative("range", "-1")),
    (topocentric, "range", NAN, non_negative("range", "NaN")),
    (topocentric, "range_rate", INF, finite("range_rate", "inf")),
    (topocentric, "right_ascension", NAN, finite("right_ascension", "NaN")),
    (topocentric, "declination", 1.6, half_pi("declination", "1.6")),
    (topocentric, "right_ascension_rate", -INF, finite("right_ascension_rate", "-inf")),
    (topocentric, "declination_rate", NAN, finite("declination_rate", "NaN")),
    (lambda: HorizonElements(0.5, 0.2), "range", -1.0, non_negative("range", "-1")),
    (lambda: HorizonElements(0.5, 0.2), "range_rate", NAN, finite("range_rate", "NaN")),
    (lambda: HorizonElements(0.5, 0.2), "azimuth", INF, finite("azimuth", "inf")),
    (lambda: HorizonElements(0.5, 0.2), "elevation", -2.0, half_pi("elevation", "-2")),
    (lambda: HorizonElements(0.5, 0.2), "azimuth_rate", NAN, finite("azimuth_rate", "NaN")),
    (lambda: HorizonElements(0.5, 0.2), "elevation_rate", INF, finite("elevation_rate", "inf")),
    (lambda: HermiteEndpoint((0, 0, 0), (1, 1, 1), (0, 0, 0)), "acceleration", (0.0, NAN, 0.0),
     finite("acceleration", "NaN")),
]


@pytest.mark.parametrize("build, name, value, text", SETTERS)
def test_setters_refuse_values_outside_their_meaning(build, name, value, text):
    record = build()
    before = getattr(record, name)
    with pytest.raises(ValueError) as raised:
        setattr(record, name, value)
    assert str(raised.value) == text
    assert getattr(record, name) == before


def test_values_with_a_meaning_are_kept():
    # A hyperbolic orbit: a < 0 with e > 1; the node and anomalies wrap any finite value.
    hyperbolic = KeplerianElements(-7000.0, 1.5, math.pi, -1.0, 100.0, -7.0)
    assert (hyperbolic.semi_major_axis, hyperbolic.eccentricity, hyperbolic.inclination) == (-7000.0, 1.5, math.pi)
    with pytest.raises(ValueError, match="^semi-major axis must be positive$"):
        hyperbolic.to_cartesian(EPOCH, TEME, MU)
    assert math.isnan(InjectionTarget.from_suspected(hyperbolic, MU).flight_path_angle)
    assert EquinoctialElements(-7000.0, 1.2, 0.9, 5.0, -5.0, 9.0).semi_major_axis == -7000.0
    # None clears an optional observable; zero range and the edges of the angle ranges pass.
    look = TopocentricElements(None, None).with_range(0.0)
    look.range = None
    look.declination = -math.pi / 2
    assert (look.range, look.declination) == (None, -math.pi / 2)
    assert BoreToBodyAngles(0.0, math.pi, 1.0).sun_angle == math.pi
    assert SphericalVector(0.0, -10.0, math.pi / 2).range == 0.0
    assert ARBounds(0.0, 1e-9, 1.0, None).curvature_k_sigma is None
    assert Hypothesis(EPOCH, STATE, COVARIANCE, 0.0).weight == 0.0


def test_arithmetic_carries_what_it_computes():
    # The constructor refuses a non-finite component; arithmetic on finite vectors may still
    # overflow, and the result says so rather than being refused.
    big = CartesianVector(1e308, 0.0, 0.0)
    total = big + big
    assert total.x == INF
    assert math.isnan((total - total).x)
    assert repr(total - total) == "CartesianVector(x=NaN, y=0, z=0)"


def _divert_config():
    from velunor.elements import DivertConfig
    return DivertConfig(ModifiedJulianDate(60000, 0, TimeSystem.UTC))


@pytest.mark.parametrize("build, text", [
    (lambda: __import__("velunor").elements.KickTrigger.Altitude(math.nan), "meters must be finite; got NaN"),
    (lambda: __import__("velunor").elements.KickTrigger.Time(math.inf), "seconds must be finite; got inf"),
    (lambda: __import__("velunor").elements.InjectionEnvelopeConfig().with_kick_angle_range(0.1, math.nan),
     "max must be finite; got NaN"),
    (lambda: __import__("velunor").elements.InjectionEnvelopeConfig().with_energy_range(-math.inf, 1.0),
     "min must be finite; got -inf"),
    (lambda: __import__("velunor").elements.InjectionEnvelopeConfig().with_perigee_altitude_floor(math.nan),
     "floor_km must be finite; got NaN"),
    (lambda: _divert_config().with_max_divert_angle(math.nan), "half_angle must be finite; got NaN"),
])
def test_ascent_triggers_and_sweep_builders_refuse_values_that_are_not_finite(build, text):
    with pytest.raises(ValueError) as info:
        build()
    assert str(info.value) == text


def test_finite_trigger_and_range_values_are_left_to_the_steering_and_the_sweep():
    from velunor.elements import InjectionEnvelopeConfig, KickTrigger
    assert KickTrigger.Altitude(-5.0).threshold == -5.0
    assert InjectionEnvelopeConfig().with_kick_angle_range(0.3, 0.1).kick_angle_range == (0.3, 0.1)
    assert _divert_config().with_max_divert_angle(4.0).max_divert_angle == 4.0
