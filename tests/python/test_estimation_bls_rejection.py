"""BatchLeastSquares outlier rejection and single-maneuver estimation, on observations simulated
from python-sgp4 2.27 truth orbits by the scenario of the batch least-squares tests (radar and
telescope sites handed in as TEME observers, seeded Gaussian noise at the sensors' sigmas).

Rejection: gross blunders (a 30 km range, a 0.01 rad declination) added to the ISS set's
observations must be flagged, and the fit must equal the fit of the same data without them.
Maneuver: the truth after the maneuver is a python-sgp4 element set whose state at the maneuver
epoch is the ISS set's state there with a known velocity change (solved with scipy least_squares
and written out with sgp4's exporter); the search must find the epoch to its resolution and the
velocity change in the ISS orbit's radial, in-track and cross-track axes.
"""

import logging
import math

import numpy as np
import pytest
from scipy.optimize import least_squares
from sgp4.api import WGS72, Satrec
from sgp4.exporter import export_tle

import velunor
from test_estimation_batch_least_squares import (ISS, RADAR, TEME, Scenario, apriori, checksum, look, sensor,
                                                site_state, tle_equinoctial)
from velunor.bodies import Satellite
from velunor.elements import TLE, CartesianState, CartesianVector, TopocentricElements, TopocentricState
from velunor.enums import BLSTerminationReason, TimeSystem
from velunor.estimation import BatchLeastSquares, Observation
from velunor.time import ModifiedJulianDate, TimeSpan


@pytest.fixture(scope="module")
def scenario():
    """Twelve hours of the ISS. The screening compares raw right-ascension differences, whose noise
    grows as 1/cos(declination): lines of sight within 20 degrees of the pole would score as
    outliers, so the telescopes keep to lower declinations here."""
    s = Scenario(ISS, hours=12.0, step=30.0, count=60, seed=3)
    keep = [abs(o.topocentric_state.elements.declination or 0.0) < 1.22 for o in s.observations]
    s.observations = [o for o, k in zip(s.observations, keep) if k]
    s.rows = [r for r, k in zip(s.rows, keep) if k]
    return s


