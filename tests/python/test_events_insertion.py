"""insert_onto_orbit and its configuration and result classes.

The real check flies a launched object from a low injection orbit onto the ISS orbit: the target
elements are the osculating elements of the ISS element set of the CelesTrak "stations" group of
2026-05-30 (/work/shared/data/tle/celestrak_mirror_2026-05-30) at its epoch, from python-sgp4 2.27
and a textbook state-to-elements conversion in numpy. The interceptor flies the default force
model, which needs the Sun and Moon tables, so the insertions run in a child process on the data
directory tests/data/sun_moon, at an epoch inside its tables: the ISS orbit's shape and
orientation are flown there. At the
settle epoch the truth arc must sit on the target point with the target velocity (from an
independent elements-to-state conversion), and the finite burns must draw their propellant at the
mass flow of the 5e7 N / 450 s scenario thruster.
"""

import json
import math

import numpy as np
import pytest
from sgp4.api import WGS72, Satrec

from child_process import DATA, run_json_child

from velunor.elements import CartesianState, CartesianVector, KeplerianElements
from velunor.enums import BurnExecutionMode, PerformancePriority, ReferenceFrame, TimeSystem
from velunor.events import BurnDispersion, InsertionConfig, LaunchInsertion, NewLaunchConfig, insert_onto_orbit
from velunor.time import ModifiedJulianDate, TimeSpan

MU = 398600.4418
NS = 1_000_000_000
DAY = 57750  # inside the test Earth-orientation tables
ISS = ("1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998",
       "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014")
THRUST = 5.0e7  # N
ISP = 450.0  # s


def epoch(seconds=0.0):
    return ModifiedJulianDate(DAY, round(seconds * NS), TimeSystem.UTC)


def seconds_of(e):
    return (e.days - DAY) * 86400.0 + e.nanoseconds / NS


def elements_of(r, v):
    """Osculating a, e, i, Ω, ω, M of an elliptic state (textbook vector forms)."""
    r, v = np.asarray(r, float), np.asarray(v, float)
    h = np.cross(r, v)
    n = np.cross([0.0, 0.0, 1.0], h)
    e_vec = np.cross(v, h) / MU - r / np.linalg.norm(r)
    e = np.linalg.norm(e_vec)
    a = 1.0 / (2.0 / np.linalg.norm(r) - v @ v / MU)
    i = math.acos(h[2] / np.linalg.norm(h))
    raan = math.atan2(n[1], n[0]) % (2 * math.pi)
    argp = math.acos(n @ e_vec / (np.linalg.norm(n) * e))
    if e_vec[2] < 0:
        argp = 2 * math.pi - argp
    nu = math.acos(np.clip(e_vec @ r / (e * np.linalg.norm(r)), -1, 1))
    if r @ v < 0:
        nu = 2 * math.pi - nu
    big_e = 2 * math.atan2(math.sqrt(1 - e) * math.sin(nu / 2), math.sqrt(1 + e) * math.cos(nu / 2))
    return a, e, i, raan, argp, (big_e - e * math.sin(big_e)) % (2 * math.pi)


def state_of(a, e, i, raan, argp, m):
    """Position and velocity of elliptic elements (Kepler's equation by Newton)."""
    big_e = m
    for _ in range(50):
        big_e -= (big_e - e * math.sin(big_e) - m) / (1 - e * math.cos(big_e))
    nu = 2 * math.atan2(math.sqrt(1 + e) * math.sin(big_e / 2), math.sqrt(1 - e) * math.cos(big_e / 2))
    p = a * (1 - e * e)
    r_pf = p / (1 + e * math.cos(nu)) * np.array([math.cos(nu), math.sin(nu), 0.0])
    v_pf = math.sqrt(MU / p) * np.array([-math.sin(nu), e + math.cos(nu), 0.0])

    def rot_z(t):
        return np.array([[math.cos(t), -math.sin(t), 0], [math.sin(t), math.cos(t), 0], [0, 0, 1]])

    def rot_x(t):
        return np.array([[1, 0, 0], [0, math.cos(t), -math.sin(t)], [0, math.sin(t), math.cos(t)]])

    q = rot_z(raan) @ rot_x(i) @ rot_z(argp)
    return q @ r_pf, q @ v_pf


def iss_elements():
    sat = Satrec.twoline2rv(*ISS, WGS72)
    error, r, v = sat.sgp4_tsince(0.0)
    assert error == 0
    return elements_of(r, v)


def cartesian(seconds, r, v):
    return CartesianState(epoch(seconds), ReferenceFrame.TEME, CartesianVector(*r),
                          None if v is None else CartesianVector(*v))


