"""BatchLeastSquares: the Python surface (construction, attributes, setters and their resets, errors)
and fits against an independent least-squares solution.

The real check: the ISS element set of the CelesTrak stations file of 2026-05-30
(tests/data/tle/stations_2026-05-30.tle) propagated by python-sgp4 2.27 gives the truth. Radar
sites measure range and range rate at the epoch, telescope sites right ascension and declination
one light time back (rho = R - V*tau, |rho| = c*tau), all handed in with the observers as TEME
states; seeded Gaussian noise at the sensors' sigmas. The independent fit is
scipy.optimize.least_squares on the same data, weights and model: python-sgp4 initialised from
mean equinoctial elements at the solve epoch (sgp4init, WGS-72, AFSPC mode). Its optimum and its
covariance (J^T W J)^-1 are what the library's fit must reach: the elements within 0.2 sigma and
the RIC position sigmas within 10 %.
"""

import logging
import math
import re
from pathlib import Path

import numpy as np
import pytest
from scipy.optimize import least_squares
from sgp4.api import WGS72, Satrec

import velunor
from velunor.bodies import Satellite, Sensor
from velunor.elements import CartesianState, CartesianVector, TLE, TopocentricElements, TopocentricState
from velunor.enums import BLSTerminationReason, KeplerianType, ReferenceFrame, TimeSystem
from velunor.estimation import BatchLeastSquares, CovarianceMatrix, Observation, ObservationResidual
from velunor.time import ModifiedJulianDate, TimeSpan

DATA = Path(__file__).resolve().parents[1] / "data"
C = 299792.458
MU_SGP4 = 398600.8
OMEGA_EARTH = 7.292115e-5
RADIUS = 6378.137
TEME = ReferenceFrame.TEME


def station_lines(name):
    lines = (DATA / "tle" / "stations_2026-05-30.tle").read_text().splitlines()
    i = next(k for k, line in enumerate(lines) if line.strip() == name)
    return lines[i + 1], lines[i + 2]


ISS = station_lines("ISS (ZARYA)")


# ---- Simulation ---------------------------------------------------------------------------------

def mjd(epoch):
    return epoch.days + epoch.nanoseconds / 86400e9


def site_state(lon, lat, seconds):
    """A ground site turning with the Earth about the TEME z axis (a plausible observer; the fit and
    the peer see the same TEME states)."""
    lam = lon + OMEGA_EARTH * seconds
    r = np.array([RADIUS * math.cos(lat) * math.cos(lam), RADIUS * math.cos(lat) * math.sin(lam),
                  RADIUS * math.sin(lat)])
    v = np.array([-OMEGA_EARTH * r[1], OMEGA_EARTH * r[0], 0.0])
    return r, v


def look(r_site, v_site, r, v, light_time):
    """Range, range rate (epoch geometry) and the angles (one light time back when asked)."""
    rho = r - r_site
    rng = np.linalg.norm(rho)
    rate = np.dot(rho, v - v_site) / rng
    if light_time:
        tau = 0.0
        for _ in range(10):
            tau = np.linalg.norm(rho - v * tau) / C
        rho = rho - v * tau
    return rng, rate, math.atan2(rho[1], rho[0]), math.atan2(rho[2], math.hypot(rho[0], rho[1]))


RADAR = dict(range_noise=0.02, range_rate_noise=1e-5)  # km, km/s
TELESCOPE = dict(angular_noise=1e-5)                    # rad
SITES = [  # (longitude at the first epoch, latitude, kind) [rad]
    (0.3, 0.6, "radar"), (2.1, -0.4, "radar"), (-1.2, 0.35, "telescope"), (4.0, 0.9, "telescope")]


def sensor(kind, index):
    s = Sensor()
    s.id = f"{kind}-{index}"
    for key, value in (RADAR if kind == "radar" else TELESCOPE).items():
        setattr(s, key, value)
    return s


