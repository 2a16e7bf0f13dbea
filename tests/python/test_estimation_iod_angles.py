"""The angles-only IOD classes: construction and properties, solve() on exact sightings of a
two-body orbit (flown here with scipy), and the errors and their texts. Everything is in TEME, so
no Earth-orientation data is needed.
"""

import math
import re
from pathlib import Path

import numpy as np
import pytest
from scipy.integrate import solve_ivp

from velunor.bodies import Sensor
from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.estimation import (
    DoubleRIOD,
    GaussIOD,
    GoodingIOD,
    KarimiMortariIOD,
    LaplaceIOD,
    MultiRevGaussIOD,
    Observation,
)
from velunor.time import ModifiedJulianDate

DATA = Path(__file__).resolve().parents[1] / "data"
MU = 398600.4418
NS = 1_000_000_000
TEME = ReferenceFrame.TEME
R2 = np.array([6778.0, 1200.0, 800.0])
V2 = np.array([-1.5, 6.2, 3.8])
OFFSETS = (-240.0, 0.0, 260.0)


def epoch(seconds):
    return ModifiedJulianDate(60000, 43_200 * NS + int(round(seconds * NS)), TimeSystem.UTC)


def fly(seconds):
    if seconds == 0.0:
        return R2

    def rhs(_, y):
        return np.r_[y[3:], -MU * y[:3] / np.linalg.norm(y[:3]) ** 3]

    return solve_ivp(rhs, (0.0, seconds), np.r_[R2, V2], rtol=1e-12, atol=1e-12).y[:3, -1]


def site(seconds):
    theta = 0.7 + 7.2921158553e-5 * seconds
    lat = math.radians(40.0)
    return np.array([6378.0 * math.cos(lat) * math.cos(theta), 6378.0 * math.cos(lat) * math.sin(theta),
                     6356.0 * math.sin(lat)])


def sighting(seconds, with_declination=True):
    observer = site(seconds)
    rho = fly(seconds) - observer
    elements = TopocentricElements(math.atan2(rho[1], rho[0]), math.atan2(rho[2], math.hypot(rho[0], rho[1])))
    if not with_declination:
        elements.declination = None
    origin = CartesianState(epoch(seconds), TEME, CartesianVector(*observer), None)
    return Observation(Sensor(1e-5), TopocentricState(epoch(seconds), elements, TEME, origin))


@pytest.fixture(scope="module")
def triplet():
    return [sighting(t) for t in OFFSETS]


def position(state):
    return np.array([state.position.x, state.position.y, state.position.z])


def test_gauss_recovers_the_middle_state(triplet):
    problem = GaussIOD(triplet, MU)
    assert problem.max_iterations == 50 and problem.mu == MU
    state = problem.solve()
    assert state.reference_frame == TEME
    assert state.epoch == epoch(0.0)
    assert np.linalg.norm(position(state) - R2) < 0.01
    velocity = np.array([state.velocity.x, state.velocity.y, state.velocity.z])
    assert np.linalg.norm(velocity - V2) < 1e-3


@pytest.mark.parametrize("cls, tolerance", [(DoubleRIOD, 0.01), (GoodingIOD, 0.01), (LaplaceIOD, 50.0)])
def test_other_methods_land_near_the_truth(triplet, cls, tolerance):
    state = cls(triplet, MU).solve()
    assert state.epoch == epoch(0.0)
    assert np.linalg.norm(position(state) - R2) < tolerance


def test_multi_revolution_list_and_karimi_mortari(triplet):
    (only,) = MultiRevGaussIOD(triplet, MU).solve()
    gauss = GaussIOD(triplet, MU).solve()
    assert position(only).tolist() == position(gauss).tolist()
    with pytest.raises(ValueError, match="^multi-revolution Gauss for positive revolution counts is not implemented"):
        MultiRevGaussIOD(triplet, MU, max_revs=1).solve()
    problem = KarimiMortariIOD(triplet, [None, 7.0, None], MU)
    assert problem.ranges == [None, 7.0, None]
    with pytest.raises(ValueError, match=r"^ranges\[1\] must be finite and > 0; got 0$"):
        KarimiMortariIOD(triplet, [None, 0, None], MU)
    state = KarimiMortariIOD(triplet, [None, None, None], MU).solve()
    assert np.linalg.norm(position(state) - R2) < 1.0


