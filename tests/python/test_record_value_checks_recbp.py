"""Sensor gates, calibration limits, steering, manoeuvre and relative-motion records refuse values
outside their meaning where they enter (constructor, setter, `with_` builder) with a ValueError
naming the argument, and store nothing; the values their docs give a meaning (+inf for "no limit",
a signed offset, a negative fitted coefficient) are kept."""

import math

import pytest

from velunor.bodies import (ConfusableCluster, ManeuverLimits, Satellite, SensorCalibrationLimits, SensorConstraints,
                            SensorSteeringConstraints, Thruster)
from velunor.elements import CartesianState, CartesianVector, RelativeWaypointTarget
from carried_vectors import carried_vector
from velunor.enums import ManeuverObjective, OrbitRegime, ReferenceFrame, TimeSystem
from velunor.propagation import (BurnScheduleSearch, ClohessyWiltshireModel, DriftOrbit, DriftParameters,
                                 IntegratorSettings, Maneuver, NMCParameters, PerchParameters, RPOConstraints,
                                 RPODispersion)
from velunor.enums import PerformancePriority
from velunor.time import ModifiedJulianDate, TimeSpan

NAN, INF = math.nan, math.inf
EPOCH = ModifiedJulianDate(61000, 0, TimeSystem.UTC)
X = CartesianVector(1.0, 0.0, 0.0)


def pi_angle(name, value):
    return f"{name} must be finite and within [0, pi] rad; got {value}"


def non_negative(name, value):
    return f"{name} must be finite and >= 0; got {value}"


def positive(name, value):
    return f"{name} must be finite and > 0; got {value}"


def finite(name, value):
    return f"{name} must be finite; got {value}"


def search():
    initial = CartesianState(EPOCH, ReferenceFrame.RIC, CartesianVector(0.3, -2.0, 0.2),
                             CartesianVector(0.0, 0.0004, -0.0001))
    return BurnScheduleSearch(ClohessyWiltshireModel(0.0011), initial,
                              RelativeWaypointTarget(CartesianVector(0.0, -0.2, 0.0)), ManeuverObjective.MINIMUM_TIME,
                              EPOCH + TimeSpan.from_seconds(2400.0))


# (call that builds a record, exact refusal text)
CONSTRUCTORS = [
    (lambda: SensorConstraints(minimum_sun_angle=-1.0), pi_angle("minimum_sun_angle", "-1")),
    (lambda: SensorConstraints(minimum_earth_angle=INF), pi_angle("minimum_earth_angle", "inf")),
    (lambda: SensorConstraints(minimum_moon_angle=3.5), pi_angle("minimum_moon_angle", "3.5")),
    (lambda: SensorConstraints(minimum_moon_angle=NAN, maximum_range=NAN), pi_angle("minimum_moon_angle", "NaN")),
    (lambda: SensorSteeringConstraints(settle_time=INF), non_negative("settle_time", "inf")),
    (lambda: SensorSteeringConstraints(1.0, 0.0, -1.0), non_negative("setup_time", "-1")),
    (lambda: SensorCalibrationLimits(minimum_angular_noise=INF), non_negative("minimum_angular_noise", "inf")),
    (lambda: ManeuverLimits(INF, INF, INF), non_negative("minimum_burn_spacing", "inf")),
    (lambda: ManeuverLimits.unlimited().with_minimum_burn_spacing(NAN), non_negative("minimum_burn_spacing", "NaN")),
    (lambda: ConfusableCluster(OrbitRegime.LEO, 3, NAN), finite("mean_anomaly_offset", "NaN")),
    (lambda: ConfusableCluster(OrbitRegime.LEO, 3, -INF), finite("mean_anomaly_offset", "-inf")),
    (lambda: Maneuver(EPOCH, X, ReferenceFrame.TEME, 0.0), positive("magnitude", "0")),
    (lambda: Maneuver(EPOCH, X, ReferenceFrame.TEME, -1.0), positive("magnitude", "-1")),
    (lambda: Maneuver(EPOCH, X, ReferenceFrame.TEME, NAN), positive("magnitude", "NaN")),
    (lambda: Maneuver(EPOCH, X, ReferenceFrame.TEME, INF), positive("magnitude", "inf")),
    (lambda: NMCParameters(6.0).with_in_plane_phase(NAN), finite("in_plane_phase", "NaN")),
    (lambda: NMCParameters(6.0).with_cross_track(-1.0, 0.0), non_negative("cross_track_amplitude", "-1")),
    (lambda: NMCParameters(6.0).with_cross_track(1.0, INF), finite("cross_track_phase", "inf")),
    (lambda: NMCParameters(6.0).with_cross_track_in_quadrature(NAN), non_negative("cross_track_amplitude", "NaN")),
    (lambda: NMCParameters(6.0).with_in_track_center_offset(INF), finite("in_track_center_offset", "inf")),
    (lambda: search().with_propulsion(Thruster("main", 20.0, 220.0), -1.0), non_negative("vehicle_mass", "-1")),
    (lambda: search().with_propulsion(Thruster("main", 20.0, 220.0), NAN), non_negative("vehicle_mass", "NaN")),
    (lambda: search().with_arrival_tolerance(INF), non_negative("arrival_tolerance", "inf")),
]