class Scenario:
    """Observations of one element set, with everything the peer needs to fit the same data."""

    def __init__(self, lines, hours, step, count, seed, min_elevation=0.17, sites=SITES):
        self.lines = lines
        truth = Satrec.twoline2rv(*lines)
        self.t0 = ModifiedJulianDate(int(truth.jdsatepoch - 2400000.5),
                                     int(round(((truth.jdsatepoch - 2400000.5) % 1 + truth.jdsatepochF) * 86400e9)),
                                     TimeSystem.UTC)
        rng = np.random.default_rng(seed)
        rows = []
        for k in range(int(hours * 3600 / step)):
            seconds = k * step
            jd = truth.jdsatepoch
            fr = truth.jdsatepochF + seconds / 86400.0
            e, r, v = truth.sgp4(jd, fr)
            assert e == 0
            r, v = np.array(r), np.array(v)
            for index, (lon, lat, kind) in enumerate(sites):
                rs, vs = site_state(lon, lat, seconds)
                rho = r - rs
                if np.dot(rho, rs) / (np.linalg.norm(rho) * np.linalg.norm(rs)) < math.sin(min_elevation):
                    continue
                rows.append((seconds, index, kind, rs, vs))
        # Spread `count` observations over the visible samples.
        picks = np.linspace(0, len(rows) - 1, count).round().astype(int)
        self.rows = [rows[i] for i in sorted(set(picks))]
        self.observations = []
        self.measured = []  # (seconds, site r, site v, kind, values, sigmas)
        for seconds, index, kind, rs, vs in self.rows:
            e, r, v = truth.sgp4(truth.jdsatepoch, truth.jdsatepochF + seconds / 86400.0)
            rng_, rate, ra, dec = look(rs, vs, np.array(r), np.array(v), light_time=True)
            epoch = self.epoch_at(seconds)
            origin = CartesianState(epoch, TEME, CartesianVector(*rs), CartesianVector(*vs))
            if kind == "radar":
                values = (rng_ + rng.normal(0, RADAR["range_noise"]), rate + rng.normal(0, RADAR["range_rate_noise"]))
                elements = TopocentricElements(None, None)
                elements.range, elements.range_rate = values
            else:
                values = (ra + rng.normal(0, 1e-5) / math.cos(dec), dec + rng.normal(0, 1e-5))
                elements = TopocentricElements(*values)
            self.observations.append(Observation(sensor(kind, index), TopocentricState(epoch, elements, TEME, origin)))
            self.measured.append((seconds, rs, vs, kind, values, dec))
        self.solve_seconds = self.rows[-1][0]

    def epoch_at(self, seconds):
        total = self.t0.nanoseconds + int(round(seconds * 1e9))
        return ModifiedJulianDate(self.t0.days + total // 86_400_000_000_000, total % 86_400_000_000_000,
                                  TimeSystem.UTC)


# ---- The independent fit ------------------------------------------------------------------------

def keplerian_from_equinoctial(p):
    a, af, ag, chi, psi, L = p
    node = math.atan2(chi, psi)
    varpi = math.atan2(ag, af)
    return (a, math.hypot(af, ag), 2 * math.atan(math.hypot(chi, psi)), node % (2 * math.pi),
            (varpi - node) % (2 * math.pi), (L - varpi) % (2 * math.pi))


def equinoctial_from_keplerian(a, e, i, node, argp, m):
    t = math.tan(i / 2)
    return np.array([a, e * math.cos(node + argp), e * math.sin(node + argp), t * math.sin(node),
                     t * math.cos(node), (node + argp + m) % (2 * math.pi)])


def tle_equinoctial(tle):
    k = tle.keplerian_state.keplerian_elements
    return equinoctial_from_keplerian(k.semi_major_axis, k.eccentricity, k.inclination, k.ascending_node,
                                      k.argument_of_periapsis, k.mean_anomaly)