def test_observations_are_copies_and_the_setter_keeps_them_on_failure(triplet):
    problem = GaussIOD(triplet, MU, max_iterations=7)
    first = problem.observations
    assert len(first) == 3 and first[0] is not triplet[0]
    with pytest.raises(ValueError, match="^GaussIOD requires exactly 3 observations, got 2$"):
        problem.observations = triplet[:2]
    assert len(problem.observations) == 3
    problem.mu = 398600
    problem.max_iterations = 0
    assert (problem.mu, problem.max_iterations) == (398600.0, 0)
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del problem.mu
    with pytest.raises(AttributeError):
        LaplaceIOD(triplet, MU).mu = 1.0


@pytest.mark.parametrize("make, error, text", [
    (lambda t: GaussIOD(t[:2], MU), ValueError, "GaussIOD requires exactly 3 observations, got 2"),
    (lambda t: GaussIOD(t + t[:1], MU), ValueError, "GaussIOD requires exactly 3 observations, got 4"),
    (lambda t: GaussIOD(t[:2], "mu"), TypeError, "mu"),
    (lambda t: GoodingIOD(t[:2], MU), ValueError, "GoodingIOD requires exactly 3 observations, got 2"),
    (lambda t: KarimiMortariIOD(t, [None, None], MU), ValueError,
     "KarimiMortariIOD requires exactly 3 range entries, got 2"),
    (lambda t: KarimiMortariIOD(t[:2], [None, None], MU), ValueError,
     "KarimiMortariIOD requires exactly 3 observations, got 2"),
    (lambda t: KarimiMortariIOD(t, "abc", MU), TypeError, "ranges"),
    (lambda t: LaplaceIOD("abc", MU), TypeError, "observations"),
])
def test_construction_errors(triplet, make, error, text):
    with pytest.raises(error, match=text):
        make(triplet)


def test_solve_errors(triplet):
    without_declination = [triplet[0], sighting(OFFSETS[1], with_declination=False), triplet[2]]
    for cls in (GaussIOD, LaplaceIOD, DoubleRIOD, GoodingIOD, MultiRevGaussIOD):
        with pytest.raises(ValueError, match="^angles-only IOD requires declination on every observation$"):
            cls(without_declination, MU).solve()
    with pytest.raises(ValueError, match="^mu must be finite and > 0; got 0$"):
        GaussIOD(triplet, 0.0)
    with pytest.raises(ValueError, match="^observation epochs must be strictly increasing$"):
        DoubleRIOD([triplet[1], triplet[0], triplet[2]], MU).solve()


# ---- real orbits: every method meets the sightings or fails ---------------------------------------
#
# Truth: python-sgp4 2.27 TEME states of TELSTAR 11N (tests/data/tle/uct_geo_2026-05-30.tle) and of
# the ISS (tests/data/tle/stations_2026-05-30.tle) at the first sighting, flown by two-body motion
# with scipy's DOP853 (rtol 1e-12). The site is the Roque de los Muchachos on La Palma (28.7606° N,
# 17.8816° W, 2.33 km on WGS-84), turned into TEME by sgp4's own GMST; the sightings are the
# directions from it, computed here with numpy. Three sightings fix the orbit exactly, so an
# answer must lie on them; the ISS arc starts 8 minutes after its element epoch, when the station
# is above 10° from the site for the whole arc.

LA_PALMA = (28.7606, -17.8816, 2.33)


def _tle(path, name):
    lines = (DATA / "tle" / path).read_text().splitlines()
    index = next(i for i, line in enumerate(lines) if line.strip() == name)
    return lines[index + 1], lines[index + 2]


def _site_teme(jd, fraction):
    return _site(LA_PALMA, jd, fraction)


