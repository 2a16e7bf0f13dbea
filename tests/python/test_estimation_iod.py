"""LambertIOD, LambertSolution and HerrickGibbsIOD from Python.

Lambert: the worked examples of Curtis and Vallado, lamberthub's izzo2015 (an independent solver,
test-only) on seeded LEO-to-GEO geometries and on fast hyperbolic transfers, and closure under a
two-body propagation written here in 40-digit decimal arithmetic. Herrick-Gibbs: fixes 30 s apart from python-sgp4 on real element
sets against SGP4's velocity. Then the frames and time systems of the inputs, and every message and
argument error.
"""

import decimal
import math
import random
from pathlib import Path

import pytest
from carried_vectors import carried_vector

from velunor.elements import CartesianState, CartesianVector
from velunor.enums import PerformancePriority, ReferenceFrame, TimeSystem
from velunor.estimation import HerrickGibbsIOD, LambertIOD, LambertSolution
from velunor.time import ModifiedJulianDate, TimeSpan

MU = 398600.4418
TEME = ReferenceFrame.TEME
J2000 = ReferenceFrame.J2000
# Inside the Earth-orientation excerpt of tests/data/eop (MJD 57730..57780).
COVERED = 57750
# Outside it: conversions that need the finals tables fail here.
UNCOVERED = 60000
SUBTRACTION_TEXT = (
    "ModifiedJulianDate subtraction across time systems requires the EOP / leap-second tables to be loaded and "
    "to cover the epoch; use `difference` to recover from the missing-EOP case, or load the tables before "
    "subtracting mixed-system epochs")


def epoch(seconds=0.0, day=UNCOVERED, system=TimeSystem.UTC):
    return ModifiedJulianDate(day, 0, system) + TimeSpan.from_seconds(seconds)


def state(position, seconds=0.0, frame=TEME, day=UNCOVERED, system=TimeSystem.UTC):
    return CartesianState(epoch(seconds, day, system), frame, carried_vector(*position), None)


def vec(v):
    return (v.x, v.y, v.z)


def lambert(r1, r2, tof, mu=MU, prograde=True, **kwargs):
    return LambertIOD(state(r1), state(r2, tof), mu, prograde, **kwargs)


def close(a, b, rel):
    scale = math.sqrt(sum(x * x for x in b))
    return math.sqrt(sum((x - y) ** 2 for x, y in zip(a, b))) <= rel * scale


# ---- an independent two-body propagation (40-digit decimals) ---------------------------------------

def propagate(r0, v0, dt, mu=MU, steps=16):
    """Position after dt seconds: the universal-variable Kepler equation solved by Newton's method in
    40-digit decimal arithmetic, with the Stumpff functions from their power series, over `steps`
    equal sub-arcs (each short enough for the plain starting value to converge)."""
    with decimal.localcontext() as ctx:
        ctx.prec = 40
        D = decimal.Decimal
        r = [D(x) for x in r0]
        v = [D(x) for x in v0]
        mu = D(mu)
        sqrt_mu = mu.sqrt()
        h = D(dt) / steps
        factorials = [D(math.factorial(n)) for n in range(130)]

        def stumpff(z):
            c = s = D(0)
            power = D(1)
            for k in range(60):
                c += power / factorials[2 * k + 2]
                s += power / factorials[2 * k + 3]
                power *= -z
            return c, s

        def norm(u):
            return sum(x * x for x in u).sqrt()

        for _ in range(steps):
            rn = norm(r)
            sigma = sum(a * b for a, b in zip(r, v)) / sqrt_mu
            alpha = 2 / rn - sum(x * x for x in v) / mu
            chi = sqrt_mu * h / rn
            for _ in range(100):
                z = alpha * chi * chi
                c, s = stumpff(z)
                f = rn * chi * (1 - z * s) + sigma * chi * chi * c + chi ** 3 * s - sqrt_mu * h
                df = rn * (1 - z * c) + sigma * chi * (1 - z * s) + chi * chi * c
                step = f / df
                chi -= step
                if abs(step) < D("1e-30"):
                    break
            z = alpha * chi * chi
            c, s = stumpff(z)
            f = 1 - chi * chi / rn * c
            g = h - chi ** 3 * s / sqrt_mu
            new_r = [f * a + g * b for a, b in zip(r, v)]
            f_dot = sqrt_mu / (rn * norm(new_r)) * chi * (z * s - 1)
            g_dot = 1 - chi * chi / norm(new_r) * c
            v = [f_dot * a + g_dot * b for a, b in zip(r, v)]
            r = new_r
        return [float(x) for x in r]