class Peer:
    """python-sgp4 from mean equinoctial elements (and B*) at the solve epoch, and the measurement
    model of the simulation, whitened by the sensors' sigmas."""

    def __init__(self, scenario, bstar):
        self.s = scenario
        self.bstar = bstar
        self.epoch = scenario.epoch_at(scenario.solve_seconds)
        self.dt = np.array([m[0] - scenario.solve_seconds for m in scenario.measured])

    def satrec(self, p):
        a, e, i, node, argp, m = keplerian_from_equinoctial(p[:6])
        bstar = p[6] if len(p) > 6 else self.bstar
        sat = Satrec()
        sat.sgp4init(WGS72, "a", 25544, mjd(self.epoch) - 33281.0, bstar, 0.0, 0.0, e, argp, i, m,
                     math.sqrt(MU_SGP4 / a ** 3) * 60.0, node)
        return sat

    def states(self, p):
        sat = self.satrec(p)
        jd = np.full(len(self.dt), sat.jdsatepoch)
        fr = sat.jdsatepochF + self.dt / 86400.0
        e, r, v = sat.sgp4_array(jd, fr)
        return r, v

    def residuals(self, p):
        r, v = self.states(p)
        out = []
        for k, (seconds, rs, vs, kind, values, _) in enumerate(self.s.measured):
            rng_, rate, ra, dec = look(rs, vs, r[k], v[k], light_time=kind != "radar")
            if kind == "radar":
                out += [(values[0] - rng_) / RADAR["range_noise"], (values[1] - rate) / RADAR["range_rate_noise"]]
            else:
                dra = (values[0] - ra + math.pi) % (2 * math.pi) - math.pi
                out += [dra * abs(math.cos(values[1])) / 1e-5, (values[1] - dec) / 1e-5]
        return np.array(out)

    def fit(self, start):
        result = least_squares(self.residuals, start, method="lm", x_scale="jac", xtol=1e-14, ftol=1e-14,
                               gtol=1e-14)
        jac = result.jac
        covariance = np.linalg.inv(jac.T @ jac)
        wrms = math.sqrt(np.sum(result.fun ** 2) / len(result.fun))
        return result.x, covariance, wrms

    def ric_position_sigmas(self, p, covariance, scale):
        """The position sigmas in the RIC axes of the peer's state at the solve epoch, through the
        central-difference Jacobian of that state with respect to the parameters."""
        def state(q):
            e, r, v = self.satrec(q).sgp4_tsince(0.0)
            return np.array(r + v)
        steps = [1e-3, 1e-7, 1e-7, 1e-7, 1e-7, 1e-8, 1e-6][:len(p)]
        g = np.zeros((6, len(p)))
        for j, h in enumerate(steps):
            up, down = np.array(p, float), np.array(p, float)
            up[j] += h
            down[j] -= h
            g[:, j] = (state(up) - state(down)) / (2 * h)
        cart = g @ (covariance * scale) @ g.T
        x = state(p)
        r, v = x[:3], x[3:]
        rh = r / np.linalg.norm(r)
        ch = np.cross(r, v) / np.linalg.norm(np.cross(r, v))
        ih = np.cross(ch, rh)
        rot = np.array([rh, ih, ch])
        return np.sqrt(np.diag(rot @ cart[:3, :3] @ rot.T))


def checksum(line):
    return str(sum(int(c) if c.isdigit() else (1 if c == "-" else 0) for c in line[:68]) % 10)


def apriori(lines, d_anomaly=0.03, d_motion=-7e-4):
    """The truth with its line-2 mean anomaly [deg] and mean motion [rev/day] moved (about 3.6 km
    along track and 0.2 km in semi-major axis at the epoch), checksum rewritten."""
    line = lines[1]
    anomaly = f"{float(line[43:51]) + d_anomaly:8.4f}"
    motion = f"{float(line[52:63]) + d_motion:11.8f}"
    moved = line[:43] + anomaly + line[51] + motion + line[63:68]
    return Satellite.from_tle(TLE(lines[0], moved + checksum(moved)))


@pytest.fixture(scope="module")
def iss():
    return Scenario(ISS, hours=12.0, step=15.0, count=100, seed=20260530)


def seed_elements(satellite, epoch):
    """The satellite's TEME state at the epoch as equinoctial elements with the SGP4 mu: the start
    the library's fit seeds itself with, given to the peer too."""
    k = satellite.get_state_at_epoch(epoch, TEME).to_keplerian(MU_SGP4)
    return equinoctial_from_keplerian(k.semi_major_axis, k.eccentricity, k.inclination, k.ascending_node,
                                      k.argument_of_periapsis, k.mean_anomaly)


@pytest.fixture(scope="module")
def iss_peer(iss):
    peer = Peer(iss, bstar=Satrec.twoline2rv(*ISS).bstar)
    return peer, peer.fit(seed_elements(apriori(ISS), peer.epoch))


def northward_crossings(lines, epoch):
    """The ascending nodes python-sgp4 flies on the set between its epoch and `epoch` (negative
    when `epoch` is earlier): sign changes of z from below to above the equator on a 1-s grid."""
    satrec = Satrec.twoline2rv(*lines)
    minutes = (epoch.days + epoch.nanoseconds / 86400e9 + 2400000.5
               - satrec.jdsatepoch - satrec.jdsatepochF) * 1440.0
    grid = np.arange(0.0, abs(minutes), 1.0 / 60.0) * (1.0 if minutes >= 0 else -1.0)
    z = np.array([satrec.sgp4_tsince(t)[1][2] for t in grid])
    northward = int(np.sum((z[:-1] < 0.0) & (z[1:] >= 0.0)))
    southward_in_reverse = int(np.sum((z[:-1] >= 0.0) & (z[1:] < 0.0)))
    return northward if minutes >= 0 else -southward_in_reverse