# ---- configurations --------------------------------------------------------------------------------


def test_configuration_builders_copy():
    config = InsertionConfig()
    impulsive = config.with_burn_mode(BurnExecutionMode.Impulsive)
    assert config.burn_mode == BurnExecutionMode.Finite
    assert impulsive.burn_mode == BurnExecutionMode.Impulsive
    dispersion = BurnDispersion(0.01, 0.001, 0.5, 3)
    for made in (config.with_dispersion(), config.with_dispersion(None), config.with_dispersion(dispersion),
                 config.with_staged_energy_gap_fraction(-1.0), config.with_settled_tail(TimeSpan(0, -5)),
                 config.with_ephemeris_step(TimeSpan(0, 0))):
        assert type(made) is InsertionConfig and made is not config
    launch = NewLaunchConfig()
    assert launch.burn_mode == BurnExecutionMode.Finite
    for made in (launch.with_dispersion(None), launch.with_dispersion(dispersion),
                 launch.with_priority(PerformancePriority.Speed), launch.with_parking_altitude(300.0),
                 launch.with_settled_tail(TimeSpan(0, 1)), launch.with_ephemeris_step(TimeSpan(0, 1))):
        assert type(made) is NewLaunchConfig and made is not launch
    assert launch.with_burn_mode(BurnExecutionMode.Impulsive).burn_mode == BurnExecutionMode.Impulsive
    assert launch.burn_mode == BurnExecutionMode.Finite


@pytest.mark.parametrize("call, name", [
    (lambda: NewLaunchConfig().with_dispersion(), "dispersion"),
    (lambda: InsertionConfig().with_dispersion(5), "dispersion"),
    (lambda: InsertionConfig().with_settled_tail(60.0), "tail"),
    (lambda: NewLaunchConfig().with_ephemeris_step("60"), "step"),
    (lambda: InsertionConfig().with_staged_energy_gap_fraction("x"), "fraction"),
    (lambda: InsertionConfig().with_burn_mode(1), "burn_mode"),
    (lambda: NewLaunchConfig().with_priority(None), "priority"),
    (lambda: NewLaunchConfig().with_parking_altitude("low"), "altitude"),
    (lambda: insert_onto_orbit(None, KeplerianElements(7000, 0, 0, 0, 0, 0), InsertionConfig()), "injection"),
    (lambda: insert_onto_orbit(cartesian(0, (7000, 0, 0), (0, 7.5, 0)), None, InsertionConfig()), "target"),
    (lambda: insert_onto_orbit(cartesian(0, (7000, 0, 0), (0, 7.5, 0)), KeplerianElements(7000, 0, 0, 0, 0, 0),
                               config=None), "config"),
])
def test_wrong_arguments_name_the_argument(call, name):
    with pytest.raises(TypeError, match=name):
        call()


def test_launch_insertion_has_no_constructor():
    with pytest.raises(TypeError):
        LaunchInsertion()


@pytest.mark.parametrize("injection, target, text", [
    (cartesian(0, (6778, 0, 0), None), KeplerianElements(7000, 0, 0.9, 0, 0, 0),
     "ill-formed injection or target elements: state is missing velocity"),
    (cartesian(0, (6778, 0, 0), (0, 5.0, 5.8)), KeplerianElements(-7000, 1.2, 0.9, 0, 0, 0),
     "ill-formed injection or target elements: semi-major axis must be positive"),
])
def test_ill_formed_inputs(injection, target, text):
    with pytest.raises(ValueError) as raised:
        insert_onto_orbit(injection, target, InsertionConfig())
    assert str(raised.value) == text


# ---- flown insertions ------------------------------------------------------------------------------