# ---- worked examples ---------------------------------------------------------------------------------

def test_curtis_example_5_2_to_printed_digits():
    # Curtis, Orbital Mechanics for Engineering Students, Example 5.2: one hour, mu = 398600.
    solution = lambert((5000.0, 10000.0, 2100.0), (-14600.0, 2500.0, 7000.0), 3600.0, mu=398600.0).solve()
    assert [round(x, 4) for x in vec(solution.v1)] == [-5.9925, 1.9254, 3.2456]
    assert [round(x, 4) for x in vec(solution.v2)[:2]] == [-3.3125, -4.1966]
    assert round(solution.v2.z, 5) == -0.38529


def test_vallado_example_7_5():
    # Vallado, Fundamentals of Astrodynamics and Applications, Example 7-5: 76 minutes, short way.
    # The book prints v0 = 2.058913 I + 2.915965 J and v = -3.451565 I + 0.910315 J km/s; the arrival
    # velocity it prints differs from the exact solution (which izzo2015 reproduces below) by up to
    # 2 in the last digit, so that one is held to 2.5e-6 km/s.
    solution = lambert((15945.34, 0.0, 0.0), (12214.83399, 10249.46731, 0.0), 76 * 60.0).solve()
    assert [round(x, 6) for x in vec(solution.v1)] == [2.058913, 2.915965, 0.0]
    assert all(abs(a - b) <= 2.5e-6 for a, b in zip(vec(solution.v2), (-3.451565, 0.910315, 0.0)))


# ---- izzo2015 and closure ------------------------------------------------------------------------------

def random_direction(rng):
    while True:
        v = [rng.uniform(-1.0, 1.0) for _ in range(3)]
        n = math.sqrt(sum(x * x for x in v))
        if 0.1 < n <= 1.0:
            return [x / n for x in v]


def leo_geo_cases(count, seed=20260531):
    rng = random.Random(seed)
    cases = []
    while len(cases) < count:
        leo = [x * rng.uniform(6700.0, 7500.0) for x in random_direction(rng)]
        geo = [x * 42164.0 for x in random_direction(rng)]
        cosine = sum(a * b for a, b in zip(leo, geo)) / (math.dist(leo, [0, 0, 0]) * 42164.0)
        if abs(cosine) > 0.999:  # near 0 or 180 degrees the plane is ill-defined
            continue
        cases.append((leo, geo, rng.uniform(3 * 3600.0, 12 * 3600.0)))
    return cases


@pytest.mark.parametrize("prograde", [True, False])
@pytest.mark.parametrize("outbound", [True, False], ids=["LEO-to-GEO", "GEO-to-LEO"])
def test_agrees_with_izzo2015_and_closes(prograde, outbound):
    lamberthub = pytest.importorskip("lamberthub")
    np = pytest.importorskip("numpy")
    for leo, geo, tof in leo_geo_cases(12):
        r1, r2 = (leo, geo) if outbound else (geo, leo)
        ours = lambert(r1, r2, tof, prograde=prograde).solve()
        v1, v2 = lamberthub.izzo2015(MU, np.array(r1), np.array(r2), tof, M=0, prograde=prograde, maxiter=100,
                                     atol=1e-14, rtol=1e-14)
        assert close(vec(ours.v1), v1, 1e-9) and close(vec(ours.v2), v2, 1e-9), (r1, r2, tof)
        end = propagate(r1, vec(ours.v1), tof)
        assert math.dist(end, r2) < 1e-6