def sigma_distance(x, reference, covariance):
    d = np.array(x) - np.array(reference)
    d[5] = (d[5] + math.pi) % (2 * math.pi) - math.pi
    return np.abs(d) / np.sqrt(np.diag(covariance))


# ---- Fits ---------------------------------------------------------------------------------------

@pytest.mark.parametrize("analytic", [True, False])
def test_mean_kozai_fit_reaches_the_independent_optimum(iss, iss_peer, analytic):
    peer, (optimum, covariance, peer_wrms) = iss_peer
    fit = BatchLeastSquares(iss.observations, apriori(ISS))
    fit.analytic_jacobian = analytic
    fit.solve()
    assert fit.converged and fit.termination_reason == BLSTerminationReason.Converged
    assert 0.8 < fit.weighted_rms < 1.2
    tle = fit.current_estimate.tle
    assert tle.epoch == peer.epoch and fit.output_type == KeplerianType.MeanKozaiGP
    assert np.all(sigma_distance(tle_equinoctial(tle), optimum, covariance) < 0.2)
    # The revolution number counts the ascending nodes flown from the a-priori set's epoch to the
    # fitted one: python-sgp4's crossings of the equator northward on the real set, 1-s grid.
    assert tle.revolution_number == TLE(*ISS).revolution_number + northward_crossings(ISS, tle.epoch)

    # RIC position sigmas of the post-fit covariance against the peer's, same scale rule.
    cov = fit.covariance
    assert isinstance(cov, CovarianceMatrix)
    ours = np.sqrt(np.diag(np.array(cov.matrix))[:3])
    theirs = peer.ric_position_sigmas(optimum, covariance, max(peer_wrms ** 2, 1.0))
    assert np.all(np.abs(ours / theirs - 1.0) < 0.10), (ours, theirs)


@pytest.mark.parametrize("kind, code, tolerance", [
    (KeplerianType.MeanKozaiGP, 0, 0.005),
    (KeplerianType.MeanBrouwerGP, 2, 0.005),
    (KeplerianType.MeanBrouwerXP, 4, 0.5),   # another theory than the SGP4 truth: a model difference
    (KeplerianType.MeanKozaiPPT3, 3, 0.5),
])
def test_every_mean_theory_fits(iss, kind, code, tolerance):
    """The estimate is an element set of the chosen theory at the solve epoch, whose state there is
    within `tolerance` km of the truth."""
    fit = BatchLeastSquares(iss.observations, apriori(ISS))
    fit.output_type = kind
    fit.solve()
    assert fit.termination_reason is not None and math.isfinite(fit.weighted_rms)
    tle = fit.current_estimate.tle
    epoch = iss.epoch_at(iss.solve_seconds)
    assert (tle.keplerian_type, tle.ephemeris_type, tle.epoch, tle.norad_id) == (kind, code, epoch, 25544)
    state = fit.current_estimate.get_state_at_epoch(epoch, TEME)
    truth = Satrec.twoline2rv(*ISS)
    _, r, _ = truth.sgp4(truth.jdsatepoch, truth.jdsatepochF + iss.solve_seconds / 86400.0)
    assert np.linalg.norm(np.array(vec(state.position)) - r) < tolerance


def vec(v):
    return [v.x, v.y, v.z]


XY = station_lines("ISS OBJECT XY")  # 315 km, B* 1.17e-3


def test_drag_estimated_on_a_high_drag_orbit():
    """A day of observations of a 315 km object: the B* of the fit (finite-difference path for
    MeanKozaiGP) is the peer's within 0.2 sigma, and both are near the truth's."""
    scenario = Scenario(XY, hours=24.0, step=15.0, count=120, seed=66912)
    truth_bstar = Satrec.twoline2rv(*XY).bstar
    a_priori = apriori(XY)
    peer = Peer(scenario, bstar=truth_bstar)
    start = np.append(seed_elements(a_priori, peer.epoch), truth_bstar)
    optimum, covariance, _ = peer.fit(start)

    fit = BatchLeastSquares(scenario.observations, a_priori)
    fit.estimate_drag = True
    fit.solve()
    assert fit.termination_reason in (BLSTerminationReason.Converged, BLSTerminationReason.Stalled)
    assert 0.8 < fit.weighted_rms < 1.2
    tle = fit.current_estimate.tle
    ours = np.append(tle_equinoctial(tle), tle.b_star)
    assert np.all(sigma_distance(ours, optimum, covariance) < 0.2), sigma_distance(ours, optimum, covariance)
    assert abs(tle.b_star - truth_bstar) < 4 * math.sqrt(covariance[6, 6])