def with_blunders(scenario):
    """The observations with a 30 km range blunder and a 0.01 rad declination blunder, each a new
    observation in place of the one it spoils."""
    observations = list(scenario.observations)
    radars = [i for i, o in enumerate(observations) if o.topocentric_state.elements.range is not None]
    telescopes = [i for i, o in enumerate(observations) if o.topocentric_state.elements.declination is not None]
    for index, field, shift in [(radars[len(radars) // 3], "range", 30.0),
                                (telescopes[len(telescopes) // 2], "declination", 0.01)]:
        original = observations[index]
        state = original.topocentric_state
        elements = state.elements
        setattr(elements, field, getattr(elements, field) + shift)
        observations[index] = Observation(
            original.sensor, TopocentricState(state.epoch, elements, state.reference_frame, state.origin_state))
    return observations


def test_gross_blunders_are_rejected(scenario):
    observations = with_blunders(scenario)
    blunders = [o.id for o, clean in zip(observations, scenario.observations) if o is not clean]
    assert len(blunders) == 2

    fit = BatchLeastSquares(observations, apriori(ISS))
    fit.reject_bad_observations = True
    fit.solve()
    assert sorted(fit.rejected_observation_ids) == sorted(blunders)
    assert fit.converged and fit.termination_reason == BLSTerminationReason.Converged
    assert 0.7 < fit.weighted_rms < 1.3

    # The blunders carry no weight: the estimate is the fit of the data without them.
    clean = BatchLeastSquares([o for o in observations if o.id not in blunders], apriori(ISS))
    clean.solve()
    assert np.allclose(tle_equinoctial(fit.current_estimate.tle), tle_equinoctial(clean.current_estimate.tle),
                       rtol=0.0, atol=1e-7)
    assert len(fit.residuals) == len(observations)
    assert fit.rms == pytest.approx(clean.rms, rel=1e-3)

    plain = BatchLeastSquares(observations, apriori(ISS))
    plain.solve()
    assert plain.rejected_observation_ids == [] and plain.weighted_rms > 10.0


def test_clean_data_rejects_nothing_after_one_resolve(scenario):
    plain = BatchLeastSquares(scenario.observations, apriori(ISS))
    plain.solve()
    fit = BatchLeastSquares(scenario.observations, apriori(ISS))
    fit.reject_bad_observations = True
    fit.solve()
    assert fit.rejected_observation_ids == []
    # The first screening's all-false list differs from the empty one recorded before it: one re-solve.
    assert fit.iteration_count > plain.iteration_count
    assert fit.termination_reason == BLSTerminationReason.Converged


def test_rejection_is_logged(scenario):
    records = []

    class Capture(logging.Handler):
        def emit(self, record):
            records.append(record.getMessage())

    logger = logging.getLogger("velunor.estimation.batch_least_squares")
    handler = Capture(logging.DEBUG)
    logger.setLevel(logging.DEBUG)
    logger.addHandler(handler)
    previous = velunor.get_native_log_level()
    velunor.set_native_log_level("debug")
    try:
        fit = BatchLeastSquares(with_blunders(scenario), apriori(ISS))
        fit.reject_bad_observations = True
        fit.solve()
    finally:
        velunor.set_native_log_level(previous)
        logger.removeHandler(handler)
        logger.setLevel(logging.NOTSET)
    rejected = [m for m in records if m.endswith(f"rejected 2/{len(scenario.observations)} observations")]
    assert rejected and all(m.startswith("bls iter=") for m in rejected)
    assert any(m.startswith("bls reject-resolve iter=") for m in records)


# ---- Maneuver -----------------------------------------------------------------------------------

MU_SGP4 = 398600.8
# The ISS elements at an epoch inside the Earth-orientation excerpt of tests/data/eop
# (2016-12-20 12:00 UTC): the anchors of the maneuver fit are placed through ITRF.
SHIFTED = ISS[0][:18] + "16355.50000000" + ISS[0][32:68]
ISS_2016 = (SHIFTED + checksum(SHIFTED), ISS[1])
MANEUVER_AFTER = 7200.0  # s after the ISS set's epoch
DELTA_V_RIC = np.array([0.0, 0.003, -0.0015])  # km/s


def ric_axes(r, v):
    rh = r / np.linalg.norm(r)
    ch = np.cross(r, v) / np.linalg.norm(np.cross(r, v))
    return np.array([rh, np.cross(ch, rh), ch])


def maneuvered_lines():
    """Two-line elements at the maneuver epoch whose SGP4 state there is the ISS set's state with the
    velocity change applied."""
    iss = Satrec.twoline2rv(*ISS_2016)
    _, r, v = iss.sgp4(iss.jdsatepoch, iss.jdsatepochF + MANEUVER_AFTER / 86400.0)
    r, v = np.array(r), np.array(v)
    target = np.concatenate([r, v + ric_axes(r, v).T @ DELTA_V_RIC])
    epoch = iss.jdsatepoch - 2433281.5 + iss.jdsatepochF + MANEUVER_AFTER / 86400.0

    def satrec(x):
        sat = Satrec()
        e = min(max(x[1], 1e-7), 0.5)
        sat.sgp4init(WGS72, "i", 25544, epoch, iss.bstar, 0.0, 0.0, e, x[4], x[2], x[5],
                     math.sqrt(MU_SGP4 / x[0] ** 3) * 60.0, x[3])
        return sat

    def residual(x):
        _, rr, vv = satrec(x).sgp4_tsince(0.0)
        return np.concatenate([np.array(rr) - target[:3], (np.array(vv) - target[3:]) * 1e3])

    start = [iss.a * 6378.135, iss.ecco, iss.inclo, iss.nodeo, iss.argpo,
             (iss.mo + iss.no_kozai * (MANEUVER_AFTER / 60.0)) % (2 * math.pi)]
    solution = least_squares(residual, start, xtol=1e-15, ftol=1e-15, gtol=1e-15)
    assert np.max(np.abs(solution.fun)) < 1e-6
    lines = export_tle(satrec(solution.x))
    check = Satrec.twoline2rv(*lines)
    _, rr, _ = check.sgp4_tsince(0.0)
    assert np.linalg.norm(np.array(rr) - target[:3]) < 0.1  # the text form keeps the state to 100 m
    return lines


def test_impulsive_maneuver_before_the_first_observation():
    lines = maneuvered_lines()
    after = Scenario(lines, hours=8.0, step=30.0, count=80, seed=5, min_elevation=-2.0)
    # Every site sees the satellite whatever its elevation, so the observations start ten minutes
    # after the maneuver, well inside the search window.
    observations = [o for o, row in zip(after.observations, after.rows) if row[0] >= 600.0]
    first = min(row[0] for row in after.rows if row[0] >= 600.0)

    fit = BatchLeastSquares(observations, Satellite.from_tle(TLE(*ISS_2016)))
    fit.estimate_maneuver = True
    fit.solve()
    assert fit.weighted_rms < 1.5
    maneuver = after.t0  # the maneuvered set's epoch is the maneuver epoch
    found = fit.maneuver_epoch
    offset = (found.days - maneuver.days) * 86400.0 + (found.nanoseconds - maneuver.nanoseconds) * 1e-9
    assert abs(offset) <= 60.0, offset
    window = 0.75 * 2 * math.pi * math.sqrt(Satrec.twoline2rv(*ISS_2016).a ** 3 * 6378.135 ** 3 / 398600.4415)
    assert -window < offset - first < 0.0
    dv = np.array([fit.delta_v.x, fit.delta_v.y, fit.delta_v.z])
    assert np.linalg.norm(dv - DELTA_V_RIC) < 0.02 * np.linalg.norm(DELTA_V_RIC), dv


def test_maneuver_window_errors(scenario):
    fit = BatchLeastSquares(scenario.observations, apriori(ISS))
    fit.estimate_maneuver = True
    first = min((o.topocentric_state.epoch for o in scenario.observations),
                key=lambda e: (e.days, e.nanoseconds))
    fit.minimum_maneuver_epoch = first
    with pytest.raises(ValueError, match="^minimum_maneuver_epoch must be before the first observation$"):
        fit.solve()
    assert fit.maneuver_epoch is None and fit.delta_v is None


def test_no_maneuver_leaves_epoch_and_delta_v_none():
    observations = Scenario(ISS_2016, hours=8.0, step=30.0, count=60, seed=9, min_elevation=-2.0).observations
    fit = BatchLeastSquares(observations, Satellite.from_tle(TLE(*ISS_2016)))
    fit.estimate_maneuver = True
    fit.solve()
    # The search still adopts the best candidate fit; its velocity change is noise, below 5e-5 km/s.
    assert fit.current_estimate.tle is not None and fit.weighted_rms < 1.5
    assert fit.maneuver_epoch is None and fit.delta_v is None


# ---- Maneuver inside a radar arc ----------------------------------------------------------------
# Real Starlink sets of the CelesTrak starlink file of 2026-05-30, their epochs moved to 2016-12-20
# 12:00 UTC inside the Earth-orientation excerpt (as the ISS set above). Two radar sites watch them
# for two days; one day in, the satellite burns along track. The truth after the burn is a
# python-sgp4 set whose state at the burn is the pre-burn state with the velocity change applied.
STARLINK = {
    "STARLINK-1008": ("1 44714U 19074B   26150.30936191  .00080211  00000+0  15180-2 0  9995",
                      "2 44714  53.1513 154.1788 0003034  54.2939 305.8351 15.47704531361446"),
    "STARLINK-2503": ("1 48151U 21027BM  26150.33154495  .00011031  00000+0  36642-3 0  9998",
                      "2 48151  53.1593 132.9245 0001643  71.0300 289.0879 15.31725009285199"),
}
BURN_AFTER = 86400.0  # s after the set's epoch
RADAR_SITES = [(0.3, 0.6, "radar"), (2.1, 0.5, "radar")]


def shifted(lines):
    line = lines[0][:18] + "16355.50000000" + lines[0][32:68]
    return line + checksum(line), lines[1]


def burned_lines(lines, after, delta_v_ric):
    """Two-line elements at `after` seconds past the set's epoch whose SGP4 state there is the set's
    state with the velocity change applied; B* and the mean-motion derivative kept. Fitted in
    (a, e cos w, e sin w, i, node, w + M), well defined for near-circular orbits."""
    sat = Satrec.twoline2rv(*lines)
    _, r, v = sat.sgp4(sat.jdsatepoch, sat.jdsatepochF + after / 86400.0)
    r, v = np.array(r), np.array(v)
    target = np.concatenate([r, v + ric_axes(r, v).T @ delta_v_ric])
    epoch = sat.jdsatepoch - 2433281.5 + sat.jdsatepochF + after / 86400.0

    def satrec(x):
        s = Satrec()
        e, w = min(max(math.hypot(x[1], x[2]), 1e-7), 0.5), math.atan2(x[2], x[1])
        s.sgp4init(WGS72, "i", sat.satnum, epoch, sat.bstar, sat.ndot, 0.0, e, w % (2 * math.pi), x[3],
                   (x[5] - w) % (2 * math.pi), math.sqrt(MU_SGP4 / x[0] ** 3) * 60.0, x[4])
        return s

    def residual(x):
        _, rr, vv = satrec(x).sgp4_tsince(0.0)
        return np.concatenate([np.array(rr) - target[:3], (np.array(vv) - target[3:]) * 1e3])

    start = [sat.a * 6378.135, sat.ecco * math.cos(sat.argpo), sat.ecco * math.sin(sat.argpo), sat.inclo,
             sat.nodeo, sat.argpo + sat.mo + sat.no_kozai * after / 60.0]
    # The drag terms move the phase far from the two-body guess in a day: aim it at the position first.
    start[5] = least_squares(lambda p: residual(start[:5] + [p[0]])[:3], [start[5]]).x[0]
    solution = least_squares(residual, start, xtol=1e-15, ftol=1e-15, gtol=1e-15)
    assert np.max(np.abs(solution.fun)) < 1e-6
    return export_tle(satrec(solution.x))


def burn_arc(name, delta_v, hours=48.0, step=120.0, seed=1):
    """Range and range rate every `step` seconds the satellite is 10 degrees above either radar
    site: the pre-burn set before BURN_AFTER, the burned set after. Returns the observations, their
    seconds from the epoch, the pre- and post-burn lines and the epoch function."""
    before = shifted(STARLINK[name])
    after = burned_lines(before, BURN_AFTER, np.array([0.0, delta_v, 0.0]))
    pre, post = Satrec.twoline2rv(*before), Satrec.twoline2rv(*after)
    t0 = ModifiedJulianDate(int(pre.jdsatepoch - 2400000.5),
                            int(round(((pre.jdsatepoch - 2400000.5) % 1 + pre.jdsatepochF) * 86400e9)),
                            TimeSystem.UTC)

    def epoch_at(seconds):
        total = t0.nanoseconds + int(round(seconds * 1e9))
        return ModifiedJulianDate(t0.days + total // 86_400_000_000_000, total % 86_400_000_000_000,
                                  TimeSystem.UTC)

    rng = np.random.default_rng(seed)
    observations, seconds = [], []
    for k in range(int(hours * 3600 / step)):
        t = k * step
        e, r, v = (post if t >= BURN_AFTER else pre).sgp4(pre.jdsatepoch, pre.jdsatepochF + t / 86400.0)
        assert e == 0
        r, v = np.array(r), np.array(v)
        for index, (lon, lat, kind) in enumerate(RADAR_SITES):
            rs, vs = site_state(lon, lat, t)
            rho = r - rs
            if np.dot(rho, rs) / (np.linalg.norm(rho) * np.linalg.norm(rs)) < math.sin(0.17):
                continue
            rng_, rate, _, _ = look(rs, vs, r, v, light_time=False)
            elements = TopocentricElements(None, None)
            elements.range = rng_ + rng.normal(0, RADAR["range_noise"])
            elements.range_rate = rate + rng.normal(0, RADAR["range_rate_noise"])
            origin = CartesianState(epoch_at(t), TEME, CartesianVector(*rs), CartesianVector(*vs))
            observations.append(Observation(sensor(kind, index), TopocentricState(epoch_at(t), elements, TEME, origin)))
            seconds.append(t)
    return observations, np.array(seconds), before, after, epoch_at


def offset_seconds(epoch, reference):
    return (epoch.days - reference.days) * 86400.0 + (epoch.nanoseconds - reference.nanoseconds) * 1e-9


@pytest.mark.parametrize("name, delta_v", [("STARLINK-1008", 1e-3), ("STARLINK-1008", 1e-2),
                                           ("STARLINK-2503", 1e-3), ("STARLINK-2503", 1e-2)])
def test_along_track_burn_inside_a_radar_arc(name, delta_v):
    observations, seconds, before, after, epoch_at = burn_arc(name, delta_v)
    burn = epoch_at(BURN_AFTER)
    fit = BatchLeastSquares(observations, Satellite.from_tle(TLE(*before)))
    fit.estimate_maneuver = True
    fit.solve()

    # The peer answer from the same data: separate fits before and after the burn, met by
    # get_maneuver_event.
    pre = BatchLeastSquares([o for o, t in zip(observations, seconds) if t < BURN_AFTER],
                            Satellite.from_tle(TLE(*before)))
    post = BatchLeastSquares([o for o, t in zip(observations, seconds) if t >= BURN_AFTER],
                             Satellite.from_tle(TLE(*after)))
    pre.solve()
    post.solve()
    event = pre.current_estimate.get_maneuver_event(post.current_estimate, epoch_at(BURN_AFTER - 7200.0),
                                                    epoch_at(BURN_AFTER + 7200.0), 10.0, 0.1)
    event_dv = np.array([event.delta_v.x, event.delta_v.y, event.delta_v.z]) * 1e-3  # m/s -> km/s

    assert fit.converged and fit.weighted_rms < 1.5, (fit.termination_reason, fit.weighted_rms)
    assert abs(offset_seconds(fit.maneuver_epoch, burn)) <= 120.0, offset_seconds(fit.maneuver_epoch, burn)
    assert abs(offset_seconds(event.epoch, burn)) <= 120.0
    # Within 2 % of the burn, or of the smallest velocity change the search reports (5 cm/s): a day
    # of two-site radar sees a few cm/s of radial change only faintly.
    dv = np.array([fit.delta_v.x, fit.delta_v.y, fit.delta_v.z])
    assert np.linalg.norm(dv - [0.0, delta_v, 0.0]) < max(0.02 * delta_v, 5e-5), dv
    assert abs(np.linalg.norm(dv) - np.linalg.norm(event_dv)) < 0.02 * delta_v


def test_trial_steps_that_break_the_mean_elements_are_damped():
    """A plain fit over both sides of a 10 m/s burn cannot fit, but its trial steps that leave SGP4
    without a state at some observation are rejected trials: the fit ends with a reason."""
    observations, *_ = burn_arc("STARLINK-1008", 1e-2)
    fit = BatchLeastSquares(observations, Satellite.from_tle(TLE(*shifted(STARLINK["STARLINK-1008"]))))
    fit.solve()
    assert fit.termination_reason in (BLSTerminationReason.Stalled, BLSTerminationReason.IterationLimit)
    assert not fit.converged and fit.weighted_rms > 100.0