def test_long_flights_take_the_zero_revolution_branch():
    lamberthub = pytest.importorskip("lamberthub")
    np = pytest.importorskip("numpy")
    # Two days from LEO to GEO: longer than the period of the minimum-energy transfer (about 5.3 h),
    # so multi-revolution transfers exist; the solver returns the single-arc one.
    r1, r2, tof = (7000.0, 0.0, 0.0), (-30000.0, 29000.0, 800.0), 2 * 86400.0
    ours = lambert(r1, r2, tof).solve()
    v1, v2 = lamberthub.izzo2015(MU, np.array(r1), np.array(r2), tof, M=0, maxiter=100, atol=1e-14, rtol=1e-14)
    assert close(vec(ours.v1), v1, 1e-9) and close(vec(ours.v2), v2, 1e-9)
    # The transfer orbit's period exceeds the flight: no full revolution is made.
    v = vec(ours.v1)
    a = 1.0 / (2.0 / 7000.0 - sum(x * x for x in v) / MU)
    assert a > 0 and 2 * math.pi * math.sqrt(a ** 3 / MU) > tof
    assert math.dist(propagate(r1, v, tof), r2) < 1e-6


# Fast hyperbolic transfers, whose z lies below the scan's -32 (the first five, a from -41 km to
# -630 km) or between -32 and the lower edge of the usable z (the 10-degree hop in 20 s).
FAST_HYPERBOLIC = [
    ((7000.0, 0.0, 0.0), (0.0, 7000.0, 0.0), 100.0, True),
    ((7000.0, 0.0, 0.0), (0.0, 8000.0, 0.0), 150.0, True),
    ((7000.0, 0.0, 0.0), (5000.0, 5000.0, 1000.0), 200.0, True),
    ((7000.0, 0.0, 0.0), (0.0, 7000.0, 0.0), 200.0, False),
    ((42164.0, 0.0, 0.0), (-30000.0, 20000.0, 5000.0), 1800.0, True),
    ((7000.0, 0.0, 0.0), (7000.0 * math.cos(math.radians(10.0)), 7000.0 * math.sin(math.radians(10.0)), 300.0),
     20.0, True),
]


@pytest.mark.parametrize("r1, r2, tof, prograde", FAST_HYPERBOLIC)
def test_fast_hyperbolic_transfers_agree_with_izzo2015_and_close(r1, r2, tof, prograde):
    lamberthub = pytest.importorskip("lamberthub")
    np = pytest.importorskip("numpy")
    ours = lambert(r1, r2, tof, prograde=prograde).solve()
    v1, v2 = lamberthub.izzo2015(MU, np.array(r1), np.array(r2), tof, M=0, prograde=prograde, maxiter=100,
                                 atol=1e-14, rtol=1e-14)
    assert close(vec(ours.v1), v1, 1e-9) and close(vec(ours.v2), v2, 1e-9)
    assert 1.0 / (2.0 / math.dist(r1, (0, 0, 0)) - sum(x * x for x in vec(ours.v1)) / MU) < 0.0  # hyperbolic
    # The 40-digit two-body flight of the answer reaches the arrival to 1 mm.
    assert math.dist(propagate(r1, vec(ours.v1), tof), r2) < 1e-6


def test_retrograde_takes_the_long_way():
    # R1 x R2 along +Z: the prograde transfer turns counter-clockwise through 90 degrees, the
    # retrograde one clockwise through 270.
    r1, r2 = (8000.0, 0.0, 0.0), (0.0, 8000.0, 0.0)
    assert lambert(r1, r2, 2000.0, prograde=True).solve().v1.y > 0
    assert lambert(r1, r2, 6000.0, prograde=False).solve().v1.y < 0


# ---- transfers within a fraction of a degree of 180 --------------------------------------------------