def _two_body(r0, v0, seconds):
    if seconds == 0.0:
        return np.array(r0), np.array(v0)

    def rhs(_, y):
        return np.r_[y[3:], -MU * y[:3] / np.linalg.norm(y[:3]) ** 3]

    y = solve_ivp(rhs, (0.0, seconds), np.r_[r0, v0], method="DOP853", rtol=1e-12, atol=1e-12).y[:, -1]
    return y[:3], y[3:]


REAL_ARCS = {
    "GEO 30 min": ("uct_geo_2026-05-30.tle", "TELSTAR 11N", 0.0, (0.0, 900.0, 1800.0)),
    "GEO 2 h": ("uct_geo_2026-05-30.tle", "TELSTAR 11N", 0.0, (0.0, 3600.0, 7200.0)),
    "LEO 5 min": ("stations_2026-05-30.tle", "ISS (ZARYA)", 480.0, (0.0, 150.0, 300.0)),
}


@pytest.fixture(scope="module", params=sorted(REAL_ARCS))
def real_arc(request):
    from sgp4.api import Satrec

    path, name, start, offsets = REAL_ARCS[request.param]
    sat = Satrec.twoline2rv(*_tle(path, name))
    jd, fraction = sat.jdsatepoch, sat.jdsatepochF + start / 86400.0
    error, r0, v0 = sat.sgp4(jd, fraction)
    assert error == 0
    mjd = jd - 2400000.5 + fraction
    days = int(mjd)
    nanoseconds = int(round((mjd - days) * 86400.0 * NS))
    observations, records = [], []
    for t in offsets:
        r, v = _two_body(r0, v0, t)
        observer = _site_teme(jd, fraction + t / 86400.0)
        los = r - observer
        assert np.dot(los, observer) / np.linalg.norm(los) / np.linalg.norm(observer) > math.sin(math.radians(10))
        when = ModifiedJulianDate(days, nanoseconds + int(round(t * NS)), TimeSystem.UTC)
        elements = TopocentricElements(math.atan2(los[1], los[0]), math.atan2(los[2], math.hypot(los[0], los[1])))
        origin = CartesianState(when, TEME, CartesianVector(*observer), None)
        observations.append(Observation(Sensor(1e-5), TopocentricState(when, elements, TEME, origin)))
        records.append((t, observer, los / np.linalg.norm(los), r, v))
    return request.param, observations, records


def _largest_miss(state, records):
    """The largest angle between a sighting and the direction to the state flown by scipy."""
    t_mid = records[1][0]
    r2 = position(state)
    v2 = np.array([state.velocity.x, state.velocity.y, state.velocity.z])
    worst = 0.0
    for t, observer, los, _, _ in records:
        r, _ = _two_body(r2, v2, t - t_mid)
        d = (r - observer) / np.linalg.norm(r - observer)
        worst = max(worst, math.atan2(np.linalg.norm(np.cross(d, los)), np.dot(d, los)))
    return worst


@pytest.mark.parametrize("method", ["Gauss", "DoubleR", "Gooding", "Laplace", "KarimiMortari", "MultiRevGauss"])
def test_real_orbits_are_met_at_their_sightings_or_fail(real_arc, method):
    name, observations, records = real_arc
    make = {
        "Gauss": lambda: GaussIOD(observations, MU).solve(),
        "DoubleR": lambda: DoubleRIOD(observations, MU).solve(),
        "Gooding": lambda: GoodingIOD(observations, MU).solve(),
        "Laplace": lambda: LaplaceIOD(observations, MU).solve(),
        "KarimiMortari": lambda: KarimiMortariIOD(observations, [None, None, None], MU).solve(),
        "MultiRevGauss": lambda: MultiRevGaussIOD(observations, MU).solve()[0],
    }[method]
    try:
        state = make()
    except ValueError as error:
        assert "found no orbit through the observed lines of sight" in str(error), str(error)
        return
    # Exact sightings: the answer meets them to far below any optical noise (0.02″ here) and is the
    # flown truth within metres (the truth itself meets them to about 1e-11 rad).
    assert _largest_miss(state, records) < 1e-7, name
    assert np.linalg.norm(position(state) - records[1][3]) < 0.01, name
    velocity = np.array([state.velocity.x, state.velocity.y, state.velocity.z])
    assert np.linalg.norm(velocity - records[1][4]) < 1e-5, name