# Runs in the child: argv[1] is a JSON list of [name, r, v, elements, impulsive, tail seconds]; prints
# per insertion its figures, the truth arc and what the result's handles do.
FLY = """
import json, sys
from velunor.elements import CartesianState, CartesianVector, KeplerianElements
from velunor.enums import BurnExecutionMode, ReferenceFrame, TimeSystem
from velunor.events import InsertionConfig, insert_onto_orbit
from velunor.time import ModifiedJulianDate, TimeSpan

DAY = %d
NS = 1_000_000_000

def seconds_of(e):
    return (e.days - DAY) * 86400.0 + e.nanoseconds / NS

def fly(r, v, elements, impulsive, tail):
    config = InsertionConfig().with_settled_tail(TimeSpan(0, tail * NS))
    if impulsive:
        config = config.with_burn_mode(BurnExecutionMode.Impulsive)
    state = CartesianState(ModifiedJulianDate(DAY, 0, TimeSystem.UTC), ReferenceFrame.TEME, CartesianVector(*r),
                           CartesianVector(*v))
    return insert_onto_orbit(state, KeplerianElements(*elements), config)

out = {}
for name, r, v, elements, impulsive, tail in json.loads(sys.argv[1]):
    insertion = fly(r, v, elements, impulsive, tail)
    states = insertion.ephemeris.get_states()
    out[name] = {
        "is_staged": insertion.is_staged,
        "transfer_burn_epochs": [seconds_of(e) for e in insertion.transfer_burn_epochs],
        "burn_durations": insertion.burn_durations,
        "propellant_consumed": insertion.propellant_consumed,
        "injection_epoch": seconds_of(insertion.injection_epoch),
        "settle_epoch": seconds_of(insertion.settle_epoch),
        "tanks": {t.id: t.mass for t in insertion.satellite.tanks},
        "satellite_id": insertion.satellite.id,
        "epochs": [seconds_of(s.epoch) for s in states],
        "positions": [s.position.as_tuple() for s in states],
        "velocities": [s.velocity.as_tuple() for s in states],
        "same_satellite": insertion.satellite is insertion.satellite,
        "same_ephemeris": insertion.ephemeris is insertion.ephemeris,
        "new_epoch_list": insertion.transfer_burn_epochs is not insertion.transfer_burn_epochs,
    }
    # After the first read the arc no longer depends on the satellite's cache.
    insertion.satellite.ephemeris = None
    out[name]["states_after_clearing"] = len(insertion.ephemeris.get_states())
    # A result whose satellite cache is cleared before the first read: the read fails, twice.
    unread = fly(r, v, elements, impulsive, tail)
    unread.satellite.ephemeris = None
    texts = []
    for _ in range(2):
        try:
            unread.ephemeris
        except ValueError as error:
            texts.append(str(error))
    out[name]["unread_errors"] = texts
print(json.dumps(out))
""" % DAY


@pytest.fixture(scope="module")
def flown():
    a, e, i, raan, argp, m = iss_elements()
    target = [a, e, i, raan, argp, m]
    on_point = state_of(*target)
    # A near-circular injection 200 km above the Earth, in the ISS plane, well behind the target point.
    low = state_of(6578.137, 0.0005, i, raan, argp, (m - 2.0) % (2 * math.pi))
    cases = [["direct", list(on_point[0]), list(on_point[1]), target, True, 600],
             ["staged", list(low[0]), list(low[1]), target, False, 1200]]
    return run_json_child(FLY, DATA / "sun_moon", json.dumps(cases), timeout=600), target


def test_injection_on_the_target_point_settles_without_a_burn(flown):
    direct = flown[0]["direct"]
    assert not direct["is_staged"]
    assert direct["burn_durations"] == [] and direct["transfer_burn_epochs"] == []
    assert direct["propellant_consumed"] == 0.0
    assert direct["settle_epoch"] == direct["injection_epoch"] == 0.0
    assert direct["epochs"][0] == 0.0 and direct["epochs"][-1] == 600.0


@pytest.mark.parametrize("name", ["direct", "staged"])
def test_result_handles_are_stable(flown, name):
    result = flown[0][name]
    assert result["satellite_id"] == "interceptor"
    assert result["same_satellite"] and result["same_ephemeris"] and result["new_epoch_list"]
    assert result["states_after_clearing"] == len(result["epochs"])
    text = ("the insertion's satellite no longer carries its truth arc: `satellite.ephemeris` was cleared before "
            "`insertion.ephemeris` was first read")
    assert result["unread_errors"] == [text, text]


def test_staged_insertion_settles_on_the_iss_orbit(flown):
    staged, target = flown[0]["staged"], flown[1]
    assert staged["is_staged"]
    (departure,) = staged["transfer_burn_epochs"]
    settle = staged["settle_epoch"]
    assert 0 < departure < settle
    epochs = staged["epochs"]
    assert all(b > a for a, b in zip(epochs, epochs[1:]))
    assert epochs[0] == 0.0 and epochs[-1] == pytest.approx(settle + 1200, abs=1e-9)
    k = epochs.index(settle)
    p, v_t = state_of(*target)
    assert np.linalg.norm(np.array(staged["positions"][k]) - p) < 0.01
    assert np.linalg.norm(np.array(staged["velocities"][k]) - v_t) < 1e-5