def fly(r1, v1, tof, np):
    """Arrival position of the two-body flight from (r1, v1), integrated by scipy's DOP853."""
    from scipy.integrate import solve_ivp

    def rates(_, y):
        return np.concatenate([y[3:], -MU * y[:3] / np.linalg.norm(y[:3]) ** 3])

    flight = solve_ivp(rates, (0.0, tof), np.concatenate([r1, v1]), method="DOP853", rtol=1e-12, atol=1e-12)
    return flight.y[:3, -1]


def opposite_at(r1, radius, short_of_180_deg, tilt):
    """A position at `radius` whose angle from r1 = (|r1|, 0, 0) is 180 degrees less the given
    amount, in the plane through the X axis tilted by `tilt` radians from X-Y."""
    a = math.radians(180.0 - short_of_180_deg)
    return (radius * math.cos(a), radius * math.sin(a) * math.cos(tilt), radius * math.sin(a) * math.sin(tilt))


def near_opposite_cases():
    # Seven steps from 1e-2 to 1e-8 degrees short of 180, LEO (7000 km) to GEO radius in a plane
    # tilted 0.5 rad, 19,178 s; then seeded random radii, tilts, offsets and flight times.
    cases = [((7000.0, 0.0, 0.0), opposite_at(7000.0, 42164.0, delta, 0.5), 19178.0, True)
             for delta in (1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8)]
    rng = random.Random(20261218)
    for _ in range(6):
        radius = rng.uniform(6700.0, 7500.0)
        delta = 10.0 ** rng.uniform(-9.0, -2.0)
        cases.append(((radius, 0.0, 0.0), opposite_at(radius, 42164.0, delta, rng.uniform(-1.5, 1.5)),
                      rng.uniform(4 * 3600.0, 12 * 3600.0), rng.random() < 0.5))
    return cases


@pytest.mark.parametrize("r1, r2, tof, prograde", near_opposite_cases())
def test_near_180_degrees_agrees_with_izzo2015_and_arrives(r1, r2, tof, prograde):
    """Against izzo2015 to 0.5 mm/s: izzo2015's own departure velocity, flown, misses the arrival by
    up to 1.8 m in this range (0.18 mm/s of velocity), while the answer here, flown by DOP853, ends
    within 0.2 mm of it (the integrator's own error at rtol 1e-12); the tolerance on the arrival
    (1 cm) sits well below the metres to thousands of kilometres missed when the geometry is carried
    by 1 + cos(angle) alone. A wrong prograde/long-way sense would fail both."""
    lamberthub = pytest.importorskip("lamberthub")
    np = pytest.importorskip("numpy")
    pytest.importorskip("scipy")
    ours = lambert(r1, r2, tof, prograde=prograde).solve()
    v1, v2 = lamberthub.izzo2015(MU, np.array(r1), np.array(r2), tof, M=0, prograde=prograde, maxiter=100,
                                 atol=1e-14, rtol=1e-14)
    assert math.dist(vec(ours.v1), v1) < 5e-7 and math.dist(vec(ours.v2), v2) < 5e-7
    assert np.linalg.norm(fly(np.array(r1), np.array(vec(ours.v1)), tof, np) - np.array(r2)) < 1e-5


def test_exactly_180_degrees_is_refused():
    # R1 x R2 vanishes exactly: the plane of the transfer is not defined.
    with pytest.raises(ValueError, match="transfer angle is 0 or 180 degrees"):
        lambert((3000.0, 4000.0, 5000.0), (-6000.0, -8000.0, -10000.0), 19178.0).solve()


# ---- Herrick-Gibbs on real element sets ---------------------------------------------------------------

TLE_DIR = Path(__file__).resolve().parents[1] / "data" / "tle"


def element_sets():
    pairs = []
    for name in ("stations_2026-05-30.tle", "spacetrack_2013-10-23_first200.tle"):
        lines = [line.rstrip() for line in (TLE_DIR / name).read_text().splitlines()]
        pairs += [(a, b) for a, b in zip(lines, lines[1:]) if a.startswith("1 ") and b.startswith("2 ")]
    return pairs


