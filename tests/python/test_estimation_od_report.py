"""OrbitDeterminationReport of velunor.estimation: the record made from given values and its grade."""

import math
import re

import pytest

from velunor.enums import OrbitDeterminationQuality
from velunor.estimation import OrbitDeterminationReport

FIELDS = ["coverage", "periods", "number_of_sensors", "number_of_phenomenologies", "position_sigma",
          "velocity_sigma", "geometry", "rms", "weighted_rms", "converged", "residual_trend_r_squared"]
VALUES = [0.5, 3.5, 2, 1, 0.25, 1e-4, 20.0, 0.5, 1.2, True, 0.05]


def make(**changes):
    values = dict(zip(FIELDS, VALUES))
    values.update(changes)
    return OrbitDeterminationReport(**values)


def test_values_are_stored_as_given_and_read_in_order():
    report = OrbitDeterminationReport(*VALUES)
    assert [getattr(report, name) for name in FIELDS] == VALUES
    assert OrbitDeterminationReport.__text_signature__ == "(" + ", ".join(FIELDS) + ")"
    names = [n for n in vars(OrbitDeterminationReport) if not n.startswith("_")]
    assert names == FIELDS + ["quality"]
    # The library's own values come back whole: NaN periods without a mean motion, and an R-squared
    # its rounding lifts a few ulps above 1.
    special = make(periods=math.nan, weighted_rms=None, residual_trend_r_squared=1.0000000000000009)
    assert math.isnan(special.periods) and special.weighted_rms is None
    assert special.residual_trend_r_squared == 1.0000000000000009


@pytest.mark.parametrize("changes, grade", [
    ({}, OrbitDeterminationQuality.High),
    (dict(rms=0.5001), OrbitDeterminationQuality.Medium),
    (dict(rms=None), OrbitDeterminationQuality.Medium),
    (dict(rms=1.0, periods=0.0, coverage=0.26), OrbitDeterminationQuality.Medium),
    (dict(rms=1.0001), OrbitDeterminationQuality.Low),
    (dict(residual_trend_r_squared=0.10001), OrbitDeterminationQuality.Low),
    (dict(periods=0.9, coverage=0.25, geometry=30.0, number_of_phenomenologies=1), OrbitDeterminationQuality.Low),
    (dict(periods=0.0, coverage=0.0, geometry=0.0, number_of_phenomenologies=3), OrbitDeterminationQuality.High),
])
def test_quality(changes, grade):
    quality = make(**changes).quality
    assert quality == grade
    assert quality.get_value() == {"Low": 0, "Medium": 1, "High": 2}[str(quality)]


@pytest.mark.parametrize("name, value, error", [
    ("coverage", "0.5", TypeError),
    ("number_of_sensors", 1.5, TypeError),
    ("rms", "x", TypeError),
    ("converged", 1, TypeError),
])
def test_wrong_types_name_the_argument(name, value, error):
    with pytest.raises(error, match=re.escape(f"'{name}'")):
        make(**{name: value})


def test_every_argument_is_required_and_attributes_are_read_only():
    with pytest.raises(ValueError, match="^number_of_phenomenologies must be a non-negative integer, got -1$"):
        make(number_of_phenomenologies=-1)
    with pytest.raises(TypeError):
        OrbitDeterminationReport(*VALUES[:-1])
    report = make()
    with pytest.raises(AttributeError):
        report.coverage = 0.1


# ---- The report of a fit, against the truth orbit -----------------------------------------------
#
# Observations of the ISS set of the CelesTrak stations file of 2026-05-30, simulated from
# python-sgp4 2.27 by the scenario of the batch least-squares tests (radar and telescope sites,
# TEME observers, seeded noise). After the fit the estimate sits within metres of the truth, so the
# report's coverage, periods and geometry must equal the same quantities of the python-sgp4 truth
# computed here with numpy.

import logging  # noqa: E402

import numpy as np  # noqa: E402
from sgp4.api import Satrec  # noqa: E402

import velunor  # noqa: E402
from test_estimation_batch_least_squares import ISS, Scenario, apriori  # noqa: E402
from velunor.estimation import BatchLeastSquares  # noqa: E402

MU = 398600.4415  # the report's gravitational parameter, whatever the theory of the fit


def osculating_a_and_mean_anomaly(r, v):
    r, v = np.asarray(r), np.asarray(v)
    rn = np.linalg.norm(r)
    a = 1.0 / (2.0 / rn - np.dot(v, v) / MU)
    e_vec = np.cross(v, np.cross(r, v)) / MU - r / rn
    e = np.linalg.norm(e_vec)
    big_e = math.atan2(np.dot(r, v) / math.sqrt(MU * a), 1.0 - rn / a)
    return a, (big_e - e * math.sin(big_e)) % (2 * math.pi)