@pytest.mark.parametrize("build, text", CONSTRUCTORS)
def test_constructors_and_builders_refuse_values_outside_their_meaning(build, text):
    with pytest.raises(ValueError) as raised:
        build()
    assert str(raised.value) == text


# (record factory, property, refused value, exact text); the property keeps its value.
SETTERS = [
    (SensorConstraints, "minimum_sun_angle", -1.0, pi_angle("minimum_sun_angle", "-1")),
    (SensorConstraints, "minimum_earth_angle", INF, pi_angle("minimum_earth_angle", "inf")),
    (SensorConstraints, "minimum_moon_angle", NAN, pi_angle("minimum_moon_angle", "NaN")),
    (SensorSteeringConstraints, "settle_time", INF, non_negative("settle_time", "inf")),
    (SensorSteeringConstraints, "setup_time", INF, non_negative("setup_time", "inf")),
    (SensorCalibrationLimits, "minimum_tdoa_noise", INF, non_negative("minimum_tdoa_noise", "inf")),
    (SensorCalibrationLimits, "maximum_fdoa_noise", -1.0,
     "maximum_fdoa_noise must be >= 0 (float('inf') allowed); got -1"),
    (SensorCalibrationLimits.antenna, "minimum_range_noise", -INF, non_negative("minimum_range_noise", "-inf")),
    (lambda: IntegratorSettings(PerformancePriority.Balanced), "step_size", INF, finite("step_size", "inf")),
    (Satellite, "drag_coefficient", NAN, finite("drag_coefficient", "NaN")),
    (Satellite, "srp_coefficient", INF, finite("srp_coefficient", "inf")),
]


@pytest.mark.parametrize("make, name, value, text", SETTERS)
def test_setters_refuse_and_keep_the_old_value(make, name, value, text):
    record = make()
    before = getattr(record, name)
    with pytest.raises(ValueError) as raised:
        setattr(record, name, value)
    assert str(raised.value) == text
    assert getattr(record, name) == before or (before is None and getattr(record, name) is None)


# (call, attribute, value it reads back): the values the docs give a meaning are kept.
ACCEPTED = [
    (lambda: SensorConstraints(maximum_target_angle=INF), "maximum_target_angle", INF),  # gates nothing
    (lambda: SensorConstraints(maximum_range=INF), "maximum_range", INF),  # no limit
    (lambda: SensorConstraints(minimum_earth_angle=math.pi), "minimum_earth_angle", math.pi),
    (lambda: SensorSteeringConstraints(slew_rate=INF), "slew_rate", INF),  # repoints at once
    (lambda: SensorCalibrationLimits(maximum_angular_noise=INF), "maximum_angular_noise", INF),  # no bound
    # A floor above its ceiling is kept: clamping ends every noise at the ceiling.
    (lambda: SensorCalibrationLimits(minimum_range_noise=5.0, maximum_range_noise=1.0), "minimum_range_noise", 5.0),
    (lambda: ManeuverLimits(INF, INF, 0.0), "max_burn_duration", INF),  # no limit
    (lambda: RPODispersion(None, -0.02), "execution_fraction", 0.02),  # a sigma: the sign is dropped
    (lambda: ConfusableCluster(OrbitRegime.LEO, 3, -7.0), "mean_anomaly_offset", -7.0),  # an angle wraps
    (lambda: DriftParameters(-1.0, 0.5, 2.0), "radial_offset", -1.0),  # below the target
    (lambda: PerchParameters(-1.0, TimeSpan.from_seconds(600.0)), "in_track_offset", -1.0),  # behind it
    (lambda: DriftOrbit(-1.0, -5.0), "in_track_gap", -5.0),
    (lambda: NMCParameters(6.0).with_in_track_center_offset(-8.0), "in_track_center_offset", -8.0),
]


@pytest.mark.parametrize("build, name, value", ACCEPTED)
def test_values_with_a_documented_meaning_are_kept(build, name, value):
    assert getattr(build(), name) == value


def test_rpo_gates_keep_inf_as_no_bound():
    gates = RPOConstraints()
    gates.maximum_range = INF
    gates.maximum_range_rate = INF
    assert (gates.maximum_range, gates.maximum_range_rate) == (INF, INF)