def test_herrick_gibbs_matches_sgp4_on_real_sets():
    """Fixes 30 s apart, ten minutes after each set's epoch. The estimate is held to SGP4's own
    velocity within 1e-4 km/s wherever that velocity is the derivative of SGP4's positions. On sets
    with strong drag or large eccentricity it is not (SGP4's velocity and the central difference of
    its positions part by up to 1.2e-3 km/s, e.g. 49271 and 00005), and no estimate from positions
    can meet it there: on every set the estimate is held to the central difference instead."""
    from sgp4.api import WGS72, Satrec

    consistent = 0
    for line1, line2 in element_sets():
        sat = Satrec.twoline2rv(line1, line2, WGS72)

        def at(seconds):
            error, r, v = sat.sgp4(sat.jdsatepoch, sat.jdsatepochF + (600.0 + seconds) / 86400.0)
            assert error == 0
            return r, v

        fixes = [at(30.0 * k)[0] for k in range(3)]
        middle = HerrickGibbsIOD([state(r, 30.0 * k) for k, r in enumerate(fixes)], 398600.8).solve()  # WGS-72 mu
        assert middle.reference_frame == TEME and middle.epoch == epoch(30.0)
        assert vec(middle.position) == tuple(fixes[1])
        estimate = vec(middle.velocity)
        derivative = [(p - m) for p, m in zip(at(30.5)[0], at(29.5)[0])]  # central difference, h = 0.5 s
        assert math.dist(estimate, derivative) < 1e-5, line1
        sgp4_velocity = at(30.0)[1]
        if math.dist(sgp4_velocity, derivative) < 5e-5:
            assert math.dist(estimate, sgp4_velocity) < 1e-4, line1
            consistent += 1
    assert consistent == 151  # of 225 sets


def test_herrick_gibbs_state_shape_and_copies():
    fixes = [state((7000.0, 0.0, 0.0)), state((6999.0, 200.0, 10.0), 30.0), state((6996.0, 400.0, 20.0), 60.0)]
    problem = HerrickGibbsIOD(fixes, MU)
    listed = problem.states
    assert isinstance(listed, list) and len(listed) == 3
    assert [vec(s.position) for s in listed] == [vec(s.position) for s in fixes]
    assert problem.states[0] is not problem.states[0]
    result = problem.solve()
    assert result.acceleration is None and result.velocity is not None
    assert vec(problem.solve().velocity) == vec(result.velocity)  # solve changes nothing


# ---- frames and time systems of the inputs ----------------------------------------------------------

def converted(s, frame):
    return s.to_reference_frame(frame, PerformancePriority.Balanced)


def test_lambert_brings_the_arrival_into_the_departure_frame():
    departure = state((7000.0, 100.0, 50.0), day=COVERED)
    arrival = state((-20000.0, 30000.0, 1000.0), 20000.0, day=COVERED)
    teme = LambertIOD(departure, arrival, MU, True).solve()
    mixed = LambertIOD(departure, converted(arrival, J2000), MU, True).solve()
    assert close(vec(mixed.v1), vec(teme.v1), 1e-12) and close(vec(mixed.v2), vec(teme.v2), 1e-12)
    # Without the bringing over, the J2000 arrival (some 40 km away at GEO distance) would give
    # another transfer altogether.
    assert math.dist(vec(converted(arrival, J2000).position), vec(arrival.position)) > 10.0
    # A conversion that cannot be made ends the solve with its own text.
    failing = state((-20000.0, 30000.0, 1000.0), 20000.0, frame=J2000)
    with pytest.raises(ValueError) as expected:
        converted(failing, TEME)
    with pytest.raises(ValueError) as raised:
        LambertIOD(state((7000.0, 100.0, 50.0)), failing, MU, True).solve()
    assert raised.value.args == expected.value.args