# ---- long arcs, eccentric orbits and short tracklets of real objects ---------------------------
#
# Sightings of python-sgp4 2.27 TEME positions (the orbit through them is the two-body orbit that
# meets those three points, a few hundred metres off sgp4's own middle state on hour-long arcs) from
# geodetic sites turned into TEME by sgp4's GMST. The peers are scipy 1.x: least_squares on the same
# across-the-line residual with DOP853 two-body flights (rtol 1e-12), and the flights themselves.

ARCSEC = math.radians(1.0 / 3600.0)
SOCORRO = (33.8172, -106.6594, 1.51)
MID_ATLANTIC_30N = (30.0, -50.0, 0.0)


def _site(site, jd, fraction):
    from sgp4.propagation import gstime

    lat, lon, height = site
    a, f = 6378.137, 1.0 / 298.257223563
    e2 = f * (2.0 - f)
    la, lo = math.radians(lat), math.radians(lon)
    n = a / math.sqrt(1.0 - e2 * math.sin(la) ** 2)
    p = np.array([(n + height) * math.cos(la) * math.cos(lo), (n + height) * math.cos(la) * math.sin(lo),
                  (n * (1.0 - e2) + height) * math.sin(la)])
    g = gstime(jd + fraction)
    return np.array([math.cos(g) * p[0] - math.sin(g) * p[1], math.sin(g) * p[0] + math.cos(g) * p[1], p[2]])


def _sgp4_sightings(path, name, site, start, offsets, noise):
    """Observations of sgp4 positions at start + offsets [s] from site, and per sighting (offset,
    observer, unit line of sight, sgp4 position, sgp4 velocity)."""
    from sgp4.api import Satrec

    sat = Satrec.twoline2rv(*_tle(path, name))
    jd, fraction = sat.jdsatepoch, sat.jdsatepochF + start / 86400.0
    mjd = jd - 2400000.5 + fraction
    days = int(mjd)
    nanoseconds = int(round((mjd - days) * 86400.0 * NS))
    observations, records = [], []
    for t in offsets:
        error, r, v = sat.sgp4(jd, fraction + t / 86400.0)
        assert error == 0
        r, v = np.array(r), np.array(v)
        observer = _site(site, jd, fraction + t / 86400.0)
        los = r - observer
        assert np.dot(los, observer) > 0.0, "below the horizon"
        when = ModifiedJulianDate(days, nanoseconds + int(round(t * NS)), TimeSystem.UTC)
        elements = TopocentricElements(math.atan2(los[1], los[0]), math.atan2(los[2], math.hypot(los[0], los[1])))
        origin = CartesianState(when, TEME, CartesianVector(*observer), None)
        observations.append(Observation(Sensor(noise), TopocentricState(when, elements, TEME, origin)))
        records.append((t, observer, los / np.linalg.norm(los), r, v))
    return observations, records


def _velocity(state):
    return np.array([state.velocity.x, state.velocity.y, state.velocity.z])


def _scipy_orbit(records, start):
    """scipy's least squares on the components of the flown line of sight across each observed one,
    from the 6-vector start: the middle state of the two-body orbit through the sightings."""
    from scipy.optimize import least_squares

    t_mid = records[1][0]
    across = []
    for _, _, los, _, _ in records:
        k = np.array([0.0, 0.0, 1.0]) if abs(los[2]) < 0.9 else np.array([1.0, 0.0, 0.0])
        a0 = np.cross(k, los)
        a0 /= np.linalg.norm(a0)
        across.append((a0, np.cross(los, a0)))
    scale = np.r_[np.full(3, np.linalg.norm(start[:3])), np.full(3, np.linalg.norm(start[3:]))]

    def residual(x):
        y = x * scale
        out = []
        for (t, observer, _, _, _), (a0, a1) in zip(records, across):
            r, _ = _two_body(y[:3], y[3:], t - t_mid)
            u = (r - observer) / np.linalg.norm(r - observer)
            out += [u @ a0, u @ a1]
        return np.array(out)

    fit = least_squares(residual, start / scale, xtol=1e-15, ftol=1e-15, gtol=1e-15)
    return fit.x * scale