def test_covariance_is_consistent_over_noise_draws():
    """The RIC position NEES of the fitted state at the solve epoch against the truth, summed over
    five noise draws, lies within the two-sided 99.9 % bounds of chi-squared with 15 degrees."""
    from scipy.stats import chi2
    total = 0.0
    for seed in range(5):
        scenario = Scenario(ISS, hours=12.0, step=15.0, count=100, seed=1000 + seed)
        fit = BatchLeastSquares(scenario.observations, apriori(ISS))
        fit.solve()
        assert fit.converged
        epoch = scenario.epoch_at(scenario.solve_seconds)
        estimate = fit.current_estimate.get_state_at_epoch(epoch, TEME)
        truth = Satrec.twoline2rv(*ISS)
        e, r, v = truth.sgp4(truth.jdsatepoch, truth.jdsatepochF + scenario.solve_seconds / 86400.0)
        rs = np.array([estimate.position.x, estimate.position.y, estimate.position.z])
        vs = np.array([estimate.velocity.x, estimate.velocity.y, estimate.velocity.z])
        rh = rs / np.linalg.norm(rs)
        ch = np.cross(rs, vs) / np.linalg.norm(np.cross(rs, vs))
        error = np.array([rh, np.cross(ch, rh), ch]) @ (rs - np.array(r))
        p = np.array(fit.covariance.matrix)[:3, :3]
        total += float(error @ np.linalg.solve(p, error))
    assert chi2.ppf(0.0005, 15) < total < chi2.ppf(0.9995, 15), total


TDRS3 = tuple((DATA / "estimation" / "geo_tdrs3_2026-05-30.tle").read_text().splitlines()[1:3])
GEO_SITES = [(-1.2, 0.6, "telescope"), (-0.7, -0.5, "telescope")]


def test_deep_space_fit_from_angles_only():
    """Twelve hours of telescope angles of a geosynchronous set (SDP4 with its resonance terms)
    from two sites: the fit reaches the peer's optimum within 0.2 sigma."""
    scenario = Scenario(TDRS3, hours=12.0, step=300.0, count=100, seed=19548, sites=GEO_SITES)
    assert len(scenario.observations) == 100
    a_priori = apriori(TDRS3, d_anomaly=0.005, d_motion=2e-6)
    peer = Peer(scenario, bstar=0.0)
    optimum, covariance, _ = peer.fit(seed_elements(a_priori, peer.epoch))

    fit = BatchLeastSquares(scenario.observations, a_priori)
    fit.solve()
    assert fit.converged
    assert 0.8 < fit.weighted_rms < 1.2
    gap = sigma_distance(tle_equinoctial(fit.current_estimate.tle), optimum, covariance)
    assert np.all(gap < 0.2), gap


def test_residuals_and_rms_after_the_fit(iss):
    fit = BatchLeastSquares(iss.observations, apriori(ISS))
    fit.solve()
    residuals = fit.residuals
    assert len(residuals) == len(iss.observations) and all(isinstance(r, ObservationResidual) for r in residuals)
    assert [r.epoch for r in residuals] == [o.topocentric_state.epoch for o in iss.observations]
    # Range residuals at the 20 m noise level; the RMS counts ranges and angle closures.
    ranges = [r.range for r in residuals if r.range is not None]
    assert 0.01 < math.sqrt(np.mean(np.square(ranges))) < 0.04
    assert fit.rms is not None and fit.rms < 1.0


# ---- The Python surface -------------------------------------------------------------------------

def few_observations():
    """Six radar and telescope observations of the ISS over ten minutes."""
    return Scenario(ISS, hours=0.2, step=60.0, count=6, seed=1, min_elevation=-2.0).observations