def test_herrick_gibbs_converts_every_fix_to_teme():
    teme = [state((7000.0, 0.0, 0.0), 0.0, day=COVERED), state((6999.0, 200.0, 10.0), 30.0, day=COVERED),
            state((6996.0, 400.0, 20.0), 60.0, day=COVERED)]
    direct = HerrickGibbsIOD(teme, MU).solve()
    assert vec(direct.position) == (6999.0, 200.0, 10.0)  # a TEME fix is used as it is
    j2000 = [converted(s, J2000) for s in teme]
    via_j2000 = HerrickGibbsIOD(j2000, MU).solve()
    assert via_j2000.reference_frame == TEME
    assert math.dist(vec(via_j2000.position), vec(direct.position)) < 1e-8
    assert math.dist(vec(via_j2000.velocity), vec(direct.velocity)) < 1e-9
    # Read as TEME the J2000 numbers would be tens of km off.
    assert math.dist(vec(j2000[1].position), vec(direct.position)) > 10.0
    failing = [state(vec(s.position), 30.0 * k, frame=J2000) for k, s in enumerate(teme)]
    with pytest.raises(ValueError) as expected:
        converted(failing[0], TEME)
    with pytest.raises(ValueError) as raised:
        HerrickGibbsIOD(failing, MU).solve()
    assert raised.value.args == expected.value.args


def test_epochs_of_two_time_systems():
    r1, r2 = (7000.0, 100.0, 50.0), (-20000.0, 30000.0, 1000.0)
    utc = LambertIOD(state(r1), state(r2, 20000.0), MU, True).solve()
    # TAI is UTC + 37 s here; the leap-second table relates them.
    tai = LambertIOD(state(r1), state(r2, 20037.0, system=TimeSystem.TAI), MU, True).solve()
    assert vec(tai.v1) == vec(utc.v1)
    # UT1 needs the finals tables, which do not cover this epoch: never 0 s, always the text.
    with pytest.raises(ValueError) as raised:
        LambertIOD(state(r1), state(r2, 20000.0, system=TimeSystem.UT1), MU, True).solve()
    assert raised.value.args == (SUBTRACTION_TEXT,)
    fixes = [state((7000.0, 0.0, 0.0)), state((6999.0, 200.0, 10.0), 30.0, system=TimeSystem.UT1),
             state((6996.0, 400.0, 20.0), 60.0)]
    with pytest.raises(ValueError) as raised:
        HerrickGibbsIOD(fixes, MU).solve()
    assert raised.value.args == (SUBTRACTION_TEXT,)


# ---- messages and argument errors ---------------------------------------------------------------------

R1, R2 = (7000.0, 0.0, 0.0), (0.0, 7000.0, 0.0)
NO_SINGLE = "Lambert solver: no single-revolution solution for this geometry and time of flight"


@pytest.mark.parametrize("problem, message", [
    (lambert(R1, R2, 0.0), "time of flight must be positive"),
    (LambertIOD(state(R1, 10.0), state(R2), MU, True), "time of flight must be positive"),
    (lambert((0.0, 0.0, 0.0), R2, 1000.0), "position vectors must be non-zero"),
    (lambert(R1, (math.nan, 0.0, 0.0), 1000.0), "position vectors must be non-zero"),
    (lambert(R1, (9000.0, 0.0, 0.0), 1000.0), "transfer angle is 0 or 180 degrees"),
    (lambert(R1, (-9000.0, 0.0, 0.0), 1000.0), "transfer angle is 0 or 180 degrees"),
    (lambert(R1, R2, 1e10), NO_SINGLE),
    # Faster than the long way round can be timed in double precision (about 1,000 times the
    # circular speed; the short way in 100 s is a fast hyperbolic transfer, solved above).
    (lambert(R1, R2, 0.01, prograde=False),
     "Lambert solver: time of flight 0.01 s is shorter than the fastest transfer this solver can time for this "
     "geometry (0.6537923699059341 s)"),
    (lambert(R1, R2, 2000.0, max_iterations=0),
     "Lambert solver failed to converge: universal variable z did not settle within 1 iterations (tolerance "
     "1.0e-12); increase max_iterations or check the transfer geometry"),
    (lambert(R1, R2, 2000.0, max_iterations=2),
     "Lambert solver failed to converge: universal variable z did not settle within 2 iterations (tolerance "
     "1.0e-12); increase max_iterations or check the transfer geometry"),
])
def test_lambert_messages(problem, message):
    with pytest.raises(ValueError) as raised:
        problem.solve()
    assert raised.value.args == (message,)