@pytest.mark.parametrize("hours", [3.5, 3.75, 4.0, 5.0])
def test_laplace_reaches_the_orbit_of_a_long_geosynchronous_arc(hours):
    # TDRS 3 from 30° N, 50° W. Past 3.7 h between sightings a converged universal-Kepler solve at
    # geosynchronous radius misses the old absolute bound on its residual about one time in five
    # (one unit in the last place of √μ·dt exceeds it), and each such spurious failure turned a
    # step of the fit down: the fit stalled 0.12 rad off the sightings.
    offsets = (0.0, hours * 3600.0, 2.0 * hours * 3600.0)
    observations, records = _sgp4_sightings("uct_night_2026-05-30.tle", "TDRS 3", MID_ATLANTIC_30N, 0.0, offsets,
                                            ARCSEC)
    state = LaplaceIOD(observations, MU).solve()
    assert _largest_miss(state, records) < 1e-9
    peer = _scipy_orbit(records, np.r_[records[1][3], records[1][4]])
    assert np.linalg.norm(position(state) - peer[:3]) < 1e-3
    assert np.linalg.norm(_velocity(state) - peer[3:]) < 1e-7
    assert np.linalg.norm(position(state) - records[1][3]) < 1.0  # the two-body orbit vs sgp4


def _circular_guess(r):
    unit = r / np.linalg.norm(r)
    k = np.array([0.0, 0.0, 1.0]) if abs(unit[2]) < 0.9 else np.array([1.0, 0.0, 0.0])
    along = k - (k @ unit) * unit
    return math.sqrt(MU / np.linalg.norm(r)) * along / np.linalg.norm(along)


def test_gooding_without_refinement_returns_the_closest_circular_guess():
    # TDRS 3 from 30° N, 50° W, sightings 6 h apart: the Gauss step finds no orbit, and without
    # refinement passes the search's answer is the one of the nine circular guesses along the
    # middle line of sight whose outer flights (scipy) pass closest to the outer lines of sight.
    observations, records = _sgp4_sightings("uct_night_2026-05-30.tle", "TDRS 3", MID_ATLANTIC_30N, 0.0,
                                            (0.0, 21600.0, 43200.0), ARCSEC)
    with pytest.raises(ValueError):
        GaussIOD(observations, MU).solve()
    _, observer, los, _, _ = records[1]
    guesses = []
    for k in range(9):
        r2 = observer + 500.0 * 100.0 ** (k / 8.0) * los
        v2 = _circular_guess(r2)
        cost = 0.0
        for t, site, line, _, _ in (records[0], records[2]):
            d = _two_body(r2, v2, t - records[1][0])[0] - site
            cost += np.linalg.norm(d - (d @ line) * line) ** 2
        guesses.append((math.sqrt(cost), k, r2, v2))
    _, _, r2, v2 = min(guesses)
    state = GoodingIOD(observations, MU, max_iterations=0).solve()
    assert np.linalg.norm(position(state) - r2) < 1e-6
    assert np.linalg.norm(_velocity(state) - v2) < 1e-9


def _jittered(observations, seed, sigma):
    """The observations with Gaussian noise of sigma [rad] on each angle (numpy's PCG64 stream)."""
    rng = np.random.default_rng(seed)
    out = []
    for o in observations:
        state = o.topocentric_state
        ra, dec = state.elements.right_ascension, state.elements.declination
        ra += rng.normal(0.0, sigma) / math.cos(dec)
        dec += rng.normal(0.0, sigma)
        out.append(Observation(Sensor(sigma), TopocentricState(state.epoch, TopocentricElements(ra, dec), TEME,
                                                               state.origin_state)))
    return out


ANGLES_ONLY = {
    "Gauss": lambda o: GaussIOD(o, MU).solve(),
    "Double-R": lambda o: DoubleRIOD(o, MU).solve(),
    "Gooding": lambda o: GoodingIOD(o, MU).solve(),
    "Laplace": lambda o: LaplaceIOD(o, MU).solve(),
    "Karimi-Mortari": lambda o: KarimiMortariIOD(o, [None, None, None], MU).solve(),
}
NO_BOUND_ORBIT = (r"^{} IOD found no bound orbit above the Earth through the sightings \(the best state has specific "
                  r"energy (\S+) km²/s² and periapsis radius (\S+) km\)")