def test_signatures_and_empty_estimator():
    assert BatchLeastSquares.__text_signature__ == "(observations, a_priori)"
    for name in ("solve", "iterate", "reset"):
        assert getattr(BatchLeastSquares, name).__text_signature__ == "($self)"
    fit = BatchLeastSquares([], Satellite.from_tle(TLE(*ISS)))
    assert len(fit) == 0 and fit.observation_count == 0
    assert fit.residuals == [] and fit.rejected_observation_ids == [] and fit.rms is None
    with pytest.raises(ValueError, match="^batch least squares requires at least one observation$"):
        fit.solve()
    with pytest.raises(ValueError, match=r"^covariance unavailable: solve\(\) has not been called or did not converge$"):
        fit.covariance
    fit.max_iterations = 7
    with pytest.raises(ValueError):
        fit.iterate()
    assert fit.max_iterations == 7


def test_defaults():
    tle_fit = BatchLeastSquares(few_observations(), Satellite.from_tle(TLE(*ISS)))
    assert len(tle_fit) == 6 and tle_fit.observation_count == 6
    assert tle_fit.output_type == KeplerianType.MeanKozaiGP
    assert (tle_fit.max_iterations, tle_fit.estimate_drag, tle_fit.estimate_srp, tle_fit.estimate_maneuver,
            tle_fit.allow_radial_delta_v, tle_fit.reject_bad_observations, tle_fit.analytic_jacobian) == (
        20, False, False, False, True, False, True)
    assert (tle_fit.converged, tle_fit.termination_reason, tle_fit.iteration_count, tle_fit.weighted_rms,
            tle_fit.delta_v, tle_fit.maneuver_epoch, tle_fit.minimum_maneuver_epoch, tle_fit.minimum_fit_span) == (
        False, None, 0, None, None, None, None, None)
    state = Satellite.from_tle(TLE(*ISS)).get_state_at_epoch(tle_fit.observations[0].topocentric_state.epoch, TEME)
    cartesian = Satellite()
    cartesian.cartesian_state = state
    assert BatchLeastSquares([], cartesian).output_type == KeplerianType.MeanKozaiGP


@pytest.mark.parametrize("arguments, name", [
    (("abc", None), "observations"),
    ((5, None), "observations"),
    (([1.0], None), "observations"),
    (([], "satellite"), "a_priori"),
])
def test_constructor_type_errors(arguments, name):
    observations, a_priori = arguments
    with pytest.raises(TypeError, match=name):
        BatchLeastSquares(observations, a_priori if a_priori is not None else Satellite.from_tle(TLE(*ISS)))


def solved():
    fit = BatchLeastSquares(few_observations(), Satellite.from_tle(TLE(*ISS)))
    fit.max_iterations = 2
    fit.solve()
    assert fit.iteration_count > 0 and fit.weighted_rms is not None
    return fit


@pytest.mark.parametrize("name, value, resets", [
    ("a_priori", None, True),
    ("observations", None, True),
    ("output_type", KeplerianType.MeanBrouwerXP, True),
    ("estimate_drag", True, True),
    ("estimate_srp", True, True),
    ("estimate_maneuver", False, True),
    ("max_iterations", 5, False),
    ("analytic_jacobian", False, False),
    ("allow_radial_delta_v", False, False),
    ("reject_bad_observations", True, False),
    ("minimum_maneuver_epoch", ModifiedJulianDate(61190, 0, TimeSystem.UTC), False),
    ("minimum_fit_span", TimeSpan(0, 5), False),
])
def test_setters_reset_or_keep_results(name, value, resets):
    fit = solved()
    if name == "a_priori":
        value = Satellite.from_tle(TLE(*ISS))
    elif name == "observations":
        value = few_observations()[:3]
    setattr(fit, name, value)
    if name not in ("a_priori", "observations"):
        assert repr(getattr(fit, name)) == repr(value)
    assert (fit.iteration_count == 0 and fit.weighted_rms is None) == resets
    if resets:
        assert fit.current_estimate.tle.satellite_number == 25544 and fit.termination_reason is None


def test_setter_side_effects_and_copies():
    fit = BatchLeastSquares(few_observations(), Satellite.from_tle(TLE(*ISS)))
    fit.estimate_drag = True
    fit.estimate_srp = True
    fit.estimate_maneuver = True
    assert (fit.estimate_drag, fit.estimate_srp, fit.estimate_maneuver) == (False, False, True)
    fit.estimate_drag = True
    assert fit.estimate_maneuver
    fit.observations = few_observations()[:2]
    assert len(fit) == 2 and fit.observation_count == 2
    fit.minimum_fit_span = None
    assert fit.minimum_fit_span is None
    # Getters return copies.
    fit.a_priori.id = "changed"
    assert fit.a_priori.id != "changed"


