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
from test_estimation_batch_least_squares import ISS, Scenario, apriori, checksum, tle_equinoctial
from velunor.bodies import Satellite
from velunor.elements import TLE, TopocentricState
from velunor.enums import BLSTerminationReason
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