def _bound_above_the_earth(state):
    r, v = position(state), _velocity(state)
    energy = v @ v / 2.0 - MU / np.linalg.norm(r)
    h = np.cross(r, v)
    e = np.linalg.norm(np.cross(v, h) / MU - r / np.linalg.norm(r))
    return energy < 0.0 and (h @ h) / (MU * (1.0 + e)) > 6300.0


@pytest.mark.parametrize("method", sorted(ANGLES_ONLY))
def test_an_eccentric_orbit_is_bound_above_the_earth_or_refused(method):
    # ARKTIKA-M 1 (e = 0.73, specific energy −7.51 km²/s²) from Socorro, three sightings 20 s
    # apart 140 min after its element epoch. The Gauss step's fit meets them with an escape orbit
    # (+13.2 km²/s²); an answer is either a bound orbit above the Earth that meets the sightings,
    # or the refusal naming the best state's energy and periapsis radius.
    observations, records = _sgp4_sightings("weather_2026-05-30.tle", "ARKTIKA-M 1", SOCORRO, 8400.0,
                                            (0.0, 20.0, 40.0), ARCSEC)
    try:
        state = ANGLES_ONLY[method](observations)
    except ValueError as error:
        match = re.match(NO_BOUND_ORBIT.format(method), str(error))
        assert match, str(error)
        energy, periapsis = float(match.group(1)), float(match.group(2))
        assert energy >= 0.0 or periapsis <= 6300.0
        if method == "Gauss":
            assert energy == pytest.approx(13.2, abs=0.1)
        return
    assert _bound_above_the_earth(state)
    assert _largest_miss(state, records) < 1e-7


def test_a_multi_revolution_gauss_that_finds_nothing_gives_the_empty_list():
    observations, _ = _sgp4_sightings("weather_2026-05-30.tle", "ARKTIKA-M 1", SOCORRO, 8400.0, (0.0, 20.0, 40.0),
                                      ARCSEC)
    assert MultiRevGaussIOD(observations, MU).solve() == []
    assert "An empty list means that no orbit was found" in MultiRevGaussIOD.solve.__doc__


@pytest.mark.parametrize("method", sorted(ANGLES_ONLY))
def test_a_noisy_geosynchronous_tracklet_is_judged_against_its_stated_noise(method):
    # TDRS 3 from 30° N, 50° W, a 40-s tracklet with 1″ of Gaussian noise on every angle (seed 1).
    # No bound orbit meets these sightings within 1″: the nearest state any method reaches misses
    # one by 5.77e-6 rad, and that is what the refusal says (not π, the miss of an orbit seen
    # straight behind the observer, which the components across the line of sight cannot tell
    # from the sighting). Stated as 2″, the same sightings are met by escape orbits only.
    observations, _ = _sgp4_sightings("uct_night_2026-05-30.tle", "TDRS 3", MID_ATLANTIC_30N, 0.0, (0.0, 20.0, 40.0),
                                      ARCSEC)
    jittered = _jittered(observations, 1, ARCSEC)
    with pytest.raises(ValueError) as refused:
        ANGLES_ONLY[method](jittered)
    text = str(refused.value)
    match = re.match(rf"^{method} IOD found no orbit through the observed lines of sight: the best state misses a "
                     r"line of sight by (\S+) rad \(tolerance 0\.00000484813681109536 rad\)", text)
    assert match, text
    assert float(match.group(1)) == pytest.approx(5.774e-6, rel=1e-3)
    stated_2 = [Observation(Sensor(2.0 * ARCSEC), o.topocentric_state) for o in jittered]
    with pytest.raises(ValueError) as refused:
        ANGLES_ONLY[method](stated_2)
    match = re.match(NO_BOUND_ORBIT.format(method), str(refused.value))
    assert match and float(match.group(1)) > 0.0, str(refused.value)