def test_staged_burns_draw_their_propellant_at_the_scenario_flow(flown):
    staged = flown[0]["staged"]
    flow = THRUST / (ISP * 9.80665)  # kg/s
    durations = staged["burn_durations"]
    assert len(durations) == 2 and all(d > 0 for d in durations)
    assert sum(durations) * flow == pytest.approx(staged["propellant_consumed"], rel=1e-9)
    assert staged["tanks"]["scenario-propellant"] == pytest.approx(99000.0 - staged["propellant_consumed"], abs=1e-6)


# ---- transfers that must clear the safe perigee ------------------------------------------------------

SAFE_MINIMUM = 6478.137  # km

ARCS = """
import json, sys
from velunor.elements import CartesianState, CartesianVector, KeplerianElements
from velunor.enums import BurnExecutionMode, ReferenceFrame, TimeSystem
from velunor.events import InsertionConfig, insert_onto_orbit
from velunor.time import ModifiedJulianDate, TimeSpan

DAY = %d
out = {}
for name, r, v, elements in json.loads(sys.argv[1]):
    state = CartesianState(ModifiedJulianDate(DAY, 0, TimeSystem.UTC), ReferenceFrame.TEME, CartesianVector(*r),
                           CartesianVector(*v))
    try:
        insertion = insert_onto_orbit(state, KeplerianElements(*elements),
                                      InsertionConfig().with_burn_mode(BurnExecutionMode.Impulsive))
    except ValueError as error:
        out[name] = str(error)
        continue
    (departure,) = insertion.transfer_burn_epochs
    settle = insertion.settle_epoch
    arc = insertion.ephemeris
    seconds = lambda e: (e.days - DAY) * 86400.0 + e.nanoseconds / 1e9
    # The flown arc every 5 s from injection to the settle epoch, and the transfer 1 s after its burn.
    grid = [arc.get_state_at_epoch(ModifiedJulianDate(DAY, 5 * k * 10**9, TimeSystem.UTC))
            for k in range(int(seconds(settle) // 5) + 1)]
    after = arc.get_state_at_epoch(ModifiedJulianDate(departure.days, departure.nanoseconds + 10**9, TimeSystem.UTC))
    out[name] = {"departure": seconds(departure), "settle": seconds(settle),
                 "radii": [sum(x * x for x in s.position.as_tuple()) ** 0.5 for s in grid],
                 "transfer": [after.position.as_tuple(), after.velocity.as_tuple()],
                 "end": arc.get_state_at_epoch(settle).position.as_tuple()}
print(json.dumps(out))
""" % DAY


def lambert_velocity(r1, r2, tof):
    """Departure velocity of the prograde (about +z), single-revolution two-body arc r1 -> r2 in tof s:
    universal variables (Bate, Mueller & White 5.3), bisection on z."""
    n1, n2 = np.linalg.norm(r1), np.linalg.norm(r2)
    arc = math.acos(r1 @ r2 / (n1 * n2))
    if np.cross(r1, r2)[2] < 0:
        arc = 2 * math.pi - arc
    big_a = math.sin(arc) * math.sqrt(n1 * n2 / (1 - math.cos(arc)))

    def y_and_time(z):
        s = math.sqrt(abs(z))
        if z == 0:
            c, st = 0.5, 1 / 6
        elif z > 0:
            c, st = (1 - math.cos(s)) / z, (s - math.sin(s)) / s**3
        else:
            c, st = (math.cosh(s) - 1) / -z, (math.sinh(s) - s) / s**3
        y = n1 + n2 + big_a * (z * st - 1) / math.sqrt(c)
        return y, ((y / c) ** 1.5 * st + big_a * math.sqrt(y)) / math.sqrt(MU) if y > 0 else -1.0

    lo, hi = -4 * math.pi**2 + 1e-6, 4 * math.pi**2 - 1e-6
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if y_and_time(mid)[1] < tof else (lo, mid)
    y = y_and_time(0.5 * (lo + hi))[0]
    f, g = 1 - y / n1, big_a * math.sqrt(y / MU)
    return (r2 - f * r1) / g


def perigee_of(r, v):
    """The two-body perigee radius a (1 - e) of a state (textbook vector forms)."""
    r, v = np.asarray(r, float), np.asarray(v, float)
    e = np.linalg.norm(np.cross(v, np.cross(r, v)) / MU - r / np.linalg.norm(r))
    return 1.0 / (2.0 / np.linalg.norm(r) - v @ v / MU) * (1 - e)