def test_lambert_constructor_and_properties():
    s1, s2 = state(R1), state(R2, 2000.0)
    problem = LambertIOD(s1, s2, MU, False)
    assert LambertIOD.__text_signature__ == "(state_1, state_2, mu, prograde, max_iterations=100)"
    assert (problem.mu, problem.prograde, problem.max_iterations) == (MU, False, 100)
    assert repr(problem.state_1) == repr(s1) and repr(problem.state_2) == repr(s2)
    assert problem.state_1 is not problem.state_1
    keyword = LambertIOD(state_1=s1, state_2=s2, mu=MU, prograde=True, max_iterations=7)
    assert keyword.max_iterations == 7
    problem.mu, problem.prograde, problem.max_iterations = 398600.0, True, 50
    problem.state_2 = state(R2, 2500.0)
    assert (problem.mu, problem.prograde, problem.max_iterations) == (398600.0, True, 50)
    assert problem.state_2.epoch == epoch(2500.0)
    solution = problem.solve()
    assert isinstance(solution.v1, CartesianVector) and isinstance(solution.v2, CartesianVector)
    assert problem.mu == 398600.0  # solve changes nothing


@pytest.mark.parametrize("call, error, text", [
    (lambda: LambertIOD(R1, state(R2), MU, True), TypeError, "argument 'state_1':"),
    (lambda: LambertIOD(state(R1), None, MU, True), TypeError, "argument 'state_2':"),
    (lambda: LambertIOD(state(R1), state(R2), "mu", True), TypeError, "argument 'mu':"),
    (lambda: LambertIOD(state(R1), state(R2), MU, 1), TypeError, "argument 'prograde':"),
    (lambda: LambertIOD(state(R1), state(R2), MU, True, -1), ValueError,
     "max_iterations must be a non-negative integer, got -1"),
    (lambda: LambertIOD(state(R1), state(R2), MU, True, 2 ** 64), ValueError, "max_iterations must be at most"),
    (lambda: LambertIOD(state(R1), state(R2), MU, True, 1.5), TypeError, "argument 'max_iterations':"),
    (lambda: LambertIOD(state(R1), state(R2), MU), TypeError, ""),
    (lambda: LambertSolution(), TypeError, "cannot create 'velunor.estimation.LambertSolution' instances"),
    (lambda: HerrickGibbsIOD("abc", MU), TypeError, "argument 'states':"),
    (lambda: HerrickGibbsIOD([state(R1), 5, state(R2)], MU), TypeError, "argument 'states':"),
    # Arguments are converted before the length is checked.
    (lambda: HerrickGibbsIOD([state(R1)] * 2, "mu"), TypeError, "argument 'mu':"),
    (lambda: HerrickGibbsIOD([state(R1)] * 2, MU), ValueError, "HerrickGibbsIOD requires exactly 3 states, got 2"),
    (lambda: HerrickGibbsIOD([], MU), ValueError, "HerrickGibbsIOD requires exactly 3 states, got 0"),
])
def test_argument_errors(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value).startswith(text)