def tamro_elset(b_star, srp_coefficient):
    a = (398600.8 / (15.49496548 * 2 * math.pi / 86400) ** 2) ** (1 / 3)
    return {"id": "elset-1", "satellite_id": "iss", "satellite_name": "ISS (ZARYA)",
            "epoch": "2026-05-30T12:25:10.469Z", "type": "SGP4 with Kozai mean motion", "semi_major_axis": a,
            "inclination": 51.6337, "raan": 27.5746, "eccentricity": 0.0007245, "argument_of_perigee": 114.7080,
            "mean_anomaly": 245.4664, "mean_motion_dot": 0.00011776, "mean_motion_dot_dot": 0.0, "b_star": b_star,
            "ballistic_coefficient": 0.02, "srp_coefficient": srp_coefficient}


def test_negative_coefficients_the_library_reads_copy_back_through_the_setters():
    # An element set with a negative B* (common for objects pushed by radiation pressure) gives a
    # negative drag coefficient; the setters take what the library itself produces.
    read = Satellite.from_tamro_elset(tamro_elset(-0.0001, -0.01))
    assert read.drag_coefficient < 0.0 and read.srp_coefficient == -0.01
    copy = Satellite()
    copy.drag_coefficient, copy.srp_coefficient = read.drag_coefficient, read.srp_coefficient
    assert (copy.drag_coefficient, copy.srp_coefficient) == (read.drag_coefficient, read.srp_coefficient)


CORRECTOR = """
import json, math
from velunor.bodies import Satellite
from velunor.elements import CartesianState, CartesianVector, RelativeWaypointTarget
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.propagation import ClohessyWiltshireModel, ManeuverPlanAssembler, ManeuverPlanCorrector
from velunor.time import ModifiedJulianDate, TimeSpan

t0 = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
at = lambda s: t0 + TimeSpan.from_seconds(s)
speed = math.sqrt(398600.4415 / 7078.0)
chief = Satellite().with_cartesian_state(CartesianState(t0, ReferenceFrame.TEME, CartesianVector(7078.0, 0.0, 0.0),
                                                        CartesianVector(0.0, speed, 0.0)))
chaser = Satellite().with_cartesian_state(CartesianState(t0, ReferenceFrame.TEME, CartesianVector(7078.4, 4.0, 0.0),
                                                         CartesianVector(0.0, speed, 0.0)))
initial = CartesianState(t0, ReferenceFrame.RIC, CartesianVector(0.4, -4.0, 0.0), CartesianVector(0.0, 0.0, 0.0))
assembler = ManeuverPlanAssembler(ClohessyWiltshireModel(math.sqrt(398600.4415 / 7078.0 ** 3)), initial,
                                  [at(0.0), at(600.0)], RelativeWaypointTarget(CartesianVector(0.0, -0.5, 0.0)),
                                  at(1200.0))
corrector = ManeuverPlanCorrector(assembler, chaser, chief)
found = {"kept": repr(corrector.with_execution_error_fraction(-0.01))}
for value in (math.nan, math.inf):
    try:
        corrector.with_execution_error_fraction(value)
        found[str(value)] = "accepted"
    except ValueError as error:
        found[str(value)] = str(error)
print(json.dumps(found))
"""


def test_a_corrector_refuses_an_execution_fraction_that_is_not_finite(tmp_path):
    from child_process import DATA, data_directory, run_json_child
    fit_data = DATA / "uct" / "fit_data"
    directory = data_directory(tmp_path, [fit_data / name for name in ("finals.1980", "finals.2000", "tai-utc.dat",
                                                                       "sun.441", "moon.441")])
    found = run_json_child(CORRECTOR, directory)
    assert found["nan"] == finite("execution_fraction", "NaN")
    assert found["inf"] == finite("execution_fraction", "inf")
    assert found["kept"].startswith("ManeuverPlanCorrector(")


@pytest.mark.parametrize("model", ["exponential", "nrlmsise00", "harris_priester", "jacchia_bowman_2008"])
def test_atmosphere_functions_carry_nan_through(model):
    from velunor.bodies import AtmosphereModel
    atmosphere = getattr(AtmosphereModel, model)()
    assert math.isnan(atmosphere.density(NAN))
    moving, still = CartesianVector(7.0, 0.0, 0.0), CartesianVector(0.0, 0.0, 0.0)
    # Above every model's top and at rest the answer used to be an exact zero whatever the NaN.
    for altitude, velocity, cd, ratio in [(NAN, moving, 2.2, 0.01), (3000.0, moving, NAN, 0.01),
                                          (400.0, still, 2.2, NAN), (400.0, carried_vector(NAN, 0.0, 0.0), 2.2, 0.01)]:
        assert all(math.isnan(c) for c in atmosphere.drag_acceleration(altitude, velocity, cd, ratio).as_tuple())
    assert atmosphere.drag_acceleration(3000.0, moving, 2.2, 0.01).as_tuple() == (0.0, 0.0, 0.0)