def circular_in_plane(radius, tilt, phase):
    """The elements of a circular orbit of `radius` whose plane is tilted by `tilt` about the x axis,
    with its point at `phase` (rad, about +z) ahead of the x axis; and that point."""
    u = math.atan2(math.tan(phase), math.cos(tilt)) + (math.pi if math.cos(phase) < 0 else 0.0)
    elements = [radius, 0.0, tilt, 0.0, 0.0, u]
    p, _ = state_of(*elements)
    assert math.atan2(p[1], p[0]) == pytest.approx(math.remainder(phase, 2 * math.pi), abs=1e-9)
    return elements, p


R1, R2 = 6563.0, 6798.0
CIRCULAR = [R1, 0.0, 0.0], [0.0, math.sqrt(MU / R1), 0.0]
# An injection at the apogee of an ellipse whose perigee (6377 km) lies inside the Earth, as a
# guided ascent leaves it when it meets the parking orbit's speed 122 km up.
SUBORBITAL = [6500.5, 0.0, 0.0], [0.0, 7.793, 0.0]
# A circular injection under the safe minimum.
SKIMMING = [6450.0, 0.0, 0.0], [0.0, math.sqrt(MU / 6450.0), 0.0]
# The departure phase ahead of the object (π − 0.35), a hair past it so no phasing coast is flown.
PHASE = math.pi - 0.35 + 1e-7
UNSAFE_HEAD = "the corrected staged transfer's osculating perigee ("
UNSAFE_TAILS = {
    "target": " km) is below the safe minimum (6478.137 km); the departure geometry has no physical arc; the target "
              "orbit's point lies below the safe minimum, so no transfer reaches it safely: raise the target orbit's "
              "perigee",
    "departure": " km) is below the safe minimum (6478.137 km); the departure geometry has no physical arc; the "
                 "departure point lies below the safe minimum, so no transfer leaves it safely: raise the injection "
                 "(for a new launch, a vehicle whose injection orbit clears the minimum)",
}


@pytest.fixture(scope="module")
def arcs():
    cases = {
        # The target circles 0.8 rad out of the injection plane: timed for the phase in the injection
        # plane, the arc to its point (along a shorter arc) dips far under the departure radius.
        "out_of_plane": (CIRCULAR, circular_in_plane(R2, 0.8, PHASE)),
        # The target point 35 degrees ahead in the injection plane: the phasing coast (235 degrees)
        # would pass the perigee inside the Earth.
        "suborbital": (SUBORBITAL, circular_in_plane(R2, 0.0, math.radians(35.0))),
        "target": (CIRCULAR, circular_in_plane(6400.0, 0.0, PHASE)),
        "departure": (SKIMMING, circular_in_plane(R2, 0.0, PHASE)),
    }
    request = [[name, r, v, elements] for name, ((r, v), (elements, _)) in cases.items()]
    return run_json_child(ARCS, DATA / "sun_moon", json.dumps(request), timeout=300), cases


@pytest.mark.parametrize("name", ["out_of_plane", "suborbital"])
def test_staged_transfer_clears_the_safe_perigee_and_reaches_the_point(arcs, name):
    out, cases = arcs
    flown = out[name]
    assert isinstance(flown, dict), flown
    (r, v), (elements, p) = cases[name]
    # Departure at once: the injection phase (out of plane) needs no coast, and a coast from the
    # suborbital injection would fall under the safe minimum.
    assert flown["departure"] == 0.0 and flown["settle"] > 0.0
    assert np.linalg.norm(np.array(flown["end"]) - p) < 1e-3
    # The flown arc never dips under the safe minimum, nor does the transfer's osculating perigee.
    assert min(flown["radii"]) >= SAFE_MINIMUM
    assert perigee_of(*flown["transfer"]) >= SAFE_MINIMUM
    # The two-body arc (independent universal-variable Lambert) in the flown time clears it too;
    # the one timed for the phase in the injection plane would not.
    assert perigee_of(r, lambert_velocity(np.array(r), p, flown["settle"])) >= SAFE_MINIMUM
    phase = math.atan2(p[1], p[0]) % (2 * math.pi)
    nominal = phase * math.sqrt(((np.linalg.norm(r) + np.linalg.norm(p)) / 2) ** 3 / MU)
    assert perigee_of(r, lambert_velocity(np.array(r), p, nominal)) < SAFE_MINIMUM


@pytest.mark.parametrize("name", ["target", "departure"])
def test_an_unsafe_transfer_names_the_low_end_and_the_remedy(arcs, name):
    out, cases = arcs
    text = out[name]
    assert isinstance(text, str), text
    tail = UNSAFE_TAILS[name]
    assert text.startswith(UNSAFE_HEAD) and text.endswith(tail), text
    assert float(text[len(UNSAFE_HEAD):-len(tail)]) < SAFE_MINIMUM