@pytest.mark.parametrize("name", [
    "a_priori", "observations", "output_type", "max_iterations", "estimate_drag", "estimate_srp",
    "analytic_jacobian", "estimate_maneuver", "allow_radial_delta_v", "reject_bad_observations",
    "minimum_maneuver_epoch", "minimum_fit_span"])
def test_deleting_an_attribute_is_refused(name):
    fit = BatchLeastSquares([], Satellite.from_tle(TLE(*ISS)))
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(fit, name)


@pytest.mark.parametrize("name, value, argument", [
    ("a_priori", 3, "a_priori"),
    ("observations", "abc", "observations"),
    ("max_iterations", "x", "max_iterations"),
    ("output_type", 1, "value"),
    ("estimate_drag", None, "value"),
    ("minimum_fit_span", 2.0, "value"),
])
def test_setter_type_errors(name, value, argument):
    fit = BatchLeastSquares([], Satellite.from_tle(TLE(*ISS)))
    with pytest.raises(TypeError, match=argument):
        setattr(fit, name, value)


def test_iterate_continues_the_fit_and_keeps_max_iterations():
    fit = BatchLeastSquares(few_observations(), apriori(ISS))
    fit.iterate()
    fit.iterate()
    assert fit.iteration_count == 2 and fit.max_iterations == 20
    fit.solve()
    # The first step after a solve starts a new fit.
    fit.iterate()
    assert fit.iteration_count == 1
    fit.reset()
    assert fit.iteration_count == 0 and fit.current_estimate.tle.mean_anomaly == fit.a_priori.tle.mean_anomaly


def test_log_lines(caplog):
    """The start line at INFO, then per iteration the trial lines at DEBUG, target
    velunor::estimation::batch_least_squares, with exponents written without plus sign or padding."""
    fit = BatchLeastSquares(few_observations(), apriori(ISS))
    fit.max_iterations = 2
    previous = velunor.get_native_log_level()
    velunor.set_native_log_level("debug")
    try:
        with caplog.at_level(logging.DEBUG, logger="velunor.estimation.batch_least_squares"):
            fit.solve()
            fit.iterate()
    finally:
        velunor.set_native_log_level(previous)
    messages = [r.getMessage() for r in caplog.records if r.name == "velunor.estimation.batch_least_squares"]
    assert messages[0] == f"Starting BLS solve for satellite {fit.a_priori.id} with 6 observations"
    number = r"\d+\.\d{6}"
    exponent = r"-?\d\.\d{3}e-?[1-9]\d*|\d\.\d{3}e0"
    trial = re.compile(rf"^bls iter=1 trial=0 wrms={number} trial_wrms={number} lambda=(?:{exponent}) "
                       rf"\|delta\|=\d\.\d{{6}}e-?\d+ state_finite=true$")
    assert any(trial.match(m) for m in messages), messages
    assert "Starting BLS single iteration for satellite " + fit.a_priori.id + " (current iter=2)" in messages


def test_failed_solve_keeps_what_the_fit_wrote():
    """A measured range whose squared residual overflows makes every damped trial non-finite: the
    solve fails with the damping text, and the record keeps the iteration and its termination
    reason. (A NaN range cannot be measured: the record refuses it.)"""
    observations = few_observations()
    bad = next(i for i, o in enumerate(observations) if o.topocentric_state.elements.range is not None)
    o = observations[bad]
    elements = o.topocentric_state.elements
    with pytest.raises(ValueError, match=r"^range must be finite and >= 0; got NaN$"):
        elements.range = float("nan")
    elements.range = 1e300
    state = o.topocentric_state
    observations[bad] = Observation(o.sensor, TopocentricState(state.epoch, elements, TEME, state.origin_state))
    fit = BatchLeastSquares(observations, Satellite.from_tle(TLE(*ISS)))
    with pytest.raises(ValueError) as info:
        fit.solve()
    assert str(info.value) == (
        "batch least squares exhausted Levenberg-Marquardt damping at iteration 1: all 7 trials rejected "
        "(final lambda=1.000e4); last trial failed: non-finite linear trial cost")
    assert fit.termination_reason == BLSTerminationReason.DampingExhausted
    assert fit.iteration_count == 1 and not fit.converged and fit.weighted_rms is not None