def truth_quantities(scenario):
    truth = Satrec.twoline2rv(*ISS)
    bins, lines, near_edge = set(), [], 0
    for seconds, _, _, rs, _ in scenario.rows:
        _, r, v = truth.sgp4(truth.jdsatepoch, truth.jdsatepochF + seconds / 86400.0)
        _, m = osculating_a_and_mean_anomaly(r, v)
        degrees = math.degrees(m) % 360.0
        bins.add(int(degrees // 15.0))
        near_edge += min(degrees % 15.0, 15.0 - degrees % 15.0) < 0.01
        d = np.asarray(r) - rs
        lines.append(d / np.linalg.norm(d))
    first, last = scenario.rows[0][0], scenario.rows[-1][0]
    _, r, v = truth.sgp4(truth.jdsatepoch, truth.jdsatepochF + last / 86400.0)
    a, _ = osculating_a_and_mean_anomaly(r, v)
    revolutions_per_day = math.sqrt(MU / a ** 3) * 86400.0 / (2 * math.pi)
    u = np.array(lines)
    low, middle, high = np.linalg.eigvalsh(u.T @ u)
    return dict(coverage=len(bins) / 24, periods=revolutions_per_day * (last - first) / 86400.0,
                geometry=math.degrees(2 * math.atan(math.sqrt(min(1.0, middle / high)))), near_edge=near_edge)


def dominant(residual):
    return residual.range if residual.range is not None else residual.cross_line_of_sight


def graded(report):
    """The grading rule, written out independently."""
    rms = report.rms
    if (rms is not None and rms > 1.0) or report.residual_trend_r_squared > 0.1:
        return "Low"
    strong = (report.periods > 3.0 or report.coverage > 0.5 or report.geometry > 45.0
              or report.number_of_phenomenologies >= 3)
    if strong and rms is not None and rms <= 0.5:
        return "High"
    if (strong or report.periods > 1.0 or report.coverage > 0.25 or report.geometry > 30.0
            or report.number_of_phenomenologies >= 2):
        return "Medium"
    return "Low"


def expected_quality_lines(report, satellite_id):
    grade = graded(report)
    rms_text = "N/A" if report.rms is None else f"{report.rms:.3f}"
    lines = [f"Solved {grade} quality state with {rms_text} km RMS for satellite {satellite_id}"]
    if grade == "High":
        return lines
    rms_high = report.rms is not None and report.rms > 1.0
    if rms_high:
        lines.append(f"{rms_text} km RMS exceeds 1.0 km threshold")
    if report.residual_trend_r_squared > 0.1:
        lines.append(f"{report.residual_trend_r_squared:.3f} residual trend R-squared exceeds 0.1 threshold")
    if grade == "Medium":
        for failed, text in [(report.rms is not None and report.rms > 0.5, f"{rms_text} km RMS exceeds 0.5 km threshold"),
                             (report.coverage <= 0.5, f"{report.coverage:.3f} observed orbit ratio is below 0.5 threshold"),
                             (report.periods <= 3.0, f"{report.periods:.1f} observed periods is below 3.0 threshold"),
                             (report.geometry <= 45.0,
                              f"{report.geometry:.1f} degree observation diversity below 45.0 threshold"),
                             (report.number_of_phenomenologies < 3,
                              f"{report.number_of_phenomenologies} sensor types below 3 threshold")]:
            if failed:
                lines.append(text)
    elif not rms_high and report.residual_trend_r_squared <= 0.1:
        for failed, text in [(report.coverage <= 0.25, f"{report.coverage:.3f} observed orbit ratio is below 0.25 threshold"),
                             (report.periods <= 1.0, f"{report.periods:.1f} observed periods is below 1.0 threshold"),
                             (report.geometry <= 30.0,
                              f"{report.geometry:.1f} degree observation diversity below 30.0 threshold"),
                             (report.number_of_phenomenologies < 2,
                              f"{report.number_of_phenomenologies} sensor types below 2 threshold")]:
            if failed:
                lines.append(text)
    return lines


# Six hours from the sites above 10 degrees of elevation (a High fit), and twenty minutes of a
# single pass seen from every site whatever its elevation (a short arc that fails criteria).
@pytest.fixture(scope="module", params=[(6.0, 40, 0.17), (0.35, 12, -2.0)], ids=["six-hours", "short-arc"])
def fitted(request):
    hours, count, min_elevation = request.param
    scenario = Scenario(ISS, hours=hours, step=30.0, count=count, seed=11, min_elevation=min_elevation)
    fit = BatchLeastSquares(scenario.observations, apriori(ISS))
    fit.solve()
    assert fit.converged
    return scenario, fit


def test_report_against_the_truth_orbit(fitted):
    scenario, fit = fitted
    report = fit.report
    truth = truth_quantities(scenario)
    assert truth["near_edge"] == 0  # no truth mean anomaly within 0.01 deg of a bin edge
    assert report.coverage == truth["coverage"]
    # The fitted semi-major axis is within tens of metres of the truth's (on the short arc): 1e-4.
    assert report.periods == pytest.approx(truth["periods"], rel=1e-4)
    assert report.geometry == pytest.approx(truth["geometry"], abs=1e-3)
    assert report.number_of_sensors == len({index for _, index, _, _, _ in scenario.rows})
    assert report.number_of_phenomenologies == len({kind for _, _, kind, _, _ in scenario.rows})

    covariance = np.array(fit.covariance.matrix)
    assert report.position_sigma == pytest.approx(math.sqrt(np.trace(covariance[:3, :3])), rel=1e-12)
    assert report.velocity_sigma == pytest.approx(math.sqrt(np.trace(covariance[3:, 3:])), rel=1e-12)
    assert (report.rms, report.weighted_rms, report.converged) == (fit.rms, fit.weighted_rms, True)
    # A report the fit returns is rebuilt from its own values, which pass the constructor's checks.
    rebuilt = OrbitDeterminationReport(*[getattr(report, name) for name in FIELDS])
    assert [getattr(rebuilt, name) for name in FIELDS] == [getattr(report, name) for name in FIELDS]

    values = np.array([dominant(r) for r in fit.residuals])
    times = np.array([(r.epoch.days - scenario.t0.days) * 86400.0 + (r.epoch.nanoseconds - scenario.t0.nanoseconds) * 1e-9
                      for r in fit.residuals])
    assert report.residual_trend_r_squared == pytest.approx(np.corrcoef(times, values)[0, 1] ** 2, abs=1e-9)
    assert str(report.quality) == graded(report)


class Capture(logging.Handler):
    def __init__(self):
        super().__init__(logging.DEBUG)
        self.records = []

    def emit(self, record):
        self.records.append(record)


@pytest.fixture
def capture():
    handler = Capture()
    names = ["velunor.estimation.batch_least_squares", "velunor.estimation.orbit_determination_report"]
    for name in names:
        logging.getLogger(name).setLevel(logging.DEBUG)
        logging.getLogger(name).addHandler(handler)
    previous = velunor.get_native_log_level()
    velunor.set_native_log_level("debug")
    yield handler
    velunor.set_native_log_level(previous)
    for name in names:
        logging.getLogger(name).removeHandler(handler)
        logging.getLogger(name).setLevel(logging.NOTSET)


def test_solve_logs_the_quality_summary(fitted, capture):
    scenario, _ = fitted
    fit = BatchLeastSquares(scenario.observations, apriori(ISS))
    fit.solve()
    report = fit.report
    info = [(r.name, r.getMessage()) for r in capture.records if r.levelno == logging.INFO]
    bls = "velunor.estimation.batch_least_squares"
    summary = ("velunor.estimation.orbit_determination_report",
               f"OrbitDeterminationReport: coverage={report.coverage * 100:.0f}%, periods={report.periods:.1f}, "
               f"geometry={report.geometry:.1f}°, sensors={report.number_of_sensors}, converged=true")
    expected = [(bls, f"Starting BLS solve for satellite {fit.a_priori.id} with {len(scenario.observations)} observations"),
                summary] + [(bls, line) for line in expected_quality_lines(report, fit.current_estimate.id)]
    # The solve's own lines, then (from the report read above) the summary once more.
    assert info == expected + [summary]
    debug = [r.getMessage() for r in capture.records if r.levelno == logging.DEBUG]
    assert (f"Generating OD report for satellite {fit.a_priori.id} (converged=true, iter={fit.iteration_count})"
            in debug)
    assert f"OrbitDeterminationReport: computing for {len(scenario.observations)} observations (converged=true)" in debug


def test_quality_summary_is_not_logged_below_info(fitted, capture):
    scenario, _ = fitted
    velunor.set_native_log_level("warn")
    BatchLeastSquares(scenario.observations, apriori(ISS)).solve()
    assert capture.records == []


def test_report_errors_and_single_observation(fitted):
    scenario, _ = fitted
    fit = BatchLeastSquares(scenario.observations, apriori(ISS))
    with pytest.raises(ValueError, match=r"^covariance unavailable: solve\(\) has not been called or did not converge$"):
        fit.report
    fit.solve()
    fit.reset()
    with pytest.raises(ValueError, match=r"^covariance unavailable"):
        fit.report

    # One radar observation leaves the orbit undetermined: the report fails with the covariance's text.
    radar = next(o for o in scenario.observations if o.topocentric_state.elements.range is not None)
    one = BatchLeastSquares([radar], apriori(ISS))
    one.max_iterations = 1
    one.solve()
    with pytest.raises(ValueError, match="^normal matrix is not positive definite; cannot compute covariance$"):
        one.report