def test_setters_refuse_without_changing_anything():
    problem = LambertIOD(state(R1), state(R2, 2000.0), MU, True)
    for name, value, error in [("mu", "x", TypeError), ("prograde", 0, TypeError),
                               ("max_iterations", -1, ValueError), ("state_1", R1, TypeError)]:
        with pytest.raises(error) as raised:
            setattr(problem, name, value)
        if error is TypeError:
            assert str(raised.value).startswith("argument 'value':")
        else:
            assert str(raised.value) == f"{name} must be a non-negative integer, got -1"
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(problem, name)
    assert (problem.mu, problem.prograde, problem.max_iterations) == (MU, True, 100)
    assert repr(problem.state_1) == repr(state(R1))
    fixes = [state(R1), state(R2, 30.0), state(R1, 60.0)]
    hg = HerrickGibbsIOD(fixes, MU)
    with pytest.raises(ValueError) as raised:
        hg.states = fixes + [state(R2)]
    assert raised.value.args == ("HerrickGibbsIOD requires exactly 3 states, got 4",)
    with pytest.raises(TypeError, match="^argument 'value':"):
        hg.states = "abc"
    with pytest.raises(TypeError, match="^argument 'value':"):
        hg.mu = "x"
    for name in ("states", "mu"):
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(hg, name)
    assert list(map(repr, hg.states)) == list(map(repr, fixes)) and hg.mu == MU
    hg.states = (fixes[2], fixes[1], fixes[0])
    hg.mu = 1.0
    assert repr(hg.states[0]) == repr(fixes[2]) and hg.mu == 1.0


def circle(step, mu=MU, radius=7000.0):
    n = math.sqrt(MU / radius ** 3)
    return [state((radius * math.cos(step * k), radius * math.sin(step * k), 0.0), step * k / n) for k in range(3)]


def test_herrick_gibbs_messages():
    wide = circle(math.radians(10.0))
    with pytest.raises(ValueError) as raised:
        HerrickGibbsIOD(wide, MU).solve()
    text = raised.value.args[0]
    prefix = ("inter-observation separation exceeds the Herrick-Gibbs small-angle validity bound "
              "(0.08726646259971647 rad): separation12 = ")
    assert text.startswith(prefix) and text.endswith(" rad")
    first, second = text[len(prefix):-len(" rad")].split(" rad, separation23 = ")
    assert abs(float(first) - math.radians(10.0)) < 1e-12 and abs(float(second) - math.radians(10.0)) < 1e-12
    assert "e" not in first + second
    close_fixes = circle(math.radians(1.0))
    cases = [
        (HerrickGibbsIOD([close_fixes[0], state((0.0, 0.0, 0.0), 30.0), close_fixes[2]], MU),
         "position vectors must be non-zero"),
        (HerrickGibbsIOD([close_fixes[0], state(vec(close_fixes[1].position)), close_fixes[2]], MU),
         "observation epochs must be distinct"),
        # A position that is not finite is named, coordinate and all.
        (HerrickGibbsIOD([state((math.inf, 0.0, 0.0)), close_fixes[1], close_fixes[2]], MU),
         "states[0].position.x must be finite; got inf"),
        (HerrickGibbsIOD([close_fixes[0], close_fixes[1], state((7000.0, math.nan, 0.0), 60.0)], MU),
         "states[2].position.y must be finite; got NaN"),
        # Finite positions whose products overflow give no velocity rather than inf or NaN.
        (HerrickGibbsIOD([state((1e308, 0.0, 0.0)), state((1e308, 1.0, 0.0), 1e-5),
                          state((1e308, 2.0, 0.0), 1.00001)], MU),
         "Herrick-Gibbs velocity estimate is not finite"),
    ]
    for problem, message in cases:
        with pytest.raises(ValueError) as raised:
            problem.solve()
        assert raised.value.args == (message,)


def test_herrick_gibbs_reversed_epochs_give_the_same_velocity():
    fixes = circle(math.radians(1.0))
    forward = HerrickGibbsIOD(fixes, MU).solve()
    backward = HerrickGibbsIOD(fixes[::-1], MU).solve()
    assert math.dist(vec(forward.velocity), vec(backward.velocity)) < 1e-12
    # On a circular orbit the estimate is the circular velocity.
    assert abs(math.dist(vec(forward.velocity), (0, 0, 0)) - math.sqrt(MU / 7000.0)) < 1e-7
